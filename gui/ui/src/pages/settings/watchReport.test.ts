import { afterAll, describe, expect, it } from 'vitest';
import { setLangPref } from '../../i18n';
import type { RecordFailure } from '../../types';
import { watchReportMessage, watchReportText } from './watchReport';

afterAll(() => setLangPref('system'));
const report = (
  added: boolean,
  registered: number,
  recorded: number,
  failures: RecordFailure[] = [],
  refused: RecordFailure[] = [],
) => ({
  added,
  registered,
  recorded,
  unchanged: registered - recorded - failures.length,
  errors: failures.length,
  failures,
  refused,
});

const locked: RecordFailure = { path: '/d/x.md', reason: 'fossil commit 失败: database is locked' };
const refused: RecordFailure = { path: '/d/a\\b.md', reason: '无法映射路径:/d/a\\b.md' };

describe('watchReportText', () => {
  it.each([
    [
      report(true, 12, 11, [locked]),
      'Now watching /d: registered 12 files, first version saved for 11. 1 failed; the next scan retries automatically.',
    ],
    [
      report(true, 1, 1, [], [refused]),
      'Now watching /d: registered 1 files, first version saved for 1. Names that can never be recorded (not retried): 1.',
    ],
    [report(true, 0, 0), 'Now watching /d: no recordable text files (md/txt/log/csv/json…) in it yet.'],
    [report(false, 0, 0), 'Already in the watch list /d: rescan registered 0 files.'],
    [report(false, 3, 3), 'Already in the watch list /d: rescan registered 3 files.'],
  ])('%j', (r, want) => {
    setLangPref('en');
    expect(watchReportText('/d', r)).toBe(want);
  });

  it('keeps a folder name holding placeholders or $ patterns as written', () => {
    setLangPref('zh-CN');
    expect(watchReportText('/a/{reg}$&', report(true, 0, 0))).toBe(
      '已守望 /a/{reg}$&:目录里还没有可记录的纯文本(md/txt/log/csv/json 等)。',
    );
  });
});

describe('watchReportMessage', () => {
  const emoji: RecordFailure = { path: '/d/{reason} 🎉.md', reason: 'fossil add 失败: $& illegal' };

  it.each([
    [
      'zh-CN',
      '已守望 /d:新登记 3 个文件,首版入库 1 个。 有 2 个失败,下轮扫描自动重试。 有 1 个文件名无法记录,不会重试。',
      ['/d/x.md:fossil commit 失败: database is locked', '/d/{reason} 🎉.md:fossil add 失败: $& illegal', '/d/a\\b.md:无法映射路径:/d/a\\b.md'],
    ],
    [
      'en',
      'Now watching /d: registered 3 files, first version saved for 1. 2 failed; the next scan retries automatically. Names that can never be recorded (not retried): 1.',
      ['/d/x.md: fossil commit 失败: database is locked', '/d/{reason} 🎉.md: fossil add 失败: $& illegal', '/d/a\\b.md: 无法映射路径:/d/a\\b.md'],
    ],
  ] as const)('names the failed files, then the names that can never be recorded (%s)', (lang, text, failures) => {
    setLangPref(lang);
    expect(watchReportMessage('/d', report(true, 3, 1, [locked, emoji], [refused]))).toEqual({ text, failures });
  });

  it('lists nothing when every file was recorded', () => {
    setLangPref('en');
    expect(watchReportMessage('/d', report(true, 2, 2)).failures).toEqual([]);
  });
});
