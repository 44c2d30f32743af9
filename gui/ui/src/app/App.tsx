// The app shell: title bar, launch error bar, the file view layer that survives visits to
// settings and about, and the current page. Its state lives for the whole run.
import { useEffect, useReducer, useState } from 'react';
import { ErrorBar } from '../components/Bars';
import { fileNameOf } from '../fmt';
import { useI18n } from '../i18n';
import { visibleText } from '../visibleText';
import { AboutPage } from '../pages/about/AboutPage';
import { CompareView } from '../pages/compare/CompareView';
import { FileView } from '../pages/file/FileView';
import { HomeView } from '../pages/home/HomeView';
import { SettingsPage } from '../pages/settings/SettingsPage';
import type { LaunchInfo } from '../types';
import { listenUpdateProgress, silentUpdateCheck } from '../update/updateStore';
import { fileLayerKey, initialNav, navigate, startRouteOf, type HomeTab } from './navigation';
import { TitleBar } from './TitleBar';

const SILENT_CHECK_DELAY_MS = 2500;

export function App({ launch }: { launch: LaunchInfo }) {
  const { t } = useI18n();
  const hostVantrel = launch.app === 'vantrel';
  const [startRoute] = useState(() => startRouteOf(launch));
  const [nav, go] = useReducer(navigate, startRoute, initialNav);
  const [homeSearch, setHomeSearch] = useState('');
  const [homeShowHidden, setHomeShowHidden] = useState(false);
  const [fileShowHidden, setFileShowHidden] = useState(false);

  useEffect(() => {
    if (hostVantrel) return;
    const timer = setTimeout(() => {
      listenUpdateProgress();
      void silentUpdateCheck();
    }, SILENT_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [hostVantrel]);

  const { route } = nav;
  const showTabs = !hostVantrel && (startRoute.kind === 'home' || route.kind === 'home');
  const homeTab: HomeTab = hostVantrel ? 'history' : nav.homeTab;
  const layerKey = fileLayerKey(nav);
  const goHome = () => go({ type: 'home' });

  let page = null;
  switch (route.kind) {
    case 'home':
      page = (
        <HomeView
          search={homeSearch}
          onSearch={setHomeSearch}
          showHidden={homeShowHidden}
          onShowHidden={setHomeShowHidden}
          onOpen={(key) => go({ type: 'openFile', key })}
          hostVantrel={hostVantrel}
          homeTab={homeTab}
          onOpenFiles={(leftPath, rightPath) => go({ type: 'openCompare', leftPath, rightPath })}
        />
      );
      break;
    case 'compareFiles':
      page = (
        <CompareView
          key={route.leftPath + '\n' + route.rightPath}
          leftPath={route.leftPath}
          rightPath={route.rightPath}
          label={`${visibleText(fileNameOf(route.leftPath))} ↔ ${visibleText(fileNameOf(route.rightPath))}`}
          backLabel={t('common.back')}
          onBack={goHome}
        />
      );
      break;
    case 'settings':
      page = (
        <SettingsPage
          onBack={() => go({ type: 'backFromSettings' })}
          onOpenAbout={() => go({ type: 'openAbout' })}
          hostVantrel={hostVantrel}
        />
      );
      break;
    case 'about':
      page = <AboutPage onBack={() => go({ type: 'backFromAbout' })} />;
      break;
  }

  return (
    <div className="app">
      <TitleBar
        hostVantrel={hostVantrel}
        homeTab={homeTab}
        onHomeTab={showTabs ? (tab) => go({ type: 'homeTab', tab }) : undefined}
        onOpenSettings={() => go({ type: 'openSettings' })}
      />
      <ErrorBar text={launch.error} />
      {layerKey !== null && (
        <div className={'app-layer' + (route.kind === 'file' ? '' : ' app-layer-off')}>
          <FileView
            key={layerKey}
            vaultKey={layerKey}
            showHidden={fileShowHidden}
            onShowHidden={setFileShowHidden}
            showBack={!nav.launchedWithFile}
            onBack={goHome}
          />
        </div>
      )}
      {page && <div className="app-layer">{page}</div>}
    </div>
  );
}
