// The settings page: record frequency, autostart, the daemon, watch folders, theme and
// language, the tools list and the version. Every change goes through one action at a
// time and is followed by a reload, so the page shows what the native side reports.
import { useCallback, useEffect, useState } from 'react';
import { PageBars } from '../../components/Bars';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { BackIcon } from '../../components/icons';
import { useAlive, useRequestCounter } from '../../components/useRequestCounter';
import { useI18n } from '../../i18n';
import * as ipc from '../../ipc';
import type { ToolsReply, VaultStatus } from '../../types';
import { AboutSection, AppearanceSection, AutostartSection, DaemonSection, RecordFreqSection, WatchSection } from './sections';
import { ToolsTree } from './ToolsTree';
import { watchReportMessage, type WatchMessage } from './watchReport';

export interface SettingsValues {
  status: VaultStatus;
  autostart: boolean;
  version: string;
  watch: string[];
  interval: number;
}

export function SettingsPage(props: { onBack: () => void; onOpenAbout: () => void; hostVantrel: boolean }) {
  const { t } = useI18n();
  const [values, setValues] = useState<SettingsValues | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [adding, setAdding] = useState(false);
  const [watchMsg, setWatchMsg] = useState<WatchMessage | null>(null);
  const [removal, setRemoval] = useState<string | null>(null);
  const [tools, setTools] = useState<ToolsReply | null>(null);
  const requests = useRequestCounter();
  const alive = useAlive();

  const load = useCallback(async () => {
    const n = requests.next();
    setError(null);
    // The first failure to arrive is the one shown.
    let firstError: unknown;
    const note = <T,>(p: Promise<T>) =>
      p.catch((e) => {
        if (firstError === undefined) firstError = e;
        throw e;
      });
    try {
      const [status, autostart, version, watch, interval] = await Promise.all([
        note(ipc.vaultStatus()),
        note(ipc.autostartStatus()),
        note(ipc.appVersion()),
        note(ipc.watchList()),
        note(ipc.recordIntervalGet()),
      ]);
      if (requests.isCurrent(n)) setValues({ status, autostart, version, watch, interval });
    } catch {
      if (requests.isCurrent(n)) setError(ipc.displayTextOf(firstError));
    }
  }, [requests]);

  useEffect(() => {
    void load();
    ipc.toolsManifest().then(
      (r) => alive.current && setTools(r),
      () => alive.current && setTools(null),
    );
  }, [load, alive]);

  /** Runs one change at a time; a request made meanwhile is dropped. */
  const act = async (work: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await work();
      await load();
    } catch (e) {
      setError(ipc.displayTextOf(e));
    } finally {
      setBusy(false);
    }
  };

  const addFolder = () =>
    act(async () => {
      const dir = await ipc.pickDir();
      if (dir === null) return;
      setAdding(true);
      try {
        const report = await ipc.watchAdd(dir);
        setWatchMsg(watchReportMessage(dir, report));
      } finally {
        setAdding(false);
      }
    });

  const confirmRemoval = () => {
    const dir = removal!;
    setRemoval(null);
    void act(async () => {
      await ipc.watchRemove(dir);
      setWatchMsg({ text: t('settings.watchRemovedReport', { dir }), refused: [] });
    });
  };

  const full = !props.hostVantrel;
  return (
    <div className="settings">
      <div className="toolbar">
        <button type="button" className="ghost back-btn" onClick={props.onBack}>
          <BackIcon />
          {t('common.back')}
        </button>
        <span className="brand">{t('common.settings')}</span>
        <span className="stats" />
      </div>
      <PageBars error={error} />
      <div className="content settings-body">
        <div className="settings-inner">
          <RecordFreqSection
            interval={values?.interval ?? null}
            busy={busy}
            onChoose={(sec) => act(() => ipc.recordIntervalSet(sec).then(() => {}))}
          />
          {full && (
            <>
              <AutostartSection
                autostart={values?.autostart ?? null}
                busy={busy}
                onToggle={(on) => act(() => ipc.autostartSet(on).then(() => {}))}
              />
              <DaemonSection
                status={values?.status ?? null}
                busy={busy}
                onStart={() => act(() => ipc.daemonStart().then(() => {}))}
                onStop={() => act(() => ipc.daemonStop().then(() => {}))}
              />
              <WatchSection
                folders={values?.watch ?? null}
                initialized={values?.status.initialized === true}
                busy={busy}
                adding={adding}
                message={watchMsg}
                onAdd={addFolder}
                onRemove={setRemoval}
              />
              <AppearanceSection />
              {tools && tools.menu.length > 0 && (
                <section className="settings-section">
                  <h3>{t('settings.toolsTitle')}</h3>
                  <div className="tools-list">
                    <ToolsTree nodes={tools.menu} />
                  </div>
                  <div className="settings-hint">{t('settings.toolsHint')}</div>
                </section>
              )}
              <AboutSection version={values?.version ?? ''} onOpenAbout={props.onOpenAbout} />
            </>
          )}
        </div>
      </div>
      {removal !== null && (
        <ConfirmDialog
          title={t('settings.watchRemoveConfirmTitle')}
          message={t('settings.watchRemoveConfirmMsg', { dir: removal })}
          confirmLabel={t('settings.watchRemove')}
          danger
          onCancel={() => setRemoval(null)}
          onConfirm={confirmRemoval}
        />
      )}
    </div>
  );
}
