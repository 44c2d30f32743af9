// The home view's search: a plain substring test on the name and the key, lower-cased.
import type { FileRow } from '../../types';

export interface Searchable {
  row: FileRow;
  name: string;
  key: string;
}

/** Lower-cases every name and key once per list, not once per keystroke. */
export function searchable(rows: FileRow[]): Searchable[] {
  return rows.map((row) => ({ row, name: row.name.toLowerCase(), key: row.key.toLowerCase() }));
}

export function filterFiles(list: Searchable[], search: string): FileRow[] {
  const q = search.trim().toLowerCase();
  if (q === '') return list.map((s) => s.row);
  const out: FileRow[] = [];
  for (const s of list) if (s.name.includes(q) || s.key.includes(q)) out.push(s.row);
  return out;
}
