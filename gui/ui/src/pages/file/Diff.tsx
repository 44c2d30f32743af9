// The comparison of the two slots: the bar with both selects, swap, layout and close, and
// the diff editor with the left side as the base.
import { useEffect, useMemo, useState } from 'react';
import { ErrorBar } from '../../components/Bars';
import { Segmented } from '../../components/Segmented';
import { useRequestCounter } from '../../components/useRequestCounter';
import { DiffEditor } from '../../editor/DiffEditor';
import { absTime, relTime, srcLabel } from '../../fmt';
import { useI18n } from '../../i18n';
import { displayTextOf } from '../../ipc';
import { languageOf } from '../../lang';
import type { VersionRow } from '../../types';
import { visibleText } from '../../visibleText';
import type { Side } from './slots';
import { itemTooltip, loadItemText } from './sideText';
import { itemId, itemOfId, type SlotItem } from './timelineModel';

interface Loaded {
  tip: string;
  text: string;
  error: string | null;
}

export function Diff(props: {
  vaultKey: string;
  left: SlotItem;
  right: SlotItem;
  revision: number;
  versions: VersionRow[];
  diskExists: boolean;
  split: boolean;
  onSplit: (split: boolean) => void;
  onChoose: (side: Side, item: SlotItem) => void;
  onSwap: () => void;
  onClose: () => void;
}) {
  const { t } = useI18n();
  const { vaultKey, left, right, revision, versions } = props;
  // The last loaded pair stays in the editor (under the loading overlay) while a reload runs.
  const [sides, setSides] = useState<[Loaded, Loaded] | null>(null);
  const [loading, setLoading] = useState(true);
  const requests = useRequestCounter();
  const leftId = itemId(left);
  const rightId = itemId(right);

  useEffect(() => {
    const n = requests.next();
    setLoading(true);
    const one = (item: SlotItem): Promise<Loaded> =>
      loadItemText(vaultKey, item).then(
        (text) => ({ tip: itemTooltip(item, versions), text, error: null }),
        (e) => ({ tip: '', text: '', error: displayTextOf(e) }),
      );
    void Promise.all([one(left), one(right)]).then((both) => {
      if (!requests.isCurrent(n)) return;
      setSides(both);
      setLoading(false);
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [vaultKey, leftId, rightId, revision, requests]);

  // Rebuilt when the versions or the slots change, not on every render of the file view.
  const options = useMemo(
    () => optionsOf(versions, props.diskExists, [left, right], t),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [versions, props.diskExists, leftId, rightId, t],
  );
  // Each select lies over a copy of its chosen label, which gives it its width: the label
  // shows whole wherever the bar has room for it.
  const select = (side: Side, item: SlotItem, tip: string) => (
    <span className="side-pick">
      <span className="side-pick-sizer" aria-hidden="true">
        {options.find((o) => o.value === itemId(item))?.label ?? ''}
      </span>
      <select
        className="side-select"
        value={itemId(item)}
        title={tip}
        onChange={(e) => {
          props.onChoose(side, itemOfId(e.target.value));
        }}
      >
        {options.map((o) => (
          <option key={o.value} value={o.value} title={o.title}>
            {o.label}
          </option>
        ))}
      </select>
    </span>
  );

  const error = loading ? null : (sides?.[0].error ?? sides?.[1].error ?? null);
  return (
    <div className="pane">
      {/* Two groups, so that a narrow window moves the layout controls to a second line
          whole rather than cutting a select off. */}
      <div className="diff-bar">
        <span className="diff-sides">
          <span className="side-label">{t('ver.chipLeft')}</span>
          {select('left', left, sides?.[0].tip ?? '')}
          <button type="button" className="ghost icon-btn" title={t('diff.swapTitle')} onClick={props.onSwap}>
            ⇄
          </button>
          {select('right', right, sides?.[1].tip ?? '')}
          <span className="side-label">{t('ver.chipRight')}</span>
        </span>
        <span className="pane-gap" />
        <span className="diff-tools">
          <Segmented
            segments={[
              { value: 'split', label: t('diff.sideBySide'), title: t('diff.sideBySideTitle') },
              { value: 'inline', label: t('diff.inline'), title: t('diff.inlineTitle') },
            ]}
            value={props.split ? 'split' : 'inline'}
            onChange={(v) => props.onSplit(v === 'split')}
          />
          <button type="button" className="ghost icon-btn" title={t('diff.closeTitle')} onClick={props.onClose}>
            ✕
          </button>
        </span>
      </div>
      <ErrorBar text={error} />
      <div className="editor-wrap">
        {/* Made ready under the loading overlay while the first texts load. */}
        {(sides ? !sides[0].error && !sides[1].error : loading) && (
          <DiffEditor texts={sides && [sides[0].text, sides[1].text]} split={props.split} language={languageOf(vaultKey)} />
        )}
        {loading && <div className="placeholder-overlay">{t('common.loading')}</div>}
      </div>
    </div>
  );
}

interface Option {
  value: string;
  label: string;
  title: string;
}

function optionsOf(versions: VersionRow[], diskExists: boolean, held: SlotItem[], t: ReturnType<typeof useI18n>['t']): Option[] {
  const out: Option[] = [];
  if (diskExists) out.push({ value: 'disk', label: t('common.diskLabel'), title: t('common.diskLabel') });
  for (const v of versions) {
    let label = `v${v.seq} · ${relTime(v.epoch)}`;
    if (v.name !== null) label += ' ' + t('ver.namedBadge', { name: visibleText(v.name) });
    if (v.hidden) label += t('ver.hiddenSuffix');
    out.push({ value: 'v:' + v.uuid, label, title: `v${v.seq} · ${absTime(v.epoch)} · ${srcLabel(v.src)} · ${v.uuid}` });
  }
  for (const item of held) {
    if (item.kind === 'version' && !out.some((o) => o.value === itemId(item))) {
      out.push({ value: itemId(item), label: t('diff.goneOption'), title: item.uuid });
    }
  }
  return out;
}
