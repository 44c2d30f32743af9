import { describe, expect, it } from 'vitest';
import { withAlpha } from './overviewMark';

describe('withAlpha', () => {
  it.each([
    ['#4ec9b0', '#4ec9b0b3'],
    ['#C2413A', '#c2413ab3'],
    ['#fff', '#ffffffb3'],
  ])('%s at 70%% is %s', (hex, want) => {
    expect(withAlpha(hex, 0.7)).toBe(want);
  });

  it('refuses what is not a palette colour', () => {
    expect(() => withAlpha('rgb(1, 2, 3)', 0.7)).toThrow('not a palette colour: rgb(1, 2, 3)');
  });
});
