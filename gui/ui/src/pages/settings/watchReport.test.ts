import { afterAll, describe, expect, it } from 'vitest';
import { setLangPref } from '../../i18n';
import { watchReportText } from './watchReport';

afterAll(() => setLangPref('system'));
const report = (added: boolean, registered: number, recorded: number, errors: number) => ({
  added,
  registered,
  recorded,
  unchanged: registered - recorded - errors,
  errors,
});

describe('watchReportText', () => {
  it.each([
    [report(true, 12, 11, 1), 'Now watching /d: registered 12 files, first version saved for 11. 1 failed; the next scan retries automatically.'],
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
