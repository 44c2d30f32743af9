import { describe, expect, it } from 'vitest';
import * as ipc from './index';

describe('facade outside the host', () => {
  it('fails every command at once without a mock, untranslated', async () => {
    await expect(ipc.listFiles(false)).rejects.toThrow('mock impl not installed(浏览器环境须先 installMock)');
    await expect(ipc.vaultStatus()).rejects.toBeInstanceOf(Error);
  });

  it('does nothing for the window and answers not maximized', async () => {
    await expect(ipc.winMinimize()).resolves.toBeUndefined();
    await expect(ipc.winIsMaximized()).resolves.toBe(false);
    expect(typeof ipc.onWinResized(() => {})).toBe('function');
    await expect(ipc.setWinTitle('x')).resolves.toBeNull();
  });

  it('calls the mock over the wire, by command name and argument object, and turns its failures into texts', async () => {
    const seen: unknown[][] = [];
    ipc.registerMock({
      invoke: async (cmd, args) => {
        seen.push([cmd, args]);
        if (cmd === 'hide_version') throw { key: null, msg: '没有 uuid 以 abc 开头的版本' };
        return null;
      },
      listen: () => () => {},
    });
    await ipc.setName('h/a.md', 'u1', null);
    await expect(ipc.hideVersion('h/a.md', 'abc')).rejects.toBe('没有 uuid 以 abc 开头的版本');
    await ipc.pickDir();
    expect(seen).toEqual([
      ['set_name', { key: 'h/a.md', uuid: 'u1', name: null }],
      ['hide_version', { key: 'h/a.md', uuid: 'abc' }],
      ['dialog_open', { directory: true, multiple: false }],
    ]);
  });
});
