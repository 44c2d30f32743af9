// The two comparison slots and the right side's mode, as pure state changes.
import type { VersionRow } from '../../types';
import { DISK, sameItem, type SlotItem } from './timelineModel';

export type Mode = 'hint' | 'preview' | 'diff';
export type Side = 'left' | 'right';

export interface Slots {
  left: SlotItem | null;
  right: SlotItem | null;
  mode: Mode;
}

const other = (side: Side): Side => (side === 'left' ? 'right' : 'left');

/** A chip click: toggles the item on this side, moving it over from the other side. */
export function pick(s: Slots, side: Side, item: SlotItem): Slots {
  if (sameItem(s[side], item)) return { ...s, [side]: null, mode: s.mode === 'diff' ? 'hint' : s.mode };
  const next: Slots = { ...s };
  if (sameItem(s[other(side)], item)) next[other(side)] = null;
  next[side] = item;
  if (next[other(side)]) next.mode = 'diff';
  else if (next.mode === 'diff') next.mode = 'hint';
  return next;
}

/** A choice in a side's select: the same item as the other side swaps the two. */
export function choose(s: Slots, side: Side, item: SlotItem): Slots {
  if (sameItem(s[other(side)], item)) return { ...s, left: s.right, right: s.left };
  return { ...s, [side]: item };
}

/** The disk file vanished: slots drop it, and a comparison falls back to the hint. */
export function dropDisk(s: Slots): Slots {
  const hadDisk = sameItem(s.left, DISK) || sameItem(s.right, DISK);
  if (!hadDisk) return s;
  return {
    left: sameItem(s.left, DISK) ? null : s.left,
    right: sameItem(s.right, DISK) ? null : s.right,
    mode: s.mode === 'diff' ? 'hint' : s.mode,
  };
}

/**
 * The left side of "Recent changes": the newest version visible by the switch alone, or
 * the one before it when the newest already equals the disk file.
 */
export function recentLeft(versions: VersionRow[], showHidden: boolean, newestEqualsDisk: boolean | null): VersionRow | null {
  const candidates = versions.filter((v) => showHidden || !v.hidden);
  return candidates[newestEqualsDisk === true ? 1 : 0] ?? null;
}
