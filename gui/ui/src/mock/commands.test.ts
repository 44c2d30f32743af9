import { describe, expect, it } from 'vitest';
import contractFile from '../../../contract/commands.json';
import { mismatch } from '../ipc/contract/shape';
import type { Contract } from '../ipc/contract/spec';
import type { UpdateProgress } from '../types';
import { mockInvoke } from './commands';
import { seedFs } from './fs';
import { seedVault } from './seed';

const contract = contractFile as unknown as Contract;

function wire() {
  const vault = seedVault(Date.UTC(2024, 2, 7, 10));
  const progress: UpdateProgress[] = [];
  const picks: boolean[] = [];
  const ctx = { vault, save: () => {}, fs: seedFs(), watchErrors: 1, watchRefused: [{ path: '/x/a\\b.md', reason: 'refused' }] };
  const invoke = mockInvoke(ctx, {
    pick: (directory) => (picks.push(directory), directory ? '/mock/left' : null),
    openUrl: () => {},
    emitProgress: (p) => progress.push(p),
  });
  return { vault, invoke, progress, picks };
}

describe('mock wire', () => {
  it('answers every command of the contract in the shape of its reply', async () => {
    const { vault, invoke, progress } = wire();
    const named = vault.files.find((f) => f.versions.some((v) => v.name !== null))!;
    const version = { key: named.key, uuid: named.versions[0].uuid };
    const calls: [string, Record<string, unknown>][] = [
      ['vault_status', {}],
      ['vault_init', {}],
      ['launch_info', {}],
      ['set_win_title', { title: 't' }],
      ['daemon_start', {}],
      ['daemon_stop', {}],
      ['autostart_set', { enabled: true }],
      ['autostart_status', {}],
      ['app_version', {}],
      ['record_interval_set', { sec: 240 }],
      ['record_interval_get', {}],
      ['watch_add', { path: '/home/you/x' }],
      ['watch_list', {}],
      ['watch_remove', { path: '/home/you/x' }],
      ['list_files', { includeHidden: true }],
      ['list_versions', { key: named.key }],
      ['version_text', version],
      ['disk_text', { key: named.key }],
      ['read_file_text', { path: '/mock/left/readme.md' }],
      ['set_name', { ...version, name: '初稿' }],
      ['set_name', version],
      ['hide_version', version],
      ['unhide_version', version],
      ['restore_version', version],
      ['update_check', {}],
      ['update_run', { url: 'https://x/y.exe', sha256: 'ab'.repeat(32) }],
      ['update_open_url', { url: 'https://example.com/' }],
      ['tools_manifest', {}],
    ];
    for (const [cmd, args] of calls) {
      const reply = await invoke(cmd, args);
      expect(mismatch(contract, reply, contract.commands[cmd].reply), cmd).toBeNull();
    }
    expect(new Set(calls.map(([cmd]) => cmd))).toEqual(new Set(Object.keys(contract.commands)));
    expect(progress.map((p) => p.phase).slice(-2)).toEqual(['verify', 'install']);
  });

  it('opens the dialog for a folder or a file and refuses any other name with the shell text', async () => {
    const { invoke, picks } = wire();
    expect(await invoke('dialog_open', { directory: true, multiple: false })).toBe('/mock/left');
    expect(await invoke('dialog_open', { directory: false, multiple: false })).toBeNull();
    expect(picks).toEqual([true, false]);
    await expect(invoke('list_filez', {})).rejects.toBe('Command list_filez not found');
  });
});
