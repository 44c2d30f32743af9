// The file view's load state as one pure reducer: the version list, the disk file, whether
// the newest version equals it, the bars and the revision. Every reply names the load or
// check it answers; one that a newer load or check has overtaken leaves the state as it is,
// so a slow earlier reply never overwrites a newer one.
import type { VersionRow } from '../../types';
import { recentLeft } from './slots';

/** One newest-equals-disk check: what was asked, under which number, and its answer. */
export interface DiskCheck {
  check: number;
  uuid: string;
  disk: string;
  /** Undefined while asked; null when the check failed (unknown). */
  equal?: boolean | null;
}

export interface FileViewState {
  /** Null until the first list arrives. */
  versions: VersionRow[] | null;
  /** Null while unknown: before the first disk reply, or when the file cannot be read. */
  diskExists: boolean | null;
  disk: string | null;
  /** A disk reply (text, null or failure) has come; until then a deleted file cannot be told from one that is there. */
  diskRead: boolean;
  /** The newest check asked, or null when there is nothing to ask. */
  check: DiskCheck | null;
  /** The newest load; replies of any other are dropped. */
  load: number;
  /** Completed loads; the right side reloads its texts when it changes. */
  revision: number;
  error: string | null;
  /** Numbered, so that the expiry of an earlier notice does not take a newer one away. */
  notice: { notice: number; text: string } | null;
}

export type FileViewAction =
  /** `reset`: the view opens (the key changed), so nothing of an earlier file is shown meanwhile. */
  | { type: 'loadStarted'; load: number; reset: boolean }
  | { type: 'versionsArrived'; load: number; versions: VersionRow[] }
  /** Null: the file is gone from disk. */
  | { type: 'diskArrived'; load: number; text: string | null }
  /** The file is there but cannot be shown (too large, unreadable). */
  | { type: 'diskFailed'; load: number; error: string }
  | { type: 'loadFailed'; load: number; error: string }
  | { type: 'checkStarted'; check: number; uuid: string; disk: string }
  /** No disk text or no version to compare it with. */
  | { type: 'checkCleared' }
  | { type: 'checkAnswered'; check: number; equal: boolean }
  | { type: 'checkFailed'; check: number }
  | { type: 'actionStarted' }
  | { type: 'actionFailed'; error: string }
  | { type: 'noticeShown'; notice: number; text: string }
  | { type: 'noticeExpired'; notice: number };

export const initialFileView: FileViewState = {
  versions: null,
  diskExists: null,
  disk: null,
  diskRead: false,
  check: null,
  load: 0,
  revision: 0,
  error: null,
  notice: null,
};

export function reduce(s: FileViewState, a: FileViewAction): FileViewState {
  switch (a.type) {
    case 'loadStarted': {
      const next = { ...s, load: a.load, error: null };
      return a.reset ? { ...next, versions: null, diskExists: null, disk: null, diskRead: false } : next;
    }
    case 'versionsArrived':
      return a.load === s.load ? { ...s, versions: a.versions } : s;
    case 'diskArrived':
      if (a.load !== s.load) return s;
      return { ...s, diskExists: a.text !== null, disk: a.text, diskRead: true, revision: s.revision + 1 };
    case 'diskFailed':
      // The versions stay, and the file is not taken for deleted: only null means gone.
      if (a.load !== s.load) return s;
      return { ...s, diskExists: null, disk: null, diskRead: true, error: a.error, revision: s.revision + 1 };
    case 'loadFailed':
      return a.load === s.load ? { ...s, versions: [], error: a.error } : s;
    case 'checkStarted':
      return { ...s, check: { check: a.check, uuid: a.uuid, disk: a.disk } };
    case 'checkCleared':
      return s.check === null ? s : { ...s, check: null };
    case 'checkAnswered':
    case 'checkFailed':
      if (s.check?.check !== a.check) return s;
      return { ...s, check: { ...s.check, equal: a.type === 'checkAnswered' ? a.equal : null } };
    case 'actionStarted':
      return { ...s, error: null, notice: null };
    case 'actionFailed':
      return { ...s, error: a.error };
    case 'noticeShown':
      return { ...s, notice: { notice: a.notice, text: a.text } };
    case 'noticeExpired':
      return s.notice?.notice === a.notice ? { ...s, notice: null } : s;
  }
}

/**
 * What the newest-equals-disk check asks about: the newest version shown by the switch alone
 * (being held in a slot does not count) and the disk text; null when either is missing.
 */
export function checkInputs(s: FileViewState, showHidden: boolean): { uuid: string; disk: string } | null {
  const newest = s.versions?.find((v) => showHidden || !v.hidden);
  return newest && s.disk !== null ? { uuid: newest.uuid, disk: s.disk } : null;
}

/**
 * Whether the newest shown version has exactly the disk text (null: unknown), and whether
 * that is still being asked for what the view now shows. A version's text never changes, so
 * an answer holds as long as the version and the disk text it was given for do.
 */
export function newestEqualsDisk(s: FileViewState, showHidden: boolean): { equal: boolean | null; pending: boolean } {
  const asked = checkInputs(s, showHidden);
  if (asked === null) return { equal: null, pending: false };
  const c = s.check;
  if (c === null || c.uuid !== asked.uuid || c.disk !== asked.disk || c.equal === undefined) return { equal: null, pending: true };
  return { equal: c.equal, pending: false };
}

/**
 * "Recent changes": its left side, and whether it is on. It is also off while what it rests
 * on is being read: before the first disk reply it could open a comparison with a deleted
 * file, and while the newest version is being compared with a new disk text it would take
 * its left side from the old answer.
 */
export function recentChanges(s: FileViewState, showHidden: boolean): { left: VersionRow | null; enabled: boolean } {
  const { equal, pending } = newestEqualsDisk(s, showHidden);
  const left = s.versions ? recentLeft(s.versions, showHidden, equal) : null;
  return { left, enabled: left !== null && s.diskExists !== false && s.diskRead && !pending };
}
