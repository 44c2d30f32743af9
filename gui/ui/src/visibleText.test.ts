import { describe, expect, it } from 'vitest';
import { visibleText } from './visibleText';

describe('visibleText', () => {
  it.each([
    ['a plain name', 'notes.md', 'notes.md'],
    ['right-to-left override', 'invoice\u202Egpj.md', 'invoice\\xe2\\x80\\xaegpj.md'],
    ['left-to-right embedding', '\u202Aa', '\\xe2\\x80\\xaaa'],
    ['right-to-left embedding', '\u202Ba', '\\xe2\\x80\\xaba'],
    ['pop directional formatting', 'a\u202C', 'a\\xe2\\x80\\xac'],
    ['left-to-right override', '\u202Da', '\\xe2\\x80\\xada'],
    ['left-to-right isolate', '\u2066a', '\\xe2\\x81\\xa6a'],
    ['right-to-left isolate', '\u2067a', '\\xe2\\x81\\xa7a'],
    ['first strong isolate', '\u2068a', '\\xe2\\x81\\xa8a'],
    ['pop directional isolate', 'a\u2069', 'a\\xe2\\x81\\xa9'],
    ['every control of a path', '/home/\u2067x\u2069/\u202Ed.md', '/home/\\xe2\\x81\\xa7x\\xe2\\x81\\xa9/\\xe2\\x80\\xaed.md'],
    // Neighbours of the ranges and ordinary text stay as they are.
    ['marks and neighbours', '\u200E\u200F\u2029\u202F\u2065\u206A', '\u200E\u200F\u2029\u202F\u2065\u206A'],
    ['right-to-left letters', 'מסמך.md', 'מסמך.md'],
    ['Chinese, emoji, tab, backslash', '周报 😀\tC:\\x.md', '周报 😀\tC:\\x.md'],
    ['empty', '', ''],
  ])('%s', (_, text, shown) => {
    expect(visibleText(text)).toBe(shown);
  });
});
