import { afterAll, describe, expect, it } from 'vitest';
import { setLangPref } from '../../i18n';
import type { RecordFailure } from '../../types';
import { watchReportMessage, watchReportText } from './watchReport';

afterAll(() => setLangPref('system'));
const report = (added: boolean, registered: number, recorded: number, errors: number, failures: RecordFailure[] = []) => ({
  added,
  registered,
  recorded,
  unchanged: registered - recorded - errors,
  errors,
  failures,
});

const refused: RecordFailure = { path: '/d/a\\b.md', reason: '无法映射路径:/d/a\\b.md' };

describe('watchReportText', () => {
  it.each([
    [report(true, 12, 11, 1, [refused]), 'Now watching /d: registered 12 files, first version saved for 11. 1 could not be recorded:'],
    [report(true, 0, 0, 0), 'Now watching /d: no recordable text files (md/txt/log/csv/json…) in it yet.'],
    [report(false, 0, 0, 0), 'Already in the watch list /d: rescan registered 0 files.'],
    [report(false, 3, 3, 0), 'Already in the watch list /d: rescan registered 3 files.'],
  ])('%j', (r, want) => {
    setLangPref('en');
    expect(watchReportText('/d', r)).toBe(want);
  });

  it('keeps a folder name holding placeholders or $ patterns as written', () => {
    setLangPref('zh-CN');
    expect(watchReportText('/a/{reg}$&', report(true, 0, 0, 0))).toBe(
      '已守望 /a/{reg}$&:目录里还没有可记录的纯文本(md/txt/log/csv/json 等)。',
    );
  });
});

describe('watchReportMessage', () => {
  const emoji: RecordFailure = { path: '/d/{reason} 🎉.md', reason: 'fossil add 失败: $& illegal' };

  it.each([
    ['zh-CN', '已守望 /d:新登记 3 个文件,首版入库 1 个。 有 2 个未能记录:', ['/d/a\\b.md:无法映射路径:/d/a\\b.md', '/d/{reason} 🎉.md:fossil add 失败: $& illegal']],
    ['en', 'Now watching /d: registered 3 files, first version saved for 1. 2 could not be recorded:', ['/d/a\\b.md: 无法映射路径:/d/a\\b.md', '/d/{reason} 🎉.md: fossil add 失败: $& illegal']],
  ] as const)('names every failed file with its reason and promises no retry (%s)', (lang, text, failures) => {
    setLangPref(lang);
    const m = watchReportMessage('/d', report(true, 3, 1, 2, [refused, emoji]));
    expect(m).toEqual({ text, failures });
    expect(m.text).not.toMatch(/retr|重试/);
  });

  it('lists nothing when every file was recorded', () => {
    setLangPref('en');
    expect(watchReportMessage('/d', report(true, 2, 2, 0)).failures).toEqual([]);
  });
});
