// The version list of the file view: the disk row, version rows and session rows.
import { useCallback, type KeyboardEvent, type MouseEvent } from 'react';
import { VirtualList } from '../../components/VirtualList';
import { absTime, relTime, srcLabel } from '../../fmt';
import { useI18n } from '../../i18n';
import type { VersionRow } from '../../types';
import { visibleText } from '../../visibleText';
import type { Side } from './slots';
import { DISK, itemId, sameItem, versionItem, type Entry, type SlotItem } from './timelineModel';

export const ROW_H = 62;
export const DISK_ROW_H = 40;

export interface RowActions {
  left: SlotItem | null;
  right: SlotItem | null;
  previewTarget: SlotItem | null;
  onPick: (side: Side, item: SlotItem) => void;
  onPreview: (item: SlotItem) => void;
  onName: (v: VersionRow) => void;
  onRestore: (v: VersionRow) => void;
  onHide: (v: VersionRow) => void;
  onUnhide: (v: VersionRow) => void;
  onToggleSession: (key: string) => void;
}

export function Timeline({ entries, actions }: { entries: Entry[]; actions: RowActions }) {
  const height = useCallback((i: number) => (entries[i].type === 'disk' || entries[i].type === 'diskRoom' ? DISK_ROW_H : ROW_H), [entries]);
  const rowKey = (i: number) => {
    const e = entries[i];
    return e.type === 'disk' || e.type === 'diskRoom' ? 'disk' : e.type === 'session' ? 's:' + e.key : (e.frame ? 'f:' : 'v:') + e.v.uuid;
  };
  return (
    <VirtualList
      className="vl-list"
      count={entries.length}
      height={height}
      rowKey={rowKey}
      render={(i) => {
        const e = entries[i];
        if (e.type === 'disk') return <DiskRow a={actions} />;
        if (e.type === 'diskRoom') return <div className="disk-room" />;
        if (e.type === 'session') return <SessionRow e={e} a={actions} />;
        return <VersionLine v={e.v} frame={e.frame} a={actions} />;
      }}
    />
  );
}

/** A row takes the focus with Tab and opens with Enter, like a click; its own buttons keep their Enter. */
function rowKeys(open: () => void) {
  return {
    tabIndex: 0,
    onKeyDown: (e: KeyboardEvent) => {
      if (e.key !== 'Enter' || e.target !== e.currentTarget) return;
      e.preventDefault();
      open();
    },
  };
}

function Chips(props: { item: SlotItem; a: RowActions; titles: [string, string] }) {
  const { t } = useI18n();
  const { item, a } = props;
  const onL = sameItem(a.left, item);
  const onR = sameItem(a.right, item);
  const chip = (side: Side, on: boolean, label: string, title: string) => (
    <button
      type="button"
      className={`chip chip-${side}` + (on ? ' chip-on' : '')}
      title={title}
      onClick={(e) => {
        e.stopPropagation();
        a.onPick(side, item);
      }}
    >
      {label}
    </button>
  );
  return (
    <span className={'vl-pick' + (onL || onR ? ' vl-lit' : '')}>
      {chip('left', onL, t('ver.chipLeft'), props.titles[0])}
      {chip('right', onR, t('ver.chipRight'), props.titles[1])}
    </span>
  );
}

function Delta({ added, removed }: { added: number; removed: number }) {
  if (added === 0 && removed === 0) return <span className="vl-delta zero">±0</span>;
  return (
    <span className="vl-delta">
      {added > 0 && <span className="ins">+{added}</span>}
      {added > 0 && removed > 0 && ' '}
      {removed > 0 && <span className="del">−{removed}</span>}
    </span>
  );
}

function DiskRow({ a }: { a: RowActions }) {
  const { t } = useI18n();
  const active = sameItem(a.previewTarget, DISK);
  return (
    <div
      className={'vl-row disk-row' + (active ? ' vl-active' : '')}
      onClick={() => a.onPreview(DISK)}
      {...rowKeys(() => a.onPreview(DISK))}
    >
      <div className="vl-line1">
        <span className="vl-caret" />
        <span className="badge disk" title={t('common.diskLabel')}>
          {t('common.diskLabel')}
        </span>
        <span className="vl-spacer" />
        <Chips item={DISK} a={a} titles={[t('ver.pickLeftDisk'), t('ver.pickRightDisk')]} />
        <span className="row-time" />
      </div>
    </div>
  );
}

