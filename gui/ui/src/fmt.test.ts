import { afterAll, describe, expect, it } from 'vitest';
import { absTime, keyFolder, relTime, srcLabel } from './fmt';
import { setLangPref } from './i18n';

// A zone with clock changes, set before the tables below compute their times.
process.env.TZ = 'Europe/Berlin';
afterAll(() => setLangPref('system'));

const local = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) =>
  new Date(y, mo - 1, d, h, mi, s).getTime();
const secs = (ms: number) => Math.floor(ms / 1000);

describe('relTime', () => {
  const now = local(2024, 3, 7, 10, 0);
  it.each([
    ['30 s ago', secs(now) - 30, '刚刚', 'just now'],
    ['in the future', secs(now) + 500, '刚刚', 'just now'],
    ['59 min 59 s ago', secs(now) - 3599, '59 分钟前', '59 min ago'],
    ['09:00 today', secs(local(2024, 3, 7, 9, 0)), '09:00', '09:00'],
    ['23:30 yesterday', secs(local(2024, 3, 6, 23, 30)), '昨天 23:30', 'yesterday 23:30'],
    ['00:00 yesterday', secs(local(2024, 3, 6, 0, 0)), '昨天 00:00', 'yesterday 00:00'],
    ['5 March', secs(local(2024, 3, 5, 12, 0)), '3月5日', 'Mar 5'],
    ['last year', secs(local(2023, 12, 31, 12, 0)), '2023年12月31日', 'Dec 31, 2023'],
  ])('%s', (_, epoch, zh, en) => {
    setLangPref('zh-CN');
    expect(relTime(epoch, now)).toBe(zh);
    setLangPref('en');
    expect(relTime(epoch, now)).toBe(en);
  });

  it('takes yesterday as the calendar day after clocks went forward (23-hour day)', () => {
    setLangPref('en');
    const after = local(2024, 4, 1, 10, 0);
    expect(relTime(secs(local(2024, 3, 31, 0, 30)), after)).toBe('yesterday 00:30');
    expect(relTime(secs(local(2024, 3, 30, 23, 30)), after)).toBe('Mar 30');
  });

  it('takes yesterday as the calendar day after clocks went back (25-hour day)', () => {
    setLangPref('en');
    const after = local(2024, 10, 28, 10, 0);
    expect(relTime(secs(local(2024, 10, 27, 0, 30)), after)).toBe('yesterday 00:30');
    expect(relTime(secs(local(2024, 10, 26, 23, 30)), after)).toBe('Oct 26');
  });
});

describe('absTime', () => {
  it('pads month, day, hours and minutes', () => {
    expect(absTime(secs(local(2024, 3, 7, 9, 5)))).toBe('2024-03-07 09:05');
  });
});

describe('srcLabel', () => {
  it.each([
    ['ombrel-restore', '恢复产生', 'Created by restore'],
    ['vantrel-pre-save', '保存前存证', 'Pre-save snapshot'],
    ['manual', '手动保存', 'Manual save'],
    ['import', 'import', 'import'],
    ['', '', ''],
    ['a-B', 'a-B', 'a-B'],
  ])('%j', (src, zh, en) => {
    setLangPref('zh-CN');
    expect(srcLabel(src)).toBe(zh);
    setLangPref('en');
    expect(srcLabel(src)).toBe(en);
  });
});

describe('keyFolder', () => {
  it.each([
    ['home/u/notes/a.md', '/home/u/notes/'],
    ['home/a.md', '/home/'],
    ['a.md', ''],
  ])('%s gives %j', (key, want) => {
    expect(keyFolder(key)).toBe(want);
  });
});
