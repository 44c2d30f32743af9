// The about page: version, update state with the one-click upgrade and the manual
// download, and where the history vault lies.
import { useEffect, useState } from 'react';
import { BackIcon } from '../../components/icons';
import { useAlive } from '../../components/useRequestCounter';
import { useI18n } from '../../i18n';
import { updateOpenUrl, vaultStatus } from '../../ipc';
import {
  checkForUpdates,
  isBusy,
  markUpdateSeen,
  startUpgrade,
  upgradeOffered,
  useUpdateStore,
  type UpdateState,
} from '../../update/updateStore';
import { visibleText } from '../../visibleText';

/** Where releases are listed when a check names no installer. */
export const RELEASES_URL = 'https://trovehost.example.com/vantrel/tarnwick/releases';
const MAKER_SITE = 'vantrel.example.com';
const HOSTING_NAME = 'TroveHost';
const MB = 1048576;

export const megabytes = (bytes: number) => (bytes / MB).toFixed(1);

export function percentOf(s: Pick<UpdateState, 'received' | 'total'>): number | null {
  return typeof s.total === 'number' && s.total > 0 ? Math.min(100, Math.round((s.received / s.total) * 100)) : null;
}

export function AboutPage({ onBack }: { onBack: () => void }) {
  const { t } = useI18n();
  const s = useUpdateStore();
  const alive = useAlive();
  const [homePath, setHomePath] = useState<string | null>(null);

  useEffect(() => {
    void checkForUpdates();
    markUpdateSeen();
    vaultStatus().then(
      (st) => alive.current && setHomePath(st.homePath),
      () => {},
    );
  }, [alive]);

  const c = s.check;
  const busy = isBusy(s.phase);
  const percent = percentOf(s);
  const offered = upgradeOffered(s);
  const manualLink = c?.downloadUrl || RELEASES_URL;
  const openManual = () => void updateOpenUrl(manualLink).catch(() => {});

  let status;
  if (s.checking) status = <div className="settings-hint">{t('about.checking')}</div>;
  else if (!c) status = <div className="settings-hint">{t('about.manualFallback')}</div>;
  else if (c.status === 'available')
    status = (
      <>
        <div className="update-status is-new">{t('about.available', { ver: c.latest ?? '' })}</div>
        {/* The hint speaks of the one-click upgrade only where the page offers it. */}
        <div className="settings-hint">{offered ? t('about.availableHint') : t('about.manualFallback')}</div>
      </>
    );
  else if (c.status === 'upToDate') status = <div className="update-status is-ok">{t('about.upToDate')}</div>;
  else status = <div className="settings-hint">{t('about.checkFailed')}</div>;

  let progressLine = '';
  if (s.phase === 'downloading') {
    progressLine =
      t('about.downloading') +
      (typeof s.total === 'number' && s.total > 0
        ? ` ${megabytes(s.received)} / ${megabytes(s.total)} MB`
        : ` ${megabytes(s.received)} MB`);
  } else if (s.phase === 'verifying') progressLine = t('about.verifying');
  else if (s.phase === 'installing') progressLine = t('about.installing');

  return (
    <div className="about">
      <div className="toolbar">
        <button type="button" className="ghost back-btn" onClick={onBack}>
          <BackIcon />
          {t('common.back')}
        </button>
        <span className="brand">{t('settings.aboutTitle')}</span>
        <span className="stats" />
      </div>
      <div className="content about-body">
        <div className="about-inner">
          <div className="about-hero">
            <div className="about-version">v{c ? c.current : '…'}</div>
          </div>
          {c?.status !== 'unsupported' && (
            <section className="settings-section">
              <h3>{t('about.updateTitle')}</h3>
              {status}
              {busy && (
                <>
                  <div className="update-progress">
                    <div className="update-progress-fill" style={{ width: `${percent ?? 0}%` }} />
                  </div>
                  <div className="update-meta">{progressLine}</div>
                </>
              )}
              {s.phase === 'failed' && (
                <>
                  {s.error && <div className="error">{s.error}</div>}
                  <div className="settings-hint">{t('about.manualFallback')}</div>
                </>
              )}
              <div className="settings-row about-actions">
                {offered && !busy && (
                  <button type="button" className="primary" onClick={() => void startUpgrade()}>
                    {t('about.upgradeNow')}
                  </button>
                )}
                {c?.status === 'available' && !offered && !busy && (
                  <button type="button" className="ghost" onClick={openManual}>
                    {t('about.downloadManual')}
                  </button>
                )}
                {s.phase === 'failed' && (
                  <button type="button" className="ghost" onClick={openManual}>
                    {t('about.downloadManual')}
                  </button>
                )}
                <button type="button" className="ghost" disabled={busy || s.checking} onClick={() => void checkForUpdates()}>
                  {t('about.checkNow')}
                </button>
              </div>
              <div className="settings-row">
                <span className="settings-label">{t('about.sourceLabel')}</span>
                <span className="settings-value">{c?.source === 'trovehost' ? HOSTING_NAME : MAKER_SITE}</span>
              </div>
            </section>
          )}
          <section className="settings-section">
            <div className="settings-row">
              <span className="settings-label">{t('settings.vaultPathLabel')}</span>
              <span className="settings-value" title={visibleText(homePath ?? '')}>
                {homePath === null ? '…' : visibleText(homePath)}
              </span>
            </div>
            <div className="settings-hint">{t('settings.aboutHint')}</div>
          </section>
        </div>
      </div>
    </div>
  );
}
