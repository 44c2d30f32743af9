// Two arbitrary files compared side by side or inline; no history involved.
import { useEffect, useState } from 'react';
import { ErrorBar } from '../../components/Bars';
import { BackIcon } from '../../components/icons';
import { Segmented } from '../../components/Segmented';
import { DiffEditor } from '../../editor/DiffEditor';
import { useI18n } from '../../i18n';
import { displayTextOf, readFileText } from '../../ipc';
import { languageOf } from '../../lang';

export function CompareView(props: { leftPath: string; rightPath: string; label: string; backLabel: string; onBack: () => void }) {
  const { t } = useI18n();
  const { leftPath, rightPath } = props;
  const [texts, setTexts] = useState<[string, string] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [split, setSplit] = useState(true);

  useEffect(() => {
    let current = true;
    setError(null);
    setTexts(null);
    Promise.all([readFileText(leftPath), readFileText(rightPath)]).then(
      (both) => current && setTexts(both),
      (e) => current && setError(displayTextOf(e)),
    );
    return () => {
      current = false;
    };
  }, [leftPath, rightPath]);

  return (
    <div className="folder-view">
      <div className="toolbar">
        <button type="button" className="ghost back-btn" onClick={props.onBack}>
          <BackIcon />
          {props.backLabel}
        </button>
        <span className="pane-title brand" title={props.label}>
          {props.label}
        </span>
        <span className="pane-gap" />
        <Segmented
          segments={[
            { value: 'split', label: t('diff.sideBySide'), title: t('diff.sideBySideTitle') },
            { value: 'inline', label: t('diff.inline'), title: t('diff.inlineTitle') },
          ]}
          value={split ? 'split' : 'inline'}
          onChange={(v) => setSplit(v === 'split')}
        />
      </div>
      <ErrorBar text={error} />
      <div className="content editor-wrap">
        {texts && <DiffEditor texts={texts} split={split} language={languageOf(rightPath)} />}
        {!texts && !error && <div className="placeholder">{t('common.loading')}</div>}
      </div>
    </div>
  );
}
