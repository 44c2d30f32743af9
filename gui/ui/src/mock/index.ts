// The browser preview mock: a fake back end for a plain browser, loaded only outside the
// desktop shell. It keeps a small data set in local storage, answers every facade call
// with the shapes of the desktop commands, and offers test seams on the window.
import { tryT } from '../i18n';
import { registerMock, UPDATE_PROGRESS_EVENT } from '../ipc';
import type { RecordFailure } from '../types';
import { mockInvoke } from './commands';
import { createSeams, installErrorLog } from './seams';
import { loadFs, loadVault, saveFs, saveVault } from './storage';
import type { ProgressListener } from './update';

const FRAME_STYLE = `
html.mock-preview, html.mock-preview body { background: #0c0c0c; }
html.mock-preview body { display: flex; align-items: center; justify-content: center; min-height: 100vh; }
html.mock-preview #root { flex: none; width: 1280px; height: 800px;
  box-shadow: 0 0 0 1px #333, 0 24px 80px rgba(0,0,0,.7); }
`;

export function installMock(): void {
  if (window.__MOCK_INSTALLED__) return;
  window.__MOCK_INSTALLED__ = true;

  const vault = loadVault();
  saveVault(vault);
  const fs = loadFs();
  saveFs(fs);

  document.documentElement.classList.add('mock-preview');
  const style = document.createElement('style');
  style.textContent = FRAME_STYLE;
  document.head.appendChild(style);

  installErrorLog();

  const ctx = {
    vault,
    save: () => saveVault(vault),
    fs,
    saveFs: () => saveFs(fs),
    picks: [] as string[],
    pickLog: [] as string[],
    watchErrors: 0,
    watchRefused: [] as RecordFailure[],
  };
  window.__MOCK__ = createSeams(ctx);

  const progress = new Set<ProgressListener>();
  const pick = (key: string, fallback: string): string | null => {
    const queued = ctx.picks.shift();
    if (queued !== undefined) {
      ctx.pickLog.push(queued);
      return queued;
    }
    ctx.pickLog.push('(prompt)');
    const answer = window.prompt(tryT(key) ?? fallback);
    return answer === null || answer.trim() === '' ? null : answer.trim();
  };
  const invoke = mockInvoke(ctx, {
    pick: (directory) =>
      directory
        ? pick('settings.watchPromptFallback', '输入目录绝对路径…')
        : pick('compare.pickFileFallback', '输入文件绝对路径…'),
    openUrl: (url) => window.open(url, '_blank', 'noopener'),
    emitProgress: (p) => progress.forEach((l) => l(p)),
  });
  registerMock({
    invoke,
    listen: (name, handler) => {
      if (name !== UPDATE_PROGRESS_EVENT) return () => {};
      progress.add(handler);
      return () => progress.delete(handler);
    },
  });
}
