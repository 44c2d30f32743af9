import { afterAll, describe, expect, it } from 'vitest';
import { setLangPref } from '../../i18n';
import type { RecordFailure } from '../../types';
import { watchReportMessage, watchReportText } from './watchReport';

afterAll(() => setLangPref('system'));
const report = (added: boolean, registered: number, recorded: number, errors = 0, refused: RecordFailure[] = []) => ({
  added,
  registered,
  recorded,
  unchanged: registered - recorded - errors,
  errors,
  refused,
});

const refused: RecordFailure = { path: '/d/a\\b.md', reason: '无法映射路径:/d/a\\b.md' };

describe('watchReportText', () => {
  it.each([
    [
      report(true, 12, 11, 1),
      'Now watching /d: registered 12 files, first version saved for 11. 1 failed; the next scan retries automatically.',
    ],
    [
      report(true, 1, 1, 0, [refused]),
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
  const emoji: RecordFailure = { path: '/d/{reason} 🎉\\.md', reason: '无法映射路径: $& illegal' };

  it.each([
    [
      'zh-CN',
      '已守望 /d:新登记 3 个文件,首版入库 1 个。 有 2 个失败,下轮扫描自动重试。 有 2 个文件名无法记录,不会重试。',
      ['/d/a\\b.md:无法映射路径:/d/a\\b.md', '/d/{reason} 🎉\\.md:无法映射路径: $& illegal'],
    ],
    [
      'en',
      'Now watching /d: registered 3 files, first version saved for 1. 2 failed; the next scan retries automatically. Names that can never be recorded (not retried): 2.',
      ['/d/a\\b.md: 无法映射路径:/d/a\\b.md', '/d/{reason} 🎉\\.md: 无法映射路径: $& illegal'],
    ],
  ] as const)('counts the failed files and names each name that can never be recorded (%s)', (lang, text, refusedLines) => {
    setLangPref(lang);
    expect(watchReportMessage('/d', report(true, 3, 1, 2, [refused, emoji]))).toEqual({ text, refused: refusedLines });
  });

  it('lists nothing when no name was refused, failed recordings included', () => {
    setLangPref('en');
    expect(watchReportMessage('/d', report(true, 2, 1, 1)).refused).toEqual([]);
  });
});
