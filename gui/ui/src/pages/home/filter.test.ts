import { describe, expect, it } from 'vitest';
import type { FileRow } from '../../types';
import { filterFiles, searchable } from './filter';

const row = (key: string): FileRow => ({ key, name: key.slice(key.lastIndexOf('/') + 1), lastEpoch: 0, versions: 1, deleted: false });
const files = searchable([row('home/u/notes/a.md'), row('home/u/b.txt'), row('c.md')]);
const keys = (q: string) => filterFiles(files, q).map((r) => r.key);

describe('filterFiles', () => {
  it.each([
    ['notes', ['home/u/notes/a.md']],
    ['notes\\a', []],
    ['notes/a', ['home/u/notes/a.md']],
    // The folder and the path as the list shows them.
    ['/home/u/notes/', ['home/u/notes/a.md']],
    ['/HOME/U/', ['home/u/notes/a.md', 'home/u/b.txt']],
    ['/home/u/b.txt', ['home/u/b.txt']],
    ['/c.md', ['c.md']],
    ['home/u/', ['home/u/notes/a.md', 'home/u/b.txt']],
    ['//home', []],
    ['A.MD', ['home/u/notes/a.md']],
    ['   ', ['home/u/notes/a.md', 'home/u/b.txt', 'c.md']],
    ['  b.TXT ', ['home/u/b.txt']],
    ['.md', ['home/u/notes/a.md', 'c.md']],
    ['*', []],
  ])('%j', (q, want) => {
    expect(keys(q)).toEqual(want);
  });
});
