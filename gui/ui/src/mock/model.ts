// The preview mock's data: the vault state kept in local storage, its files and versions.

/** `availablePortable`: a newer version, found by a copy the installer did not install. */
export type UpdateSetting = 'upToDate' | 'available' | 'availablePortable' | 'failed' | 'unsupported';

export interface MockVersion {
  uuid: string;
  epoch: number;
  src: string;
  note: string | null;
  added: number;
  removed: number;
  name: string | null;
  hidden: boolean;
  text: string;
}

export interface MockFile {
  key: string;
  deleted: boolean;
  /** Current text on disk; null when the file is gone. */
  disk: string | null;
  /** When set, the file is there but cannot be read: `diskText` fails with this text. */
  diskError?: string | null;
  /** Oldest first. */
  versions: MockVersion[];
}

export interface MockVault {
  initialized: boolean;
  daemonRunning: boolean;
  autostartEnabled: boolean;
  watchDirs: string[];
  updateStatus: UpdateSetting;
  recordIntervalSec: number;
  files: MockFile[];
}

export const VAULT_KEY = 'tarnwick_mock_v1';
export const FS_KEY = 'tarnwick_mock_fs_v1';
export const LAUNCH_KEY = 'tarnwick_mock_launch_v1';
export const TOOLS_KEY = 'tarnwick_mock_tools_v1';

let counter = 0;

/** 40 hex digits: the time in milliseconds, a running counter, then random digits. */
export function newUuid(now: number = Date.now()): string {
  let id = now.toString(16).padStart(12, '0') + (counter++).toString(16);
  while (id.length < 40) id += Math.floor(Math.random() * 16).toString(16);
  return id.slice(0, 40);
}

/** Added and removed lines between two texts, lines compared as a multiset. */
export function lineCounts(oldText: string, newText: string): { added: number; removed: number } {
  const pool = new Map<string, number>();
  for (const line of oldText.split('\n')) pool.set(line, (pool.get(line) ?? 0) + 1);
  let added = 0;
  for (const line of newText.split('\n')) {
    const n = pool.get(line) ?? 0;
    if (n > 0) pool.set(line, n - 1);
    else added++;
  }
  let removed = 0;
  for (const n of pool.values()) removed += n;
  return { added, removed };
}

/** A new version of a file, its line counts taken against the file's newest text. */
export function makeVersion(
  file: MockFile | undefined,
  text: string,
  epoch: number,
  src = 'manual',
  note: string | null = null,
): MockVersion {
  const newest = file?.versions[file.versions.length - 1];
  const counts = newest ? lineCounts(newest.text, text) : { added: text.split('\n').length, removed: 0 };
  return { uuid: newUuid(), epoch, src, note, ...counts, name: null, hidden: false, text };
}

/** Fills the fields that an older stored state lacks. */
export function withDefaults(v: Partial<MockVault> & { files?: MockFile[] }): MockVault {
  return {
    initialized: v.initialized ?? false,
    daemonRunning: v.daemonRunning ?? false,
    autostartEnabled: v.autostartEnabled ?? false,
    watchDirs: Array.isArray(v.watchDirs) ? v.watchDirs : [],
    updateStatus: v.updateStatus ?? 'upToDate',
    recordIntervalSec: typeof v.recordIntervalSec === 'number' ? v.recordIntervalSec : 180,
    files: Array.isArray(v.files) ? v.files : [],
  };
}
