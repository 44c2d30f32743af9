import { describe, expect, it } from 'vitest';
import type { VersionRow } from '../../types';
import {
  initialFileView,
  newestEqualsDisk,
  recentChanges,
  reduce,
  type FileViewAction as A,
  type FileViewState,
} from './fileViewState';

const row = (seq: number, hidden = false): VersionRow => ({
  uuid: `u${seq}`,
  epoch: 1000 * seq,
  seq,
  src: 'manual',
  note: null,
  added: 0,
  removed: 0,
  name: null,
  hidden,
});
/** Newest first, like list_versions. */
const OLD = [row(2), row(1)];
const NEW = [row(3), row(2), row(1)];

const run = (s: FileViewState, ...actions: A[]) => actions.reduce(reduce, s);
const started = (load: number, reset = false): A => ({ type: 'loadStarted', load, reset });
const listed = (load: number, versions: VersionRow[]): A => ({ type: 'versionsArrived', load, versions });
const disk = (load: number, text: string | null): A => ({ type: 'diskArrived', load, text });
const asked = (check: number, uuid: string, text: string): A => ({ type: 'checkStarted', check, uuid, disk: text });
const answered = (check: number, equal: boolean): A => ({ type: 'checkAnswered', check, equal });

/** A view whose first load completed: OLD listed, the disk text "a" read. */
const loaded = run(initialFileView, started(1, true), listed(1, OLD), disk(1, 'a'));

describe('loads', () => {
  it('stores the list, then the disk text, and counts the completed load', () => {
    expect(loaded).toMatchObject({ versions: OLD, diskExists: true, disk: 'a', diskRead: true, revision: 1, error: null });
    expect(run(loaded, started(2), listed(2, NEW), disk(2, null))).toMatchObject({
      versions: NEW,
      diskExists: false,
      disk: null,
      revision: 2,
    });
  });

  it('keeps the old list on screen during a reload, and forgets everything when the view opens anew', () => {
    expect(run(loaded, started(2))).toMatchObject({ versions: OLD, diskExists: true, disk: 'a', diskRead: true });
    expect(run(loaded, started(2, true))).toMatchObject({ versions: null, diskExists: null, disk: null, diskRead: false });
  });

  it.each<[string, A[]]>([
    ['a list reply of an overtaken load', [started(2), started(3), listed(2, NEW)]],
    ['a disk reply of an overtaken load', [started(2), listed(2, NEW), started(3), disk(2, null)]],
    ['a list failure of an overtaken load', [started(2), started(3), { type: 'loadFailed', load: 2, error: 'boom' }]],
    ['a disk failure of an overtaken load', [started(2), listed(2, NEW), started(3), { type: 'diskFailed', load: 2, error: 'boom' }]],
  ])('drops %s', (_, actions) => {
    const before = run(loaded, ...actions.slice(0, -1));
    expect(reduce(before, actions[actions.length - 1])).toBe(before);
  });

  it('a slow earlier reply does not overwrite the newer one', () => {
    const s = run(loaded, started(2), started(3), listed(3, NEW), disk(3, 'b'), listed(2, OLD), disk(2, 'a'));
    expect(s).toMatchObject({ versions: NEW, disk: 'b', revision: 2 });
  });

  it('a failed list leaves an empty list and the error', () => {
    expect(run(loaded, started(2), { type: 'loadFailed', load: 2, error: 'boom' })).toMatchObject({
      versions: [],
      error: 'boom',
      revision: 1,
    });
  });

  it('a disk file that cannot be read keeps the versions, says why and is not taken for deleted', () => {
    const s = run(loaded, started(2), listed(2, NEW), { type: 'diskFailed', load: 2, error: 'too large' });
    expect(s).toMatchObject({ versions: NEW, diskExists: null, disk: null, diskRead: true, error: 'too large', revision: 2 });
  });

  it('a new load clears the error of the last one', () => {
    const failed = run(loaded, started(2), { type: 'loadFailed', load: 2, error: 'boom' });
    expect(run(failed, started(3)).error).toBeNull();
  });
});

