// Test seams on the window: the page error log and the __MOCK__ operations.
import type { RecordFailure } from '../types';
import { addDir as fsAddDir, addFile as fsAddFile, fileEntry, normPath, type MockFs } from './fs';
import {
  FS_KEY,
  LAUNCH_KEY,
  TOOLS_KEY,
  VAULT_KEY,
  makeVersion,
  type MockVault,
  type UpdateSetting,
} from './model';

export interface SeamCtx {
  vault: MockVault;
  save(): void;
  fs: MockFs;
  saveFs(): void;
  picks: string[];
  pickLog: string[];
  /** Reported by the next watch folder added, then cleared. */
  watchErrors: number;
  watchRefused: RecordFailure[];
}

const nowSecs = () => Math.floor(Date.now() / 1000);
const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

export function installErrorLog(): void {
  const errors: string[] = [];
  window.__errors = errors;
  window.addEventListener('error', (e) => {
    errors.push(`${e.message} @ ${e.filename || '?'}:${e.lineno}`);
  });
  window.addEventListener('unhandledrejection', (e) => {
    errors.push('unhandledrejection: ' + String(e.reason));
  });
}

export function createSeams(ctx: SeamCtx) {
  const file = (key: string) => ctx.vault.files.find((f) => f.key === key);
  const version = (key: string, uuid: string) => file(key)?.versions.find((v) => v.uuid === uuid);
  const storeAndReload = (key: string, value: unknown) => {
    if (value === null) {
      localStorage.removeItem(key);
      return;
    }
    localStorage.setItem(key, JSON.stringify(value));
    location.reload();
  };
  return {
    reset() {
      for (const k of [VAULT_KEY, FS_KEY, LAUNCH_KEY, TOOLS_KEY]) localStorage.removeItem(k);
      location.reload();
    },
    state: () => clone(ctx.vault),
    setInitialized(flag: boolean) {
      ctx.vault.initialized = flag;
      ctx.save();
    },
    addFile(key: string, text = '# 新文件\n') {
      const f = { key, deleted: false, disk: text, versions: [] as MockVault['files'][0]['versions'] };
      f.versions.push(makeVersion(undefined, text, nowSecs()));
      ctx.vault.files.push(f);
      ctx.save();
    },
    addVersion(key: string, text: string, opts: { src?: string; note?: string | null } = {}) {
      const f = file(key);
      if (!f) throw new Error('addVersion: no such file ' + key);
      f.versions.push(makeVersion(f, text, nowSecs(), opts.src ?? 'manual', opts.note ?? null));
      f.disk = text;
      ctx.save();
    },
    setName(key: string, uuid: string, name: string | null) {
      const v = version(key, uuid);
      if (!v) throw new Error('setName: no such version ' + uuid);
      v.name = name;
      ctx.save();
    },
    setHidden(key: string, uuid: string, hidden: boolean) {
      const v = version(key, uuid);
      if (!v) throw new Error('setHidden: no such version ' + uuid);
      v.hidden = hidden;
      ctx.save();
    },
    setDisk(key: string, text: string | null) {
      const f = file(key);
      if (!f) throw new Error('setDisk: no such file ' + key);
      f.disk = text;
      f.deleted = text === null;
      ctx.save();
    },
    /** The file stays on disk but cannot be read (too large, say): `diskText` fails with `message`; null clears it. */
    setDiskError(key: string, message: string | null) {
      const f = file(key);
      if (!f) throw new Error('setDiskError: no such file ' + key);
      f.diskError = message;
      ctx.save();
    },
    setAutostart(flag: boolean) {
      ctx.vault.autostartEnabled = flag;
      ctx.save();
    },
    setUpdate(status: UpdateSetting) {
      ctx.vault.updateStatus = status;
      ctx.save();
    },
    addDir(path: string) {
      fsAddDir(ctx.fs, path, nowSecs());
      ctx.saveFs();
    },
    addFsFile(dir: string, name: string, content = '', mtime: number = nowSecs()) {
      fsAddFile(ctx.fs, dir, name, content, mtime);
      ctx.saveFs();
    },
    setFsFile(path: string, change: { content?: string; mtime?: number }) {
      const e = fileEntry(ctx.fs, path);
      if (!e) throw new Error('setFsFile: no such file ' + normPath(path));
      if (change.content !== undefined) {
        e.content = change.content;
        e.size = change.content.length;
      }
      if (change.mtime !== undefined) e.mtime = change.mtime;
      ctx.saveFs();
    },
    setNextPick(path: string) {
      ctx.picks.push(path);
    },
    pickCalls: () => [...ctx.pickLog],
    /** The next watch folder added reports `n` files whose recording failed. */
    setNextWatchErrors(n: number) {
      ctx.watchErrors = n;
    },
    setNextWatchRefused(refused: RecordFailure[]) {
      ctx.watchRefused = [...refused];
    },
    fsState: () => clone(ctx.fs),
    setLaunchArgs: (info: unknown) => storeAndReload(LAUNCH_KEY, info),
    setToolsMenu: (menu: unknown) => storeAndReload(TOOLS_KEY, menu),
  };
}

export type MockSeams = ReturnType<typeof createSeams>;

declare global {
  interface Window {
    __errors?: string[];
    __MOCK__?: MockSeams;
    __MOCK_INSTALLED__?: boolean;
  }
}
