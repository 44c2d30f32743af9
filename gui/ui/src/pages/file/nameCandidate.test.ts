import { describe, expect, it } from 'vitest';
import { nameCandidate } from './NameDialog';

describe('nameCandidate', () => {
  it.each([
    ['定'.repeat(60), null, true, true],
    ['定'.repeat(61), null, false, true],
    ['😀'.repeat(60), null, true, true],
    ['😀'.repeat(61), null, false, true],
    ['a|b', null, false, true],
    ['  final\n', 'final', true, false],
    ['\u3000 ', 'old', true, true],
    ['', null, true, false],
  ])('%j (current %j): valid %s, changed %s', (input, current, valid, changed) => {
    const c = nameCandidate(input, current);
    expect([c.valid, c.changed]).toEqual([valid, changed]);
  });

  it('trims white space and line breaks at both ends', () => {
    expect(nameCandidate('\n 定稿 \u3000', null).candidate).toBe('定稿');
  });
});
