// The content of one item (a version or the disk file) in the read-only editor.
import { useEffect, useState } from 'react';
import { ErrorBar } from '../../components/Bars';
import { BackIcon } from '../../components/icons';
import { useRequestCounter } from '../../components/useRequestCounter';
import { ContentEditor } from '../../editor/ContentEditor';
import { absTime, relTime, srcLabel } from '../../fmt';
import { useI18n } from '../../i18n';
import { displayTextOf } from '../../ipc';
import { languageOf } from '../../lang';
import type { VersionRow } from '../../types';
import { visibleText } from '../../visibleText';
import { loadItemText } from './sideText';
import { itemId, type SlotItem } from './timelineModel';

export function Preview(props: {
  vaultKey: string;
  target: SlotItem;
  revision: number;
  versions: VersionRow[];
  canGoBackToDiff: boolean;
  onBackToDiff: () => void;
}) {
  const { t } = useI18n();
  const { vaultKey, target, revision } = props;
  const [text, setText] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const requests = useRequestCounter();
  const targetId = itemId(target);

  useEffect(() => {
    const n = requests.next();
    setText(null);
    setError(null);
    loadItemText(vaultKey, target).then(
      (s) => requests.isCurrent(n) && setText(s),
      (e) => requests.isCurrent(n) && setError(displayTextOf(e)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [vaultKey, targetId, revision, requests]);

  let head;
  if (target.kind === 'disk') {
    head = <span className="pane-title" title={t('common.diskLabel')}>{t('common.diskLabel')}</span>;
  } else {
    const v = props.versions.find((x) => x.uuid === target.uuid);
    head = v ? (
      <span className="pane-title" title={absTime(v.epoch)}>
        v{v.seq} · {relTime(v.epoch)} · {srcLabel(v.src)}
        {v.name !== null && <> · <span className="badge named">{t('ver.namedBadge', { name: visibleText(v.name) })}</span></>}
      </span>
    ) : (
      <span className="pane-title">{t('diff.versionContent')}</span>
    );
  }

  return (
    <div className="pane">
      <div className="pane-head">
        {props.canGoBackToDiff && (
          <button type="button" className="ghost back-btn" onClick={props.onBackToDiff}>
            <BackIcon />
            {t('diff.backToDiff')}
          </button>
        )}
        {head}
      </div>
      <ErrorBar text={error} />
      <div className="editor-wrap">
        <ContentEditor text={text} language={languageOf(vaultKey)} />
        {text === null && !error && <div className="placeholder-overlay">{t('common.loading')}</div>}
      </div>
    </div>
  );
}
