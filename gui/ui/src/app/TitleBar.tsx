// The title bar the page draws in place of a system one: logo, title, home tabs, the
// settings gear with its update dot, and the window buttons. The bar is the window's
// drag region: a press outside its buttons moves the window, a double click maximizes.
import { useEffect, useState, type MouseEvent } from 'react';
import { GearIcon, LogoIcon } from '../components/icons';
import { Segmented } from '../components/Segmented';
import { useI18n } from '../i18n';
import { onWinResized, setWinTitle, winClose, winIsMaximized, winMinimize, winStartDrag, winToggleMaximize } from '../ipc';
import { useUpdateStore } from '../update/updateStore';
import type { HomeTab } from './navigation';
import { VANTREL_LOGO } from './vantrelLogo';

const ignore = () => {};

function useMaximized(): boolean {
  const [maxed, setMaxed] = useState(false);
  useEffect(() => {
    let alive = true;
    const ask = () => winIsMaximized().then((m) => alive && setMaxed(m), ignore);
    void ask();
    const stop = onWinResized(() => void ask());
    return () => {
      alive = false;
      stop();
    };
  }, []);
  return maxed;
}

const onButton = (e: MouseEvent) => (e.target as HTMLElement).closest('button') !== null;

export function TitleBar(props: {
  hostVantrel: boolean;
  homeTab: HomeTab;
  onHomeTab?: (tab: HomeTab) => void;
  onOpenSettings: () => void;
}) {
  const { t } = useI18n();
  const maxed = useMaximized();
  const update = useUpdateStore();
  const dot = update.check?.status === 'available' && !update.seen;

  useEffect(() => {
    // Once, in the language in effect when the bar is first shown.
    if (props.hostVantrel) setWinTitle(t('brand.winTitle')).catch(ignore);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <div
      className={'titlebar' + (maxed ? ' titlebar-maxed' : '')}
      data-drag-region=""
      onMouseDown={(e) => e.button === 0 && e.detail === 1 && !onButton(e) && winStartDrag().catch(ignore)}
      onDoubleClick={(e) => !onButton(e) && winToggleMaximize().catch(ignore)}
    >
      {props.hostVantrel ? <img className="logo" src={VANTREL_LOGO} width={16} height={16} alt="" /> : <LogoIcon />}
      <span className="titlebar-title">{props.hostVantrel ? t('brand.historyTitle') : 'tarnwick'}</span>
      {props.onHomeTab && (
        <Segmented
          className="titlebar-tabs"
          segments={[
            { value: 'history' as HomeTab, label: t('home.tabHistory') },
            { value: 'compare' as HomeTab, label: t('home.tabCompare') },
          ]}
          value={props.homeTab}
          onChange={props.onHomeTab}
        />
      )}
      <span className="titlebar-space" />
      <button
        type="button"
        className="tb-btn tb-gear"
        title={props.hostVantrel ? t('settings.recordFreqTitle') : t('common.settingsTitle')}
        onClick={props.onOpenSettings}
      >
        <GearIcon />
        {dot && <span className="update-dot" />}
      </button>
      <button type="button" className="tb-btn tb-min" tabIndex={-1} title={t('titlebar.minTitle')} onClick={() => winMinimize().catch(ignore)}>
        <span className="glyph-min" />
      </button>
      <button
        type="button"
        className="tb-btn tb-max"
        tabIndex={-1}
        title={maxed ? t('titlebar.restoreTitle') : t('titlebar.maxTitle')}
        onClick={() => winToggleMaximize().catch(ignore)}
      >
        <span className={maxed ? 'glyph-restore' : 'glyph-max'} />
      </button>
      <button type="button" className="tb-btn tb-close" tabIndex={-1} title={t('titlebar.closeTitle')} onClick={() => winClose().catch(ignore)}>
        <span className="glyph-close" />
      </button>
    </div>
  );
}