describe('newest equals disk and "Recent changes"', () => {
  const recent = (s: FileViewState, showHidden = false) => {
    const r = recentChanges(s, showHidden);
    return [r.left?.seq ?? null, r.enabled];
  };

  it.each<[string, FileViewState, boolean | null, boolean, [number | null, boolean]]>([
    ['before the list', run(initialFileView, started(1, true)), null, false, [null, false]],
    ['before the disk file was read', run(initialFileView, started(1, true), listed(1, OLD)), null, false, [2, false]],
    ['while the check runs', run(loaded, asked(1, 'u2', 'a')), null, true, [2, false]],
    ['the newest version differs', run(loaded, asked(1, 'u2', 'a'), answered(1, false)), false, false, [2, true]],
    ['the newest version is the disk text', run(loaded, asked(1, 'u2', 'a'), answered(1, true)), true, false, [1, true]],
    ['the check failed', run(loaded, asked(1, 'u2', 'a'), { type: 'checkFailed', check: 1 }), null, false, [2, true]],
    [
      'the only version is the disk text',
      run(initialFileView, started(1, true), listed(1, [row(1)]), disk(1, 'a'), asked(1, 'u1', 'a'), answered(1, true)),
      true,
      false,
      [null, false],
    ],
    ['the file was deleted', run(loaded, started(2), listed(2, OLD), disk(2, null)), null, false, [2, false]],
  ])('%s', (_, s, equal, pending, want) => {
    expect(newestEqualsDisk(s, false)).toEqual({ equal, pending });
    expect(recent(s)).toEqual(want);
  });

  it('an answer for an earlier disk text neither counts nor is taken for the new one', () => {
    const s = run(loaded, asked(1, 'u2', 'a'), answered(1, true), started(2), listed(2, OLD), disk(2, 'b'));
    expect(newestEqualsDisk(s, false)).toEqual({ equal: null, pending: true });
    expect(recent(s)).toEqual([2, false]);
    // The old check answers late, after the new one was asked: dropped.
    const asking = run(s, asked(2, 'u2', 'b'));
    expect(reduce(asking, answered(1, true))).toBe(asking);
    expect(recent(run(asking, answered(2, false)))).toEqual([2, true]);
  });

  it('drops an answer that comes after there was nothing left to ask', () => {
    const cleared = run(loaded, asked(1, 'u2', 'a'), { type: 'checkCleared' });
    expect(reduce(cleared, answered(1, true))).toBe(cleared);
  });

  it('asks again when the switch shows another newest version', () => {
    const list = [row(3, true), row(2), row(1)];
    const s = run(initialFileView, started(1, true), listed(1, list), disk(1, 'a'), asked(1, 'u2', 'a'), answered(1, true));
    expect(recent(s, false)).toEqual([1, true]);
    expect(newestEqualsDisk(s, true)).toEqual({ equal: null, pending: true });
    expect(recent(s, true)).toEqual([3, false]);
    expect(recent(run(s, asked(2, 'u3', 'a'), answered(2, false)), true)).toEqual([3, true]);
  });

  it('forgets the answer once the disk file cannot be read', () => {
    const s = run(loaded, asked(1, 'u2', 'a'), answered(1, true), started(2), listed(2, OLD), {
      type: 'diskFailed',
      load: 2,
      error: 'too large',
    });
    expect(newestEqualsDisk(s, false)).toEqual({ equal: null, pending: false });
    expect(recent(s)).toEqual([2, true]);
  });
});

describe('actions and notices', () => {
  const shown = (notice: number, text: string): A => ({ type: 'noticeShown', notice, text });
  const expired = (notice: number): A => ({ type: 'noticeExpired', notice });

  it('an action clears both bars; its failure shows the error', () => {
    const s = run(loaded, { type: 'actionFailed', error: 'old' }, shown(1, 'v1 hidden'), { type: 'actionStarted' });
    expect([s.error, s.notice]).toEqual([null, null]);
    expect(run(s, { type: 'actionFailed', error: 'boom' }).error).toBe('boom');
  });

  it.each<[string, A[], string | null]>([
    ['a notice expires', [shown(1, 'v1 hidden'), expired(1)], null],
    ['a newer notice outlives the expiry of the one it replaced', [shown(1, 'v1 hidden'), shown(2, 'v1 unhidden'), expired(1)], 'v1 unhidden'],
    ['the expiry of a notice an action cleared leaves the next one', [shown(1, 'a'), { type: 'actionStarted' }, shown(2, 'b'), expired(1)], 'b'],
  ])('%s', (_, actions, want) => {
    expect(run(loaded, ...actions).notice?.text ?? null).toBe(want);
  });
});
