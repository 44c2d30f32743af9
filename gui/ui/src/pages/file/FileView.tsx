// The file view: a document's versions on the left (timeline with sessions), and on the
// right a hint, one item's content, or a comparison of the two slots; with the version
// actions (name, hide, unhide, restore), their dialogs and notices.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import { PageBars } from '../../components/Bars';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { BackIcon } from '../../components/icons';
import { useRequestCounter } from '../../components/useRequestCounter';
import { keyFolder, keyName, keyPath } from '../../fmt';
import { tCount, useI18n } from '../../i18n';
import * as ipc from '../../ipc';
import type { VersionRow } from '../../types';
import { visibleText } from '../../visibleText';
import { Diff } from './Diff';
import { checkInputs, initialFileView, recentChanges, reduce } from './fileViewState';
import { NameDialog } from './NameDialog';
import { Preview } from './Preview';
import { choose, dropDisk, pick, type Side, type Slots } from './slots';
import { Timeline, type RowActions } from './Timeline';
import { DISK, heldUuids, isVisible, timelineEntries, versionItem, type SlotItem } from './timelineModel';
import { useListGeometry } from './useListGeometry';

const NOTICE_MS = 5000;

export function FileView(props: {
  vaultKey: string;
  showHidden: boolean;
  onShowHidden: (v: boolean) => void;
  showBack: boolean;
  onBack: () => void;
}) {
  const { t } = useI18n();
  const { vaultKey: key, showHidden } = props;
  const [state, dispatch] = useReducer(reduce, initialFileView);
  const { versions, diskExists, diskRead, revision } = state;
  const [slots, setSlots] = useState<Slots>({ left: null, right: null, mode: 'hint' });
  const [previewTarget, setPreviewTarget] = useState<SlotItem | null>(null);
  const [nameTarget, setNameTarget] = useState<VersionRow | null>(null);
  const [restoreTarget, setRestoreTarget] = useState<VersionRow | null>(null);
  const [split, setSplit] = useState(true);
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set());
  // Numbers for what the reducer tells apart: loads, newest-equals-disk checks, notices.
  const loads = useRequestCounter();
  const checks = useRequestCounter();
  const notices = useRequestCounter();
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const body = useRef<HTMLDivElement>(null);
  const geo = useListGeometry(body);

  const load = useCallback(
    async (reset: boolean) => {
      const n = loads.next();
      dispatch({ type: 'loadStarted', load: n, reset });
      let list: VersionRow[];
      try {
        list = await ipc.listVersions(key);
      } catch (e) {
        dispatch({ type: 'loadFailed', load: n, error: ipc.displayTextOf(e) });
        return;
      }
      dispatch({ type: 'versionsArrived', load: n, versions: list });
      // An overtaken load asks no further: its disk reply would be dropped.
      if (!loads.isCurrent(n)) return;
      let text: string | null;
      try {
        text = await ipc.diskText(key);
      } catch (e) {
        dispatch({ type: 'diskFailed', load: n, error: ipc.displayTextOf(e) });
        return;
      }
      dispatch({ type: 'diskArrived', load: n, text });
    },
    [key, loads],
  );

  useEffect(() => {
    void load(true);
  }, [load]);

  useEffect(() => () => clearTimeout(noticeTimer.current), []);

  // A vanished disk file leaves the slots.
  useEffect(() => {
    if (diskExists === false) setSlots(dropDisk);
  }, [diskExists]);

  // Whether the newest version shown by the switch has exactly the disk text; asked again
  // whenever that version or the disk text changes.
  const asked = checkInputs(state, showHidden);
  const askedUuid = asked?.uuid ?? null;
  const askedDisk = asked?.disk ?? null;
  useEffect(() => {
    if (askedUuid === null || askedDisk === null) {
      dispatch({ type: 'checkCleared' });
      return;
    }
    const n = checks.next();
    dispatch({ type: 'checkStarted', check: n, uuid: askedUuid, disk: askedDisk });
    ipc.versionText(key, askedUuid).then(
      (text) => dispatch({ type: 'checkAnswered', check: n, equal: text === askedDisk }),
      () => dispatch({ type: 'checkFailed', check: n }),
    );
  }, [askedUuid, askedDisk, key, checks]);

  const showNotice = (text: string) => {
    clearTimeout(noticeTimer.current);
    const n = notices.next();
    dispatch({ type: 'noticeShown', notice: n, text });
    noticeTimer.current = setTimeout(() => dispatch({ type: 'noticeExpired', notice: n }), NOTICE_MS);
  };

  /** One action: clear the bars, run the command, then a notice and a reload, or the error. */
  const act = async (run: () => Promise<unknown>, noticeText: string) => {
    clearTimeout(noticeTimer.current);
    dispatch({ type: 'actionStarted' });
    try {
      await run();
    } catch (e) {
      dispatch({ type: 'actionFailed', error: ipc.displayTextOf(e) });
      return;
    }
    showNotice(noticeText);
    await load(false);
  };

  const actions: RowActions = {
    left: slots.left,
    right: slots.right,
    previewTarget,
    onPick: (side: Side, item: SlotItem) => setSlots((s) => pick(s, side, item)),
    onPreview: (item) => {
      setPreviewTarget(item);
      setSlots((s) => ({ ...s, mode: 'preview' }));
    },
    onName: setNameTarget,
    onRestore: setRestoreTarget,
    onHide: (v) => act(() => ipc.hideVersion(key, v.uuid), t('file.noticeHidden', { seq: v.seq })),
    onUnhide: (v) => act(() => ipc.unhideVersion(key, v.uuid), t('file.noticeUnhidden', { seq: v.seq })),
    onToggleSession: (k) =>
      setExpanded((set) => {
        const next = new Set(set);
        if (!next.delete(k)) next.add(k);
        return next;
      }),
  };

  const held = useMemo(() => heldUuids(slots.left, slots.right), [slots.left, slots.right]);
  const entries = useMemo(
    () =>
      versions === null
        ? []
        : timelineEntries(versions, { showHidden, held, expanded, diskExists: diskExists === true, diskPending: !diskRead }),
    [versions, showHidden, held, expanded, diskExists, diskRead],
  );
  const shownCount = versions?.filter((v) => isVisible(v, showHidden, held)).length ?? 0;
  const hiddenCount = versions?.filter((v) => v.hidden).length ?? 0;
  const recent = recentChanges(state, showHidden);
  const recentTitle =
    diskExists === false ? t('file.recentDeletedTitle') : recent.left ? t('file.recentTitle') : t('file.recentEmptyTitle');

  let list;
  if (versions === null) list = <div className="placeholder">{t('common.loading')}</div>;
  else if (versions.length === 0)
    list = (
      <div className="empty">
        <div className="empty-title">{t('ver.emptyTitle')}</div>
      </div>
    );
  else if (shownCount === 0)
    list = (
      <div className="empty">
        <div className="empty-title">{t('ver.allHiddenEmpty', { n: versions.length })}</div>
        <div className="empty-hint">{t('ver.allHiddenHint')}</div>
      </div>
    );
  else list = <Timeline entries={entries} actions={actions} />;

  let right;
  if (slots.mode === 'diff' && slots.left && slots.right) {
    right = (
      <Diff
        vaultKey={key}
        left={slots.left}
        right={slots.right}
        revision={revision}
        versions={versions ?? []}
        diskExists={diskExists === true}
        split={split}
        onSplit={setSplit}
        onChoose={(side, item) => setSlots((s) => choose(s, side, item))}
        onSwap={() => setSlots((s) => ({ ...s, left: s.right, right: s.left }))}
        onClose={() => setSlots({ left: null, right: null, mode: 'hint' })}
      />
    );
  } else if (slots.mode === 'preview' && previewTarget) {
    right = (
      <Preview
        vaultKey={key}
        target={previewTarget}
        revision={revision}
        versions={versions ?? []}
        canGoBackToDiff={!!slots.left && !!slots.right}
        onBackToDiff={() => setSlots((s) => ({ ...s, mode: 'diff' }))}
      />
    );
  } else {
    right = (
      <div className="pane pane-hint">
        <div className="pane-hint-title">{t('file.hintTitle')}</div>
        <div>{t('file.hint1')}</div>
        <div>{t('file.hint2')}</div>
        <div>{t('file.hint3')}</div>
      </div>
    );
  }

  return (
    <div className={'file-view' + (geo.dragging ? ' splitter-drag' : '')}>
      <div className="toolbar">
        {props.showBack && (
          <button type="button" className="ghost back-btn" onClick={props.onBack}>
            <BackIcon />
            {t('common.back')}
          </button>
        )}
        <span className="brand" title={visibleText(keyPath(key))}>
          {visibleText(keyName(key))}
        </span>
        <span className="row-dir">
          <bdi>{visibleText(keyFolder(key))}</bdi>
        </span>
        <span className="stats">
          {versions !== null &&
            tCount(shownCount, 'file.statsCountOne', 'file.statsCount') +
              (hiddenCount > 0 ? t('file.statsHidden', { n: hiddenCount }) : '')}
        </span>
        <label className="strict-toggle">
          <input type="checkbox" checked={showHidden} onChange={(e) => props.onShowHidden(e.target.checked)} />
          {t('common.showHidden')}
        </label>
        <button
          type="button"
          className="ghost"
          disabled={!recent.enabled}
          title={recentTitle}
          onClick={() => recent.left && setSlots({ left: versionItem(recent.left), right: DISK, mode: 'diff' })}
        >
          {t('file.recentLabel')}
        </button>
        <button type="button" className="ghost icon-btn" title={t('common.refreshTitle')} onClick={() => void load(false)}>
          ↻
        </button>
      </div>
      <PageBars error={state.error} notice={state.notice?.text ?? null} />
      <div className={'file-body' + (geo.sliding ? ' vl-sliding' : '')} ref={body}>
        <div className="vl-wrap" style={{ width: geo.collapsed ? 0 : geo.width + 6 }}>
          <div className="vl-slide" style={{ transform: geo.collapsed ? `translateX(-${geo.width + 6}px)` : 'none' }}>
            <div className="vl-pane" style={{ width: geo.width }}>
              {list}
            </div>
            <div className="splitter" title={t('file.splitterTitle')} {...geo.splitterHandlers} />
          </div>
        </div>
        <button
          type="button"
          className={'vl-toggle' + (geo.near ? ' vl-near' : '')}
          style={{ left: geo.toggleLeft }}
          title={geo.glyphCollapsed ? t('file.expandList') : t('file.collapseList')}
          onClick={geo.toggle}
        >
          {geo.glyphCollapsed ? '›' : '‹'}
        </button>
        <div className="file-main">{right}</div>
      </div>
      {nameTarget && (
        <NameDialog
          v={nameTarget}
          onCancel={() => setNameTarget(null)}
          onSave={(name) => {
            const v = nameTarget;
            setNameTarget(null);
            void act(
              () => ipc.setName(key, v.uuid, name),
              name === null ? t('file.noticeNameCleared', { seq: v.seq }) : t('file.noticeNamed', { seq: v.seq, name }),
            );
          }}
        />
      )}
      {restoreTarget && (
        <ConfirmDialog
          title={t('dialog.restoreTitle')}
          message={t('dialog.restoreMessage', { seq: restoreTarget.seq })}
          confirmLabel={t('dialog.restoreConfirm')}
          danger
          onCancel={() => setRestoreTarget(null)}
          onConfirm={() => {
            const v = restoreTarget;
            setRestoreTarget(null);
            void act(() => ipc.restoreVersion(key, v.uuid), t('file.noticeRestored', { seq: v.seq }));
          }}
        />
      )}
    </div>
  );
}
