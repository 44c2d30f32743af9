import { afterEach, describe, expect, it } from 'vitest';
import { en } from './en';
import { setLangPref, systemLangOf, t, tCount, tryT, type MessageKey } from './index';
import { fill, lookup } from './lookup';
import { zhCN } from './zh-CN';

const keysOf = (table: object) =>
  Object.entries(table).flatMap(([g, grp]) => Object.keys(grp as object).map((k) => `${g}.${k}`));

afterEach(() => setLangPref('system'));

describe('message tables', () => {
  it('hold the same 205 keys in 14 groups, in the same order', () => {
    expect(Object.keys(zhCN)).toHaveLength(14);
    expect(keysOf(zhCN)).toHaveLength(205);
    expect(keysOf(en)).toEqual(keysOf(zhCN));
  });

  it('name both languages in their own language in either table', () => {
    expect([zhCN.settings.langZh, zhCN.settings.langEn]).toEqual(['中文', 'English']);
    expect([en.settings.langZh, en.settings.langEn]).toEqual(['中文', 'English']);
  });

  it('avoid the version-control words', () => {
    for (const table of [zhCN, en]) {
      for (const k of keysOf(table)) {
        expect(lookup(table, k)!.toLowerCase()).not.toMatch(/\b(commit|tag|checkout|revert)\b/);
      }
    }
  });
});

describe('lookup and fill', () => {
  it.each([
    ['home.nosuchkey', 'home.nosuchkey'],
    ['home', 'home'],
    ['home.searchPlaceholder.x', 'home.searchPlaceholder.x'],
    ['__proto__.x', '__proto__.x'],
  ])('t(%s) falls back to the key', (key, want) => {
    expect(t(key as MessageKey)).toBe(want);
    expect(tryT(key)).toBeUndefined();
  });

  it('fills params in both languages and leaves unknown placeholders', () => {
    setLangPref('zh-CN');
    expect(t('common.daemonRunning', { pid: 42 })).toBe('运行中 (pid 42)');
    expect(t('common.daemonRunning')).toBe('运行中 (pid {pid})');
    setLangPref('en');
    expect(t('common.daemonRunning', { pid: 42 })).toBe('Running (pid 42)');
    expect(t('common.daemonRunning', { other: 1 })).toBe('Running (pid {pid})');
  });

  it.each([
    ['{seq}', 'v{seq} named “{seq}”'],
    ['$&', 'v{seq} named “$&”'],
    ["$'$`$1", "v{seq} named “$'$`$1”"],
  ])('never re-expands a filled value: %s', (name, want) => {
    expect(fill('v{seq} named “{name}”', { name })).toBe(want);
  });

  it('does not take inherited members as params', () => {
    expect(fill('{toString}', {})).toBe('{toString}');
  });
});

describe('counts', () => {
  it.each([
    [0, '0 versions', '0 versions total', '0 个版本', '共 0 个版本'],
    [1, '1 version', '1 version total', '1 个版本', '共 1 个版本'],
    [2, '2 versions', '2 versions total', '2 个版本', '共 2 个版本'],
    [21, '21 versions', '21 versions total', '21 个版本', '共 21 个版本'],
  ])('%i in both places and both languages', (n, en, enTotal, zh, zhTotal) => {
    setLangPref('en');
    expect(tCount(n, 'home.versionsCountOne', 'home.versionsCount')).toBe(en);
    expect(tCount(n, 'file.statsCountOne', 'file.statsCount')).toBe(enTotal);
    setLangPref('zh-CN');
    expect(tCount(n, 'home.versionsCountOne', 'home.versionsCount')).toBe(zh);
    expect(tCount(n, 'file.statsCountOne', 'file.statsCount')).toBe(zhTotal);
  });
});

describe('system language', () => {
  it.each([
    [['zh-TW'], 'zh-CN'],
    [['ZH'], 'zh-CN'],
    [['en-US', 'zh-CN'], 'en'],
    [['ja'], 'en'],
    [[], 'en'],
  ])('%j gives %s', (list, want) => {
    expect(systemLangOf(list, 'en')).toBe(want);
  });

  it('uses the single language setting when the list is empty', () => {
    expect(systemLangOf([], 'zh-HK')).toBe('zh-CN');
  });
});