function VersionLine({ v, frame, a }: { v: VersionRow; frame: boolean; a: RowActions }) {
  const { t } = useI18n();
  const item = versionItem(v);
  const cls =
    'vl-row' + (frame ? ' vl-frame' : '') + (v.hidden ? ' vl-hidden' : '') + (sameItem(a.previewTarget, item) ? ' vl-active' : '');
  const act = (f: (v: VersionRow) => void) => (e: MouseEvent) => {
    e.stopPropagation();
    f(v);
  };
  return (
    <div className={cls} onClick={() => a.onPreview(item)} {...rowKeys(() => a.onPreview(item))} data-id={itemId(item)}>
      <div className="vl-line1">
        <span className="vl-caret" />
        <span className="vl-badges">
          <span className="badge seq" title={v.uuid}>
            v{v.seq}
          </span>
          {v.name !== null && <NameBadge name={v.name} />}
          {v.hidden && <span className="badge hidden">{t('ver.hiddenBadge')}</span>}
        </span>
        <span className="vl-actions">
          <button type="button" className="ghost" title={t('ver.nameAction')} onClick={act(a.onName)}>
            ✎
          </button>
          <button type="button" className="ghost" title={t('ver.restoreActionTitle', { seq: v.seq })} onClick={act(a.onRestore)}>
            ↩
          </button>
          {v.hidden ? (
            <button type="button" className="ghost" title={t('ver.unhideAction')} onClick={act(a.onUnhide)}>
              ◉
            </button>
          ) : (
            <button type="button" className="ghost danger" title={t('ver.hideAction')} onClick={act(a.onHide)}>
              ⊘
            </button>
          )}
        </span>
        <span className="vl-spacer" />
        <Chips item={item} a={a} titles={[t('ver.pickLeft'), t('ver.pickRight')]} />
        <span className="row-time" title={absTime(v.epoch)}>
          {relTime(v.epoch)}
        </span>
      </div>
      <div className="vl-line2">
        <span className="vl-src">{srcLabel(v.src)}</span>
        <Delta added={v.added} removed={v.removed} />
        <Note note={v.note} />
      </div>
    </div>
  );
}

function SessionRow({ e, a }: { e: Extract<Entry, { type: 'session' }>; a: RowActions }) {
  const { t } = useI18n();
  const newest = e.members[0];
  const oldest = e.members[e.members.length - 1];
  const item = versionItem(newest);
  const hiddenCount = e.members.filter((m) => m.hidden).length;
  const named = e.members.find((m) => m.name !== null);
  const span = `${absTime(oldest.epoch)} → ${absTime(newest.epoch)}`;
  const sum = (f: (m: VersionRow) => number) => e.members.reduce((n, m) => n + f(m), 0);
  const cls =
    'vl-row vl-sess' + (hiddenCount === e.members.length ? ' vl-hidden' : '') + (sameItem(a.previewTarget, item) ? ' vl-active' : '');
  return (
    <div
      className={cls}
      title={t('ver.sessionRowTitle')}
      onClick={() => a.onPreview(item)}
      {...rowKeys(() => a.onPreview(item))}
    >
      <div className="vl-line1">
        <button
          type="button"
          className="vl-caret sess-caret"
          title={e.expanded ? t('ver.collapseFrames') : t('ver.expandFrames', { n: e.members.length })}
          onClick={(ev) => {
            ev.stopPropagation();
            a.onToggleSession(e.key);
          }}
        >
          {e.expanded ? '▾' : '▸'}
        </button>
        <span className="vl-badges">
          <span className="badge seq" title={span}>
            v{oldest.seq}–{newest.seq}
          </span>
          <span className="badge frames">{t('ver.framesCount', { n: e.members.length })}</span>
          {named && <NameBadge name={named.name!} />}
          {hiddenCount > 0 && (
            <span className="badge hidden">
              {hiddenCount === e.members.length
                ? t('ver.allFramesHidden', { n: e.members.length })
                : t('ver.someFramesHidden', { a: hiddenCount, b: e.members.length })}
            </span>
          )}
        </span>
        <span className="vl-spacer" />
        <Chips item={item} a={a} titles={[t('ver.pickLeftFinal'), t('ver.pickRightFinal')]} />
        <span className="row-time" title={span}>
          {relTime(newest.epoch)}
        </span>
      </div>
      <div className="vl-line2">
        <span className="vl-src">{srcLabel(newest.src)}</span>
        <Delta added={sum((m) => m.added)} removed={sum((m) => m.removed)} />
        <Note note={newest.note} />
      </div>
    </div>
  );
}

/** A version's name; cut with an ellipsis when the row is narrow, so its tooltip holds it whole. */
function NameBadge({ name }: { name: string }) {
  const { t } = useI18n();
  const text = t('ver.namedBadge', { name: visibleText(name) });
  return (
    <span className="badge named" title={text}>
      {text}
    </span>
  );
}

function Note({ note }: { note: string | null }) {
  const text = visibleText(note ?? '');
  return (
    <span className="vl-note" title={text}>
      {text}
    </span>
  );
}
