import { describe, expect, it } from 'vitest';
import type { VersionRow } from '../../types';
import { choose, dropDisk, pick, recentLeft, type Slots } from './slots';
import { DISK, groupSessions, heldUuids, timelineEntries, versionItem } from './timelineModel';

/** Newest first, like list_versions; epochs given oldest first for readability. */
function versions(epochsOldestFirst: number[], hidden: number[] = []): VersionRow[] {
  return epochsOldestFirst
    .map((epoch, i) => ({
      uuid: `u${i + 1}`,
      epoch,
      seq: i + 1,
      src: 'manual',
      note: null,
      added: 0,
      removed: 0,
      name: null,
      hidden: hidden.includes(i + 1),
    }))
    .reverse();
}
const seqs = (g: VersionRow[][]) => g.map((x) => x.map((v) => v.seq));
const T = 36000;

describe('sessions', () => {
  it('chains neighbours no more than 120 s apart, however long the whole run', () => {
    expect(seqs(groupSessions(versions([T, T + 90, T + 210, T + 330])))).toEqual([[4, 3, 2, 1]]);
  });

  it.each([
    [120, [[2, 1]]],
    [121, [[2], [1]]],
  ])('a gap of %i s', (gap, want) => {
    expect(seqs(groupSessions(versions([T, T + gap])))).toEqual(want);
  });

  it('groups hidden versions too', () => {
    expect(seqs(groupSessions(versions([T, T + 10, T + 500], [2])))).toEqual([[3], [2, 1]]);
  });
});

describe('timeline entries', () => {
  const opts = (o: Partial<Parameters<typeof timelineEntries>[1]> = {}) => ({
    showHidden: false,
    held: new Set<string>(),
    expanded: new Set<string>(),
    diskExists: true,
    ...o,
  });
  const kinds = (e: ReturnType<typeof timelineEntries>) =>
    e.map((x) => (x.type === 'disk' || x.type === 'diskRoom' ? x.type : x.type === 'session' ? `s${x.members.length}` : `${x.frame ? 'f' : 'v'}${x.v.seq}`));

  it('shows a session whose newest member is hidden, and lists that member once a slot holds it', () => {
    const list = versions([T, T + 10, T + 20], [3]);
    expect(kinds(timelineEntries(list, opts({ expanded: new Set(['u1']) })))).toEqual(['disk', 's3', 'f2', 'f1']);
    const held = heldUuids(versionItem(list[0]), null);
    expect(kinds(timelineEntries(list, opts({ expanded: new Set(['u1']), held })))).toEqual(['disk', 's3', 'f3', 'f2', 'f1']);
  });

  it('leaves out a fully hidden session unless hidden versions are shown', () => {
    const list = versions([T, T + 10, T + 1000], [1, 2]);
    expect(kinds(timelineEntries(list, opts()))).toEqual(['disk', 'v3']);
    expect(kinds(timelineEntries(list, opts({ showHidden: true })))).toEqual(['disk', 'v3', 's2']);
  });

  it.each([
    [true, false, 'disk'],
    [false, true, 'diskRoom'],
    [false, false, 'v2'],
  ])('the first row with the file on disk %s, its read pending %s: %s', (diskExists, diskPending, first) => {
    const list = versions([T, T + 1000], []);
    expect(kinds(timelineEntries(list, opts({ diskExists, diskPending })))[0]).toBe(first);
  });

  it('keeps a hidden version held in a slot listed', () => {
    const list = versions([T, T + 1000], [1]);
    expect(kinds(timelineEntries(list, opts({ held: new Set(['u1']), diskExists: false })))).toEqual(['v2', 'v1']);
  });
});

describe('slots', () => {
  const v3 = { kind: 'version', uuid: 'u3' } as const;
  const v5 = { kind: 'version', uuid: 'u5' } as const;
  const empty: Slots = { left: null, right: null, mode: 'hint' };

  it('compares once both sides are picked, and moves an item picked on the other side', () => {
    let s = pick(pick(empty, 'left', v3), 'right', v5);
    expect(s).toEqual({ left: v3, right: v5, mode: 'diff' });
    s = pick(s, 'right', v3);
    expect(s).toEqual({ left: null, right: v3, mode: 'hint' });
  });

  it('empties a side picked twice and keeps an open preview', () => {
    expect(pick(pick(empty, 'left', v3), 'left', v3)).toEqual(empty);
    expect(pick({ ...empty, mode: 'preview' }, 'left', v3).mode).toBe('preview');
  });

  it('swaps when a select chooses what the other side holds', () => {
    expect(choose({ left: v3, right: v5, mode: 'diff' }, 'left', v5)).toEqual({ left: v5, right: v3, mode: 'diff' });
  });

  it('drops the vanished disk item and closes the comparison', () => {
    expect(dropDisk({ left: v3, right: DISK, mode: 'diff' })).toEqual({ left: v3, right: null, mode: 'hint' });
    const s: Slots = { left: v3, right: v5, mode: 'diff' };
    expect(dropDisk(s)).toBe(s);
  });

  it('takes the second candidate for recent changes when the newest equals the disk', () => {
    const list = versions([T, T + 500, T + 1000], [3]);
    expect(recentLeft(list, false, false)?.seq).toBe(2);
    expect(recentLeft(list, false, true)?.seq).toBe(1);
    expect(recentLeft(list, true, null)?.seq).toBe(3);
    expect(recentLeft(versions([T]), false, true)).toBeNull();
  });
});
