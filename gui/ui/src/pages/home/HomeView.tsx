// The home view: every document with history, newest first, with search, the show-hidden
// switch and the daemon's state; without a vault, the button that creates one. The
// compare tab shows the file-compare picker instead.
import { useCallback, useEffect, useMemo, useState, type KeyboardEvent } from 'react';
import { PageBars } from '../../components/Bars';
import { useRequestCounter } from '../../components/useRequestCounter';
import { VirtualList } from '../../components/VirtualList';
import { absTime, keyFolder, keyPath, relTime } from '../../fmt';
import { tCount, useI18n } from '../../i18n';
import * as ipc from '../../ipc';
import type { FileRow, VaultStatus } from '../../types';
import type { HomeTab } from '../../app/navigation';
import { ComparePicker } from '../compare/ComparePicker';
import { visibleText } from '../../visibleText';
import { filterFiles, searchable } from './filter';

const ROW_HEIGHT = 42;
const ROW_GAP = 8;
const rowHeight = () => ROW_HEIGHT + ROW_GAP;

export function HomeView(props: {
  search: string;
  onSearch: (s: string) => void;
  showHidden: boolean;
  onShowHidden: (v: boolean) => void;
  onOpen: (key: string) => void;
  hostVantrel: boolean;
  homeTab: HomeTab;
  onOpenFiles: (left: string, right: string) => void;
}) {
  const { t } = useI18n();
  const { showHidden, hostVantrel } = props;
  const [status, setStatus] = useState<VaultStatus | null>(null);
  const [files, setFiles] = useState<FileRow[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [initialising, setInitialising] = useState(false);
  const [starting, setStarting] = useState(false);
  const requests = useRequestCounter();

  const load = useCallback(async () => {
    const n = requests.next();
    setError(null);
    try {
      const st = await ipc.vaultStatus();
      if (!requests.isCurrent(n)) return;
      setStatus(st);
      if (!st.initialized) {
        setFiles([]);
        return;
      }
      const list = await ipc.listFiles(showHidden);
      if (requests.isCurrent(n)) setFiles(list);
    } catch (e) {
      if (!requests.isCurrent(n)) return;
      setFiles([]);
      setError(ipc.displayTextOf(e));
    }
  }, [requests, showHidden]);

  useEffect(() => {
    void load();
  }, [load]);

  const init = async () => {
    if (initialising) return;
    setInitialising(true);
    setError(null);
    try {
      await ipc.vaultInit();
      await ipc.daemonStart().catch(() => {});
      await ipc.autostartSet(true).catch(() => {});
      await load();
    } catch (e) {
      setError(ipc.displayTextOf(e));
    } finally {
      setInitialising(false);
    }
  };

  const startDaemon = async () => {
    if (starting) return;
    setStarting(true);
    setError(null);
    try {
      await ipc.daemonStart();
      await load();
    } catch (e) {
      setError(ipc.displayTextOf(e));
    } finally {
      setStarting(false);
    }
  };

  const index = useMemo(() => searchable(files ?? []), [files]);
  const shown = useMemo(() => filterFiles(index, props.search), [index, props.search]);

  if (props.homeTab === 'compare') return <ComparePicker onOpenFiles={props.onOpenFiles} />;

  const initialized = status?.initialized === true;
  let body;
  if (files === null) {
    body = <div className="placeholder">{t('common.loading')}</div>;
  } else if (initialized && files.length === 0) {
    body = (
      <div className="empty">
        <div className="empty-title">{t('home.emptyNoFilesTitle')}</div>
        <div className="empty-hint">
          {hostVantrel ? (
            t('home.emptyNoFilesHintVantrel')
          ) : (
            <>
              {t('home.emptyNoFilesHintA')}
              <code>tarnwick record {t('home.emptyNoFilesCmd')}</code>
              {t('home.emptyNoFilesHintB')}
            </>
          )}
        </div>
      </div>
    );
  } else if (initialized && shown.length === 0) {
    body = (
      <div className="empty">
        <div className="empty-title">{t('home.noMatchTitle', { query: props.search.trim() })}</div>
      </div>
    );
  } else if (initialized) {
    body = (
      <VirtualList
        className="home-list"
        count={shown.length}
        height={rowHeight}
        padTop={10}
        padBottom={30}
        rowKey={(i) => shown[i].key}
        render={(i) => <HomeRow row={shown[i]} onOpen={props.onOpen} />}
      />
    );
  } else {
    body = (
      <div className="empty">
        <div className="empty-title">{t('home.emptyNoVaultTitle')}</div>
        <div className="empty-hint">{t('home.emptyNoVaultHint')}</div>
        <button type="button" className="primary" disabled={initialising} onClick={init}>
          {initialising ? t('home.initting') : t('home.initVault')}
        </button>
      </div>
    );
  }

  return (
    <div className="home">
      <div className="toolbar">
        <input
          className="search"
          type="search"
          value={props.search}
          placeholder={t('home.searchPlaceholder')}
          onChange={(e) => props.onSearch(e.target.value)}
        />
        <label className="strict-toggle" title={t('home.showHiddenTitle')}>
          <input type="checkbox" checked={showHidden} onChange={(e) => props.onShowHidden(e.target.checked)} />
          {t('common.showHidden')}
        </label>
        <button type="button" className="ghost icon-btn" title={t('common.refreshTitle')} onClick={() => void load()}>
          ↻
        </button>
        {initialized && !hostVantrel && (
          <div className="stats" title={visibleText(status.homePath ?? '')}>
            <span className={status.daemonRunning ? 'daemon-on' : 'daemon-off'}>
              {status.daemonRunning ? t('common.daemonRunning', { pid: status.daemonPid ?? '' }) : t('common.daemonStopped')}
            </span>
            {!status.daemonRunning && (
              <button
                type="button"
                className="primary"
                title={t('home.startDaemonTitle')}
                disabled={starting}
                onClick={startDaemon}
              >
                {starting ? t('home.daemonStarting') : t('common.daemonStart')}
              </button>
            )}
          </div>
        )}
      </div>
      <PageBars error={error} />
      <div className="content home-body">{body}</div>
    </div>
  );
}

function HomeRow({ row, onOpen }: { row: FileRow; onOpen: (key: string) => void }) {
  const { t } = useI18n();
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    onOpen(row.key);
  };
  return (
    <div
      className="home-row-item"
      title={visibleText(keyPath(row.key))}
      tabIndex={0}
      onClick={() => onOpen(row.key)}
      onKeyDown={onKeyDown}
    >
      <span className="row-name">{visibleText(row.name)}</span>
      <span className="row-dir">
        <bdi>{visibleText(keyFolder(row.key))}</bdi>
      </span>
      <span className="row-time" title={absTime(row.lastEpoch)}>
        {relTime(row.lastEpoch)}
      </span>
      <span className="row-count">{tCount(row.versions, 'home.versionsCountOne', 'home.versionsCount')}</span>
      <span className="row-badge" data-sizer={t('common.deleted')}>
        {row.deleted && <span className="badge deleted">{t('common.deleted')}</span>}
      </span>
    </div>
  );
}
