// The command facade: the front-end's only link to the native side. Inside the desktop
// shell every function invokes a named command; in a plain browser the preview mock
// answers instead. Every command failure reaches the caller as one display text.
import type { UpdateProgress } from '../types';
import { HostError, hostInvoke, hostListen, inHost } from './bridge';
import type { CommandArgs, CommandName, CommandReply } from './contract/commands.gen';
import { displayTextOf } from './errorText';

export { inHost } from './bridge';
export { displayTextOf } from './errorText';

/** The preview mock as the facade reaches it: the shell's wire, imitated. */
export interface MockWire {
  /** Answers a call by command name and argument object: its result, or it throws the error value. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Listens to an event the shell would send; returns the way to stop. */
  listen(name: string, handler: (payload: unknown) => void): () => void;
}

let mock: MockWire | null = null;

/** Installs (or replaces) the preview mock; only used outside the host. */
export function registerMock(wire: MockWire): void {
  mock = wire;
}

function mockWire(): MockWire {
  if (!mock) throw new Error('mock impl not installed(浏览器环境须先 installMock)');
  return mock;
}

async function call<C extends CommandName>(cmd: C, args: CommandArgs<C>): Promise<CommandReply<C>> {
  const wire = inHost ? null : mockWire();
  try {
    const sent = args as Record<string, unknown>;
    return (await (wire ? wire.invoke(cmd, sent) : hostInvoke(cmd, sent))) as CommandReply<C>;
  } catch (e) {
    throw displayTextOf(e instanceof HostError ? e.value : e);
  }
}

export const vaultStatus = () => call('vault_status', {});
export const vaultInit = () => call('vault_init', {});
export const launchInfo = () => call('launch_info', {});
export const daemonStart = () => call('daemon_start', {});
export const daemonStop = () => call('daemon_stop', {});
export const autostartStatus = () => call('autostart_status', {});
export const autostartSet = (enabled: boolean) => call('autostart_set', { enabled });
export const appVersion = () => call('app_version', {});
export const recordIntervalGet = () => call('record_interval_get', {});
export const recordIntervalSet = (sec: number) => call('record_interval_set', { sec });
export const listFiles = (includeHidden: boolean) => call('list_files', { includeHidden });
export const listVersions = (key: string) => call('list_versions', { key });
export const versionText = (key: string, uuid: string) => call('version_text', { key, uuid });
export const diskText = (key: string) => call('disk_text', { key });
export const setName = (key: string, uuid: string, name: string | null) => call('set_name', { key, uuid, name });
export const hideVersion = (key: string, uuid: string) => call('hide_version', { key, uuid });
export const unhideVersion = (key: string, uuid: string) => call('unhide_version', { key, uuid });
export const restoreVersion = (key: string, uuid: string) => call('restore_version', { key, uuid });
export const watchList = () => call('watch_list', {});
export const watchAdd = (path: string) => call('watch_add', { path });
export const watchRemove = (path: string) => call('watch_remove', { path });
export const updateCheck = () => call('update_check', {});
export const updateRun = (url: string, sha256: string) => call('update_run', { url, sha256 });
export const updateOpenUrl = (url: string) => call('update_open_url', { url });
export const toolsManifest = () => call('tools_manifest', {});
export const readFileText = (path: string) => call('read_file_text', { path });

/** Sets the window title; outside the host there is no window, so it does nothing. */
export async function setWinTitle(title: string): Promise<null> {
  return inHost ? call('set_win_title', { title }) : null;
}

// Host operations below pass failures on as the host gives them.

const hostOp = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
  try {
    return await hostInvoke(cmd, args);
  } catch (e) {
    throw e instanceof HostError ? e.value : e;
  }
};

export const UPDATE_PROGRESS_EVENT = 'tarnwick-update-progress';
export const WINDOW_RESIZED_EVENT = 'tarnwick-window-resized';

export function onUpdateProgress(handler: (p: UpdateProgress) => void): () => void {
  if (inHost) return hostListen(UPDATE_PROGRESS_EVENT, (p) => handler(p as UpdateProgress));
  return mockWire().listen(UPDATE_PROGRESS_EVENT, (p) => handler(p as UpdateProgress));
}

async function pickPath(directory: boolean): Promise<string | null> {
  if (inHost) return (await hostOp('dialog_open', { directory, multiple: false })) as string | null;
  const wire = mockWire();
  try {
    return (await wire.invoke('dialog_open', { directory, multiple: false })) as string | null;
  } catch (e) {
    throw displayTextOf(e);
  }
}

export const pickDir = () => pickPath(true);
export const pickFile = () => pickPath(false);

export async function winMinimize(): Promise<void> {
  if (inHost) await hostOp('win_minimize');
}
export async function winToggleMaximize(): Promise<void> {
  if (inHost) await hostOp('win_toggle_maximize');
}
export async function winClose(): Promise<void> {
  if (inHost) await hostOp('win_close');
}
/** Starts moving the window with the pointer (a press on the title bar). */
export async function winStartDrag(): Promise<void> {
  if (inHost) await hostOp('win_start_drag');
}
export async function winIsMaximized(): Promise<boolean> {
  return inHost ? (await hostOp('win_is_maximized')) === true : false;
}
export function onWinResized(listener: () => void): () => void {
  return inHost ? hostListen(WINDOW_RESIZED_EVENT, () => listener()) : () => {};
}
