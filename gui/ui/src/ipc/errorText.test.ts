import { afterEach, describe, expect, it } from 'vitest';
import { setLangPref } from '../i18n';
import { displayTextOf } from './errorText';

afterEach(() => setLangPref('system'));

describe('displayTextOf', () => {
  it.each([
    ['zh-CN', { key: 'err.updateBusy', msg: '升级已在进行中' }, '升级已在进行中'],
    ['en', { key: 'err.updateBusy', msg: '升级已在进行中' }, 'An upgrade is already in progress'],
    ['zh-CN', { key: 'err.compareArgs', msg: '须为两个文件' }, '启动参数有误:须为两个文件'],
    ['en', { key: 'err.compareArgs', msg: '须为两个文件' }, 'Invalid launch arguments: 须为两个文件'],
    ['en', { key: 'err.compareArgs', msg: 'x $& {msg} $1' }, 'Invalid launch arguments: x $& {msg} $1'],
    ['en', { key: null, msg: 'vault 不存在(/x),请先 tarnwick init' }, 'vault 不存在(/x),请先 tarnwick init'],
    ['en', { key: 'err.nosuch', msg: '原文' }, '原文'],
    ['en', { key: '', msg: '原文' }, '原文'],
    ['en', 'invalid args `key` for command `list_versions`: x', 'invalid args `key` for command `list_versions`: x'],
    ['en', new Error('boom'), 'boom'],
  ])('%s %j', (lang, value, want) => {
    setLangPref(lang as 'en' | 'zh-CN');
    expect(displayTextOf(value)).toBe(want);
  });

  it('fills the program path, argument and reason of a failed start from the message', () => {
    setLangPref('en');
    const msg = '执行 /opt/my tools/tarnwick start 失败: No such file or directory (os error 2)';
    expect(displayTextOf({ key: 'err.cliExec', msg })).toBe(
      'Failed to run /opt/my tools/tarnwick start: No such file or directory (os error 2)',
    );
  });

  it('fills the path and reason of an unlocatable history from the message', () => {
    setLangPref('en');
    const msg = '无法定位 /a b/c.md 的历史: 无法映射路径:/a b/c.md';
    expect(displayTextOf({ key: 'err.locateHistory', msg })).toBe(
      'Could not locate the history of /a b/c.md: 无法映射路径:/a b/c.md',
    );
  });

  it.each(['err.cliExec', 'err.locateHistory'])('shows the message itself when %s has another form', (key) => {
    setLangPref('en');
    expect(displayTextOf({ key, msg: 'something else' })).toBe('something else');
  });
});
