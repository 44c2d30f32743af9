// Start-up: the preview mock outside the host, the launch information, a forced theme,
// then the first render. i18n and theme set lang and data-theme while being evaluated.
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import './i18n';
import { displayTextOf, inHost, launchInfo } from './ipc';
import './styles/styles.css';
import { forceTheme } from './theme';
import type { LaunchInfo } from './types';

async function start(): Promise<void> {
  if (!inHost) {
    const { installMock } = await import('./mock');
    installMock();
  }
  let info: LaunchInfo;
  try {
    info = await launchInfo();
  } catch (e) {
    info = { file: null, app: null, theme: null, compare: null, error: displayTextOf(e) };
  }
  if (info.theme === 'dark' || info.theme === 'light') forceTheme(info.theme);
  createRoot(document.getElementById('root')!).render(<App launch={info} />);
}

void start();
