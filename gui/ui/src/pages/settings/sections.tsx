// The sections of the settings page, each drawn from the last loaded values.
import { Segmented, type Segment } from '../../components/Segmented';
import { setLangPref, useI18n, useLangPref, type LangPref } from '../../i18n';
import { setThemePref, useThemePref, type ThemePref } from '../../theme';
import type { VaultStatus } from '../../types';
import { visibleText } from '../../visibleText';
import { useUpdateStore } from '../../update/updateStore';
import type { WatchMessage } from './watchReport';

const FREQ_CHOICES = [
  [0, 'settings.recordFreqEvery', 'settings.recordFreqEveryTitle'],
  [60, 'settings.recordFreq1', 'settings.recordFreq1Title'],
  [180, 'settings.recordFreq3', 'settings.recordFreq3Title'],
  [300, 'settings.recordFreq5', 'settings.recordFreq5Title'],
  [600, 'settings.recordFreq10', 'settings.recordFreq10Title'],
] as const;

export function RecordFreqSection(props: { interval: number | null; busy: boolean; onChoose: (sec: number) => void }) {
  const { t } = useI18n();
  const segments: Segment<number>[] = FREQ_CHOICES.map(([value, label, title]) => ({ value, label: t(label), title: t(title) }));
  return (
    <section className="settings-section">
      <h3>{t('settings.recordFreqTitle')}</h3>
      <div className="settings-row">
        <span className="settings-label">{t('settings.recordFreqLabel')}</span>
        <Segmented
          segments={segments}
          value={props.interval}
          onChange={props.onChoose}
          disabled={props.busy || props.interval === null}
        />
      </div>
      <div className="settings-hint">{t('settings.recordFreqHint')}</div>
    </section>
  );
}

export function AutostartSection(props: { autostart: boolean | null; busy: boolean; onToggle: (on: boolean) => void }) {
  const { t } = useI18n();
  return (
    <section className="settings-section">
      <h3>{t('settings.autostartTitle')}</h3>
      <div className="settings-row">
        <label className="strict-toggle settings-toggle">
          <input
            type="checkbox"
            checked={props.autostart === true}
            disabled={props.busy || props.autostart === null}
            onChange={(e) => props.onToggle(e.target.checked)}
          />
          {t('settings.autostartLabel')}
        </label>
      </div>
      <div className="settings-hint">{t('settings.autostartHint')}</div>
    </section>
  );
}

export function DaemonSection(props: { status: VaultStatus | null; busy: boolean; onStart: () => void; onStop: () => void }) {
  const { t } = useI18n();
  const s = props.status;
  const running = s?.daemonRunning === true;
  return (
    <section className="settings-section">
      <h3>{t('settings.daemonTitle')}</h3>
      <div className="settings-row">
        <span className="settings-value">
          {s === null ? '…' : running ? t('common.daemonRunning', { pid: s.daemonPid ?? '' }) : t('common.daemonStopped')}
        </span>
        {running ? (
          <button type="button" className="ghost" disabled={props.busy} onClick={props.onStop}>
            {t('settings.daemonStop')}
          </button>
        ) : (
          <button
            type="button"
            className="primary"
            disabled={props.busy || !s?.initialized}
            title={s?.initialized ? undefined : t('settings.notInitTitle')}
            onClick={props.onStart}
          >
            {t('common.daemonStart')}
          </button>
        )}
      </div>
      <div className="settings-hint">{t('settings.daemonHint')}</div>
    </section>
  );
}

export function WatchSection(props: {
  folders: string[] | null;
  initialized: boolean;
  busy: boolean;
  adding: boolean;
  message: WatchMessage | null;
  onAdd: () => void;
  onRemove: (dir: string) => void;
}) {
  const { t } = useI18n();
  return (
    <section className="settings-section">
      <h3>{t('settings.watchTitle')}</h3>
      {props.folders === null ? (
        <div className="settings-hint">{t('common.loading')}</div>
      ) : props.folders.length === 0 ? (
        <div className="settings-hint">{t('settings.watchEmpty')}</div>
      ) : (
        <div className="watch-list">
          {props.folders.map((dir) => (
            <div key={dir} className="watch-row">
              <span className="watch-path" title={visibleText(dir)}>
                {visibleText(dir)}
              </span>
              <button
                type="button"
                className="ghost danger"
                title={t('settings.watchRemoveTitle')}
                disabled={props.busy}
                onClick={() => props.onRemove(dir)}
              >
                {t('settings.watchRemove')}
              </button>
            </div>
          ))}
        </div>
      )}
      <div className="settings-row">
        <button
          type="button"
          className="primary"
          disabled={props.busy || !props.initialized}
          title={props.initialized ? undefined : t('settings.notInitTitle')}
          onClick={props.onAdd}
        >
          {props.adding ? t('settings.watchAdding') : t('settings.watchAdd')}
        </button>
        {props.message && (
          <span className="watch-msg" title={visibleText(props.message.text)}>
            {visibleText(props.message.text)}
          </span>
        )}
      </div>
      {props.message && props.message.refused.length > 0 && (
        <ul className="watch-refused">
          {props.message.refused.map((line, i) => (
            <li key={i} className="watch-refused-name">
              {visibleText(line)}
            </li>
          ))}
        </ul>
      )}
      <div className="settings-hint">{t('settings.watchHint')}</div>
    </section>
  );
}

export function AppearanceSection() {
  const { t } = useI18n();
  const theme = useThemePref();
  const lang = useLangPref();
  return (
    <section className="settings-section">
      <h3>{t('settings.appearanceTitle')}</h3>
      <div className="settings-row">
        <span className="settings-label">{t('settings.themeLabel')}</span>
        <Segmented<ThemePref>
          segments={[
            { value: 'system', label: t('settings.themeSystem'), title: t('settings.themeSystemTitle') },
            { value: 'light', label: t('settings.themeLight'), title: t('settings.themeLightTitle') },
            { value: 'dark', label: t('settings.themeDark'), title: t('settings.themeDarkTitle') },
          ]}
          value={theme}
          onChange={setThemePref}
        />
      </div>
      <div className="settings-row">
        <span className="settings-label">{t('settings.languageLabel')}</span>
        <Segmented<LangPref>
          segments={[
            { value: 'system', label: t('settings.langSystem'), title: t('settings.langSystemTitle') },
            { value: 'zh-CN', label: t('settings.langZh') },
            { value: 'en', label: t('settings.langEn') },
          ]}
          value={lang}
          onChange={setLangPref}
        />
      </div>
      <div className="settings-hint">{t('settings.themeHint')}</div>
    </section>
  );
}

export function AboutSection(props: { version: string; onOpenAbout: () => void }) {
  const { t } = useI18n();
  const update = useUpdateStore();
  const note = update.check?.status === 'available' ? t('about.available', { ver: update.check.latest ?? '' }) : null;
  return (
    <section className="settings-section">
      <h3>{t('settings.aboutTitle')}</h3>
      <div className="settings-row">
        <span className="settings-label">{t('settings.versionLabel')}</span>
        <span className="settings-value">{props.version || '…'}</span>
      </div>
      <div className="settings-row">
        <button type="button" className="ghost" onClick={props.onOpenAbout}>
          {t('settings.aboutOpen')}
        </button>
        {note && (
          <span className="settings-value dim" title={note}>
            {note}
          </span>
        )}
      </div>
    </section>
  );
}
