// The preview mock's data: the vault state kept in local storage, its files and versions.
import type { VersionRow } from '../ipc/contract/commands.gen';

/** `availablePortable`: a newer version, found by a copy the installer did not install. */
export type UpdateSetting = 'upToDate' | 'available' | 'availablePortable' | 'failed' | 'unsupported';

/** A version as the listing gives it (its number follows from its place), with its text. */
export type MockVersion = Omit<VersionRow, 'seq'> & { text: string };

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

/** The lines of `text`, each with its "\n" (a last line may lack one). */
function linesOf(text: string): string[] {
  return text.match(/[^\n]*\n|[^\n]+$/g) ?? [];
}

/**
 * Added and removed lines between two texts: the fewest that turn one into the other,
 * as the desktop program's line diff counts them (the case table
 * gui/contract/cases/line_counts.json holds both to it).
 */
export function lineCounts(oldText: string, newText: string): { added: number; removed: number } {
  const a = linesOf(oldText);
  const b = linesOf(newText);
  // The common start and end go first, so an edit in one place costs little.
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let end = 0;
  while (end < a.length - start && end < b.length - start && a[a.length - 1 - end] === b[b.length - 1 - end]) end++;
  const x = a.slice(start, a.length - end);
  const y = b.slice(start, b.length - end);
  // The longest common subsequence of the rest, one row at a time.
  let prev: number[] = new Array<number>(y.length + 1).fill(0);
  for (const line of x) {
    const row = [0];
    for (let j = 0; j < y.length; j++) row.push(line === y[j] ? prev[j] + 1 : Math.max(prev[j + 1], row[j]));
    prev = row;
  }
  const common = prev[y.length];
  return { added: y.length - common, removed: x.length - common };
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
  const counts = lineCounts(newest?.text ?? '', text);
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
