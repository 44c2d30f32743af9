// The mock's side of the wire: every desktop command by name, answering its argument
// object with the reply the command contract gives it, and the file dialog.
import type { CommandArgs, CommandName, CommandReply } from '../ipc/contract/commands.gen';
import type { LaunchInfo, MenuNode, RecordFailure, UpdateProgress } from '../types';
import { fileEntry, type MockFs } from './fs';
import { LAUNCH_KEY, TOOLS_KEY, type MockVault } from './model';
import { readStored } from './storage';
import { BUILTIN_MENU } from './tools';
import { simulateUpgrade, updateInfoFor } from './update';
import * as vc from './vaultCommands';

export interface CommandCtx {
  vault: MockVault;
  save(): void;
  fs: MockFs;
  /** Reported by the next watch folder added, then cleared: failed recordings, names never recordable. */
  watchErrors: number;
  watchRefused: RecordFailure[];
}

/** What the mock asks of the page it runs in. */
export interface MockHost {
  /** The next picked path: `directory` a folder, else a file; null when none is chosen. */
  pick(directory: boolean): string | null;
  openUrl(url: string): void;
  emitProgress(p: UpdateProgress): void;
}

type Handlers = { [C in CommandName]: (args: CommandArgs<C>) => Promise<CommandReply<C>> };

const delay = <T>(work: () => T): Promise<T> =>
  new Promise((resolve, reject) =>
    setTimeout(() => {
      try {
        resolve(work());
      } catch (e) {
        reject(e);
      }
    }, 20),
  );

/** The failed recordings the next watch folder added reports, once. */
function takeWatchErrors(ctx: CommandCtx): number {
  const n = ctx.watchErrors;
  ctx.watchErrors = 0;
  return n;
}

function handlers(ctx: CommandCtx, host: MockHost): Handlers {
  const { vault, fs } = ctx;
  const set = (change: () => void) => () => {
    change();
    ctx.save();
    return null;
  };
  return {
    vault_status: () =>
      delay(() => {
        const on = vault.initialized;
        return {
          initialized: on,
          homePath: on ? '/home/you/.tarnwick' : null,
          daemonPid: on && vault.daemonRunning ? 4321 : null,
          daemonRunning: on && vault.daemonRunning,
        };
      }),
    vault_init: () => delay(set(() => (vault.initialized = true))),
    launch_info: () =>
      delay(() => {
        const s = readStored<Partial<LaunchInfo>>(LAUNCH_KEY) ?? {};
        return { file: s.file ?? null, app: s.app ?? null, theme: s.theme ?? null, compare: s.compare ?? null };
      }),
    set_win_title: () => delay(() => null),
    daemon_start: () => delay(() => vc.daemonStart(ctx)),
    daemon_stop: () => delay(set(() => (vault.daemonRunning = false))),
    autostart_status: () => delay(() => vault.autostartEnabled),
    autostart_set: ({ enabled }) => delay(set(() => (vault.autostartEnabled = enabled))),
    app_version: () => delay(() => '1.0.1'),
    record_interval_get: () => delay(() => vault.recordIntervalSec),
    record_interval_set: ({ sec }) => delay(set(() => (vault.recordIntervalSec = sec))),
    list_files: ({ includeHidden }) => delay(() => vc.listFiles(ctx, includeHidden)),
    list_versions: ({ key }) => delay(() => vc.listVersions(ctx, key)),
    version_text: ({ key, uuid }) => delay(() => vc.versionText(ctx, key, uuid)),
    disk_text: ({ key }) => delay(() => vc.diskText(ctx, key)),
    set_name: ({ key, uuid, name }) => delay(() => vc.setName(ctx, key, uuid, name ?? null)),
    hide_version: ({ key, uuid }) => delay(() => vc.setHidden(ctx, key, uuid, true)),
    unhide_version: ({ key, uuid }) => delay(() => vc.setHidden(ctx, key, uuid, false)),
    restore_version: ({ key, uuid }) => delay(() => vc.restoreVersion(ctx, key, uuid)),
    watch_list: () => delay(() => [...vault.watchDirs]),
    watch_add: ({ path }) => delay(() => vc.watchAdd(ctx, path, takeWatchErrors(ctx), ctx.watchRefused.splice(0))),
    watch_remove: ({ path }) => delay(() => vc.watchRemove(ctx, path)),
    update_check: () => delay(() => updateInfoFor(vault.updateStatus)),
    update_run: () => simulateUpgrade((p) => host.emitProgress(p)),
    update_open_url: async ({ url }) => {
      host.openUrl(url);
      return null;
    },
    tools_manifest: () =>
      delay(() => ({ source: 'remote', menu: readStored<MenuNode[]>(TOOLS_KEY) ?? BUILTIN_MENU })),
    read_file_text: ({ path }) =>
      delay(() => {
        const e = fileEntry(fs, path);
        if (!e) throw `读取失败 ${path}: mock file not found`;
        return e.content;
      }),
  };
}

/** Answers a call as the shell does: a command, the file dialog, or the shell's text for any other name. */
export function mockInvoke(ctx: CommandCtx, host: MockHost): (cmd: string, args: Record<string, unknown>) => Promise<unknown> {
  const table = handlers(ctx, host);
  return (cmd, args) => {
    if (cmd === 'dialog_open') return delay(() => host.pick(args.directory === true));
    if (!Object.hasOwn(table, cmd)) return Promise.reject(`Command ${cmd} not found`);
    return (table[cmd as CommandName] as (a: Record<string, unknown>) => Promise<unknown>)(args);
  };
}
