// The home view's search: a plain substring test on the name and the document's path as
// the list shows it ("/" and the key), lower-cased, so a folder pasted as shown is found.
import { keyPath } from '../../fmt';
import type { FileRow } from '../../types';

export interface Searchable {
  row: FileRow;
  name: string;
  path: string;
}

/** Lower-cases every name and path once per list, not once per keystroke. */
export function searchable(rows: FileRow[]): Searchable[] {
  return rows.map((row) => ({ row, name: row.name.toLowerCase(), path: keyPath(row.key).toLowerCase() }));
}

export function filterFiles(list: Searchable[], search: string): FileRow[] {
  const q = search.trim().toLowerCase();
  if (q === '') return list.map((s) => s.row);
  const out: FileRow[] = [];
  for (const s of list) if (s.name.includes(q) || s.path.includes(q)) out.push(s.row);
  return out;
}
