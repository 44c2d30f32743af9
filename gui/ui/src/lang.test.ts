import { describe, expect, it } from 'vitest';
import { languageOf } from './lang';

describe('languageOf', () => {
  it.each([
    ['/home/u/a.md', 'markdown'],
    ['C:\\notes\\NOTES.MD', 'markdown'],
    ['/x/README', 'plaintext'],
    ['/x/.md', 'markdown'],
    ['/x/b.txt', 'plaintext'],
    ['/x/config.toml', 'ini'],
    ['/x/a.tar.gz', 'plaintext'],
    ['/x/a.json', 'json'],
    ['/x/a.constructor', 'plaintext'],
    ['/x.d/file', 'plaintext'],
    ['', 'plaintext'],
  ])('%s → %s', (path, lang) => {
    expect(languageOf(path)).toBe(lang);
  });
});
