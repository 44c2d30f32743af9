// The browser preview mock: a fake back end for a plain browser, loaded only outside the
// desktop shell. It keeps a small data set in local storage, answers every facade call
// with the shapes of the desktop commands, and offers test seams on the window.
import { tryT } from '../i18n';
import { registerMock, type MockImpl } from '../ipc';
import type { LaunchInfo, MenuNode, RecordFailure } from '../types';
import { fileEntry } from './fs';
import { LAUNCH_KEY, TOOLS_KEY } from './model';
import { createSeams, installErrorLog } from './seams';
import { loadFs, loadVault, readStored, saveFs, saveVault } from './storage';
import { BUILTIN_MENU } from './tools';
import { simulateUpgrade, updateInfoFor, type ProgressListener } from './update';
import * as vc from './vaultCommands';

const FRAME_STYLE = `
html.mock-preview, html.mock-preview body { background: #0c0c0c; }
html.mock-preview body { display: flex; align-items: center; justify-content: center; min-height: 100vh; }
html.mock-preview #root { flex: none; width: 1280px; height: 800px;
  box-shadow: 0 0 0 1px #333, 0 24px 80px rgba(0,0,0,.7); }
`;

const delay = <T>(work: () => T): Promise<T> =>
  new Promise((resolve, reject) =>
    setTimeout(() => {
      try {
        resolve(work());
      } catch (e) {
        reject(e);
      }
    }, 20),
  );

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
    watchFailures: [] as RecordFailure[],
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
  const set = (change: () => void) => () => {
    change();
    ctx.save();
    return null;
  };

  const impl: MockImpl = {
    vaultStatus: () =>
      delay(() => {
        const on = vault.initialized;
        return {
          initialized: on,
          homePath: on ? '/home/you/.tarnwick' : null,
          daemonPid: on && vault.daemonRunning ? 4321 : null,
          daemonRunning: on && vault.daemonRunning,
        };
      }),
    vaultInit: () => delay(set(() => (vault.initialized = true))),
    launchInfo: () =>
      delay(() => {
        const s = readStored<Partial<LaunchInfo>>(LAUNCH_KEY) ?? {};
        return { file: s.file ?? null, app: s.app ?? null, theme: s.theme ?? null, compare: s.compare ?? null };
      }),
    daemonStart: () => delay(() => vc.daemonStart(ctx)),
    daemonStop: () => delay(set(() => (vault.daemonRunning = false))),
    autostartStatus: () => delay(() => vault.autostartEnabled),
    autostartSet: (enabled) => delay(set(() => (vault.autostartEnabled = enabled))),
    appVersion: () => delay(() => '1.0.1'),
    recordIntervalGet: () => delay(() => vault.recordIntervalSec),
    recordIntervalSet: (sec) => delay(set(() => (vault.recordIntervalSec = sec))),
    listFiles: (includeHidden) => delay(() => vc.listFiles(ctx, includeHidden)),
    listVersions: (key) => delay(() => vc.listVersions(ctx, key)),
    versionText: (key, uuid) => delay(() => vc.versionText(ctx, key, uuid)),
    diskText: (key) => delay(() => vc.diskText(ctx, key)),
    setName: (key, uuid, name) => delay(() => vc.setName(ctx, key, uuid, name)),
    hideVersion: (key, uuid) => delay(() => vc.setHidden(ctx, key, uuid, true)),
    unhideVersion: (key, uuid) => delay(() => vc.setHidden(ctx, key, uuid, false)),
    restoreVersion: (key, uuid) => delay(() => vc.restoreVersion(ctx, key, uuid)),
    watchList: () => delay(() => [...vault.watchDirs]),
    watchAdd: (path) => delay(() => vc.watchAdd(ctx, path, ctx.watchFailures.splice(0))),
    watchRemove: (path) => delay(() => vc.watchRemove(ctx, path)),
    updateCheck: () => delay(() => updateInfoFor(vault.updateStatus)),
    updateRun: () => simulateUpgrade((p) => progress.forEach((l) => l(p))),
    updateOpenUrl: async (url) => {
      window.open(url, '_blank', 'noopener');
      return null;
    },
    onUpdateProgressMock: (handler) => {
      progress.add(handler);
      return () => progress.delete(handler);
    },
    toolsManifest: () =>
      delay(() => ({ source: 'remote', menu: readStored<MenuNode[]>(TOOLS_KEY) ?? BUILTIN_MENU })),
    readFileText: (path) =>
      delay(() => {
        const e = fileEntry(fs, path);
        if (!e) throw `读取失败 ${path}: mock file not found`;
        return e.content;
      }),
    pickDir: () => delay(() => pick('settings.watchPromptFallback', '输入目录绝对路径…')),
    pickFile: () => delay(() => pick('compare.pickFileFallback', '输入文件绝对路径…')),
  };
  registerMock(impl);
}
