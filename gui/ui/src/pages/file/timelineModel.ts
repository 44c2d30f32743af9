// The file view's timeline as data: slot items, visibility, sessions of close edits, and
// the rows to draw. Pure, so the grouping rules are tested on their own.
import type { VersionRow } from '../../types';

export type SlotItem = { kind: 'disk' } | { kind: 'version'; uuid: string };

export const DISK: SlotItem = { kind: 'disk' };
export const itemId = (i: SlotItem) => (i.kind === 'disk' ? 'disk' : 'v:' + i.uuid);
/** The item an `itemId` names. */
export const itemOfId = (id: string): SlotItem => (id === 'disk' ? DISK : { kind: 'version', uuid: id.slice(2) });
export const sameItem = (a: SlotItem | null, b: SlotItem | null) => !!a && !!b && itemId(a) === itemId(b);
export const versionItem = (v: VersionRow): SlotItem => ({ kind: 'version', uuid: v.uuid });

/** Versions no more than this many seconds apart fold into one session. */
export const SESSION_GAP_S = 120;

/** Groups the newest-first list: each version joins its newer neighbour's group when close. */
export function groupSessions(versions: VersionRow[]): VersionRow[][] {
  const groups: VersionRow[][] = [];
  let current: VersionRow[] | null = null;
  for (const v of versions) {
    if (current && current[current.length - 1].epoch - v.epoch <= SESSION_GAP_S) current.push(v);
    else groups.push((current = [v]));
  }
  return groups;
}

/** The uuids held in the slots. */
export function heldUuids(left: SlotItem | null, right: SlotItem | null): Set<string> {
  const held = new Set<string>();
  for (const s of [left, right]) if (s?.kind === 'version') held.add(s.uuid);
  return held;
}

export const isVisible = (v: VersionRow, showHidden: boolean, held: Set<string>) =>
  showHidden || !v.hidden || held.has(v.uuid);

export type Entry =
  | { type: 'disk' }
  | { type: 'diskRoom' }
  | { type: 'version'; v: VersionRow; frame: boolean }
  | { type: 'session'; members: VersionRow[]; key: string; expanded: boolean };

/** The key of a session: its oldest member's uuid, stable while the session grows. */
export const sessionKey = (members: VersionRow[]) => members[members.length - 1].uuid;

export function timelineEntries(
  versions: VersionRow[],
  opts: { showHidden: boolean; held: Set<string>; expanded: Set<string>; diskExists: boolean; diskPending?: boolean },
): Entry[] {
  const visible = (v: VersionRow) => isVisible(v, opts.showHidden, opts.held);
  const out: Entry[] = [];
  // Until the file has been read, the disk row's place is kept: the rows drawn meanwhile do
  // not move down under the pointer when it comes.
  if (opts.diskExists) out.push({ type: 'disk' });
  else if (opts.diskPending) out.push({ type: 'diskRoom' });
  for (const g of groupSessions(versions)) {
    if (g.length === 1) {
      if (visible(g[0])) out.push({ type: 'version', v: g[0], frame: false });
      continue;
    }
    if (!g.some(visible)) continue;
    const key = sessionKey(g);
    const expanded = opts.expanded.has(key);
    out.push({ type: 'session', members: g, key, expanded });
    if (expanded) for (const v of g) if (visible(v)) out.push({ type: 'version', v, frame: true });
  }
  return out;
}
