// The file view: a document's versions on the left (timeline with sessions), and on the
// right a hint, one item's content, or a comparison of the two slots; with the version
// actions (name, hide, unhide, restore), their dialogs and notices.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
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
import { NameDialog } from './NameDialog';
import { Preview } from './Preview';
import { choose, dropDisk, pick, recentLeft, type Side, type Slots } from './slots';
import { Timeline, type RowActions } from './Timeline';
import { DISK, heldUuids, isVisible, timelineEntries, versionItem, type SlotItem } from './timelineModel';
import { useListGeometry } from './useListGeometry';

const NOTICE_MS = 5000;

/** The answer of the newest-equals-disk check, with the version and disk text it was asked for. */
interface DiskMatch {
  uuid: string;
  disk: string;
  equal: boolean | null;
}

export function FileView(props: {
  vaultKey: string;
  showHidden: boolean;
  onShowHidden: (v: boolean) => void;
  showBack: boolean;
  onBack: () => void;
}) {
  const { t } = useI18n();
  const { vaultKey: key, showHidden } = props;
  const [versions, setVersions] = useState<VersionRow[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [diskExists, setDiskExists] = useState<boolean | null>(null);
  const [disk, setDisk] = useState<string | null>(null);
  // Whether a disk reply (text, null or failure) has come since the view opened; until then
  // the view cannot tell a deleted file from one that is there.
  const [diskRead, setDiskRead] = useState(false);
  const [diskMatch, setDiskMatch] = useState<DiskMatch | null>(null);
  const [slots, setSlots] = useState<Slots>({ left: null, right: null, mode: 'hint' });
  const [previewTarget, setPreviewTarget] = useState<SlotItem | null>(null);
  const [nameTarget, setNameTarget] = useState<VersionRow | null>(null);
  const [restoreTarget, setRestoreTarget] = useState<VersionRow | null>(null);
  const [revision, setRevision] = useState(0);
  const [split, setSplit] = useState(true);
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set());
  const requests = useRequestCounter();
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const body = useRef<HTMLDivElement>(null);
  const geo = useListGeometry(body);

  const load = useCallback(async () => {
    const n = requests.next();
    setError(null);
    try {
      const list = await ipc.listVersions(key);
      if (!requests.isCurrent(n)) return;
      setVersions(list);
      let text: string | null;
      try {
        text = await ipc.diskText(key);
      } catch (e) {
        // The document is there but cannot be shown (too large, unreadable): say why, keep
        // its versions, and do not take it for deleted; only null means gone.
        if (!requests.isCurrent(n)) return;
        setDiskExists(null);
        setDisk(null);
        setDiskRead(true);
        setError(ipc.displayTextOf(e));
        setRevision((r) => r + 1);
        return;
      }
      if (!requests.isCurrent(n)) return;
      setDiskExists(text !== null);
      setDisk(text);
      setDiskRead(true);
      setRevision((r) => r + 1);
    } catch (e) {
      if (!requests.isCurrent(n)) return;
      setVersions([]);
      setError(ipc.displayTextOf(e));
    }
  }, [key, requests]);

  useEffect(() => {
    void load();
  }, [load]);

  useEffect(() => () => clearTimeout(noticeTimer.current), []);

  // A vanished disk file leaves the slots.
  useEffect(() => {
    if (diskExists === false) setSlots(dropDisk);
  }, [diskExists]);

  // Whether the newest version shown by the switch has exactly the disk text. A version's
  // text never changes, so the answer holds as long as that version and the disk text do.
  const newestUuid = versions?.find((v) => showHidden || !v.hidden)?.uuid ?? null;
  useEffect(() => {
    if (disk === null || newestUuid === null) return;
    let current = true;
    const answer = (equal: boolean | null) => current && setDiskMatch({ uuid: newestUuid, disk, equal });
    ipc.versionText(key, newestUuid).then(
      (text) => answer(text === disk),
      () => answer(null),
    );
    return () => {
      current = false;
    };
  }, [newestUuid, disk, key]);
  // Asked but not yet answered for what the view now shows.
  const diskMatchPending =
    disk !== null && newestUuid !== null && (diskMatch?.uuid !== newestUuid || diskMatch.disk !== disk);
  const newestEqualsDisk = diskMatchPending ? null : (diskMatch?.equal ?? null);

  const showNotice = (text: string) => {
    clearTimeout(noticeTimer.current);
    setNotice(text);
    noticeTimer.current = setTimeout(() => setNotice(null), NOTICE_MS);
  };

  /** One action: clear the bars, run the command, then a notice and a reload, or the error. */
  const act = async (run: () => Promise<unknown>, noticeText: string) => {
    clearTimeout(noticeTimer.current);
    setError(null);
    setNotice(null);
    try {
      await run();
    } catch (e) {
      setError(ipc.displayTextOf(e));
      return;
    }
    showNotice(noticeText);
    await load();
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
  const recent = versions ? recentLeft(versions, showHidden, newestEqualsDisk) : null;
  // Also off while what it rests on is being read: before the first disk reply it could
  // open a comparison with a deleted file, and while the newest version is being compared
  // with a new disk text it would take its left side from the old answer.
  const recentEnabled = recent !== null && diskExists !== false && diskRead && !diskMatchPending;
  const recentTitle =
    diskExists === false ? t('file.recentDeletedTitle') : recent ? t('file.recentTitle') : t('file.recentEmptyTitle');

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
          disabled={!recentEnabled}
          title={recentTitle}
          onClick={() => recent && setSlots({ left: versionItem(recent), right: DISK, mode: 'diff' })}
        >
          {t('file.recentLabel')}
        </button>
        <button type="button" className="ghost icon-btn" title={t('common.refreshTitle')} onClick={() => void load()}>
          ↻
        </button>
      </div>
      <PageBars error={error} notice={notice} />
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
