// The command facade: the front-end's only link to the native side. Inside the desktop
// shell every function invokes a named command; in a plain browser the preview mock
// answers instead. Every command failure reaches the caller as one display text.
import type {
  FileRow,
  LaunchInfo,
  ToolsReply,
  UpdateInfo,
  UpdateProgress,
  VaultStatus,
  VersionRow,
  WatchAddReport,
} from '../types';
import { HostError, hostInvoke, hostListen, inHost } from './bridge';
import { displayTextOf } from './errorText';

export { inHost } from './bridge';
export { displayTextOf } from './errorText';

/** What the preview mock offers: one method per facade call, arguments positional. */
export interface MockImpl {
  vaultStatus(): Promise<VaultStatus>;
  vaultInit(): Promise<null>;
  launchInfo(): Promise<LaunchInfo>;
  daemonStart(): Promise<null>;
  daemonStop(): Promise<null>;
  autostartStatus(): Promise<boolean>;
  autostartSet(enabled: boolean): Promise<null>;
  appVersion(): Promise<string>;
  recordIntervalGet(): Promise<number>;
  recordIntervalSet(sec: number): Promise<null>;
  listFiles(includeHidden: boolean): Promise<FileRow[]>;
  listVersions(key: string): Promise<VersionRow[]>;
  versionText(key: string, uuid: string): Promise<string>;
  diskText(key: string): Promise<string | null>;
  setName(key: string, uuid: string, name: string | null): Promise<number>;
  hideVersion(key: string, uuid: string): Promise<number>;
  unhideVersion(key: string, uuid: string): Promise<number>;
  restoreVersion(key: string, uuid: string): Promise<null>;
  watchList(): Promise<string[]>;
  watchAdd(path: string): Promise<WatchAddReport>;
  watchRemove(path: string): Promise<boolean>;
  updateCheck(): Promise<UpdateInfo>;
  updateRun(url: string, sha256: string): Promise<null>;
  updateOpenUrl(url: string): Promise<null>;
  toolsManifest(): Promise<ToolsReply>;
  readFileText(path: string): Promise<string>;
  onUpdateProgressMock(handler: (p: UpdateProgress) => void): () => void;
  pickDir(): Promise<string | null>;
  pickFile(): Promise<string | null>;
}

type CommandName = Exclude<keyof MockImpl, 'onUpdateProgressMock' | 'pickDir' | 'pickFile'>;

let mock: MockImpl | null = null;

/** Installs (or replaces) the preview mock; only used outside the host. */
export function registerMock(impl: MockImpl): void {
  mock = impl;
}

function mockImpl(): MockImpl {
  if (!mock) throw new Error('mock impl not installed(浏览器环境须先 installMock)');
  return mock;
}

async function call<R>(
  fn: CommandName,
  cmd: string,
  args: Record<string, unknown>,
  positional: unknown[],
): Promise<R> {
  if (inHost) {
    try {
      return (await hostInvoke(cmd, args)) as R;
    } catch (e) {
      throw displayTextOf(e instanceof HostError ? e.value : e);
    }
  }
  const impl = mockImpl();
  try {
    return (await (impl[fn] as (...a: unknown[]) => Promise<R>)(...positional)) as R;
  } catch (e) {
    throw displayTextOf(e);
  }
}

export const vaultStatus = () => call<VaultStatus>('vaultStatus', 'vault_status', {}, []);
export const vaultInit = () => call<null>('vaultInit', 'vault_init', {}, []);
export const launchInfo = () => call<LaunchInfo>('launchInfo', 'launch_info', {}, []);
export const daemonStart = () => call<null>('daemonStart', 'daemon_start', {}, []);
export const daemonStop = () => call<null>('daemonStop', 'daemon_stop', {}, []);
export const autostartStatus = () => call<boolean>('autostartStatus', 'autostart_status', {}, []);
export const autostartSet = (enabled: boolean) =>
  call<null>('autostartSet', 'autostart_set', { enabled }, [enabled]);
export const appVersion = () => call<string>('appVersion', 'app_version', {}, []);
export const recordIntervalGet = () =>
  call<number>('recordIntervalGet', 'record_interval_get', {}, []);
export const recordIntervalSet = (sec: number) =>
  call<null>('recordIntervalSet', 'record_interval_set', { sec }, [sec]);
export const listFiles = (includeHidden: boolean) =>
  call<FileRow[]>('listFiles', 'list_files', { includeHidden }, [includeHidden]);
export const listVersions = (key: string) =>
  call<VersionRow[]>('listVersions', 'list_versions', { key }, [key]);
export const versionText = (key: string, uuid: string) =>
  call<string>('versionText', 'version_text', { key, uuid }, [key, uuid]);
export const diskText = (key: string) =>
  call<string | null>('diskText', 'disk_text', { key }, [key]);
export const setName = (key: string, uuid: string, name: string | null) =>
  call<number>('setName', 'set_name', { key, uuid, name }, [key, uuid, name]);
export const hideVersion = (key: string, uuid: string) =>
  call<number>('hideVersion', 'hide_version', { key, uuid }, [key, uuid]);
export const unhideVersion = (key: string, uuid: string) =>
  call<number>('unhideVersion', 'unhide_version', { key, uuid }, [key, uuid]);
export const restoreVersion = (key: string, uuid: string) =>
  call<null>('restoreVersion', 'restore_version', { key, uuid }, [key, uuid]);
export const watchList = () => call<string[]>('watchList', 'watch_list', {}, []);
export const watchAdd = (path: string) =>
  call<WatchAddReport>('watchAdd', 'watch_add', { path }, [path]);
export const watchRemove = (path: string) =>
  call<boolean>('watchRemove', 'watch_remove', { path }, [path]);
export const updateCheck = () => call<UpdateInfo>('updateCheck', 'update_check', {}, []);
export const updateRun = (url: string, sha256: string) =>
  call<null>('updateRun', 'update_run', { url, sha256 }, [url, sha256]);
export const updateOpenUrl = (url: string) =>
  call<null>('updateOpenUrl', 'update_open_url', { url }, [url]);
export const toolsManifest = () => call<ToolsReply>('toolsManifest', 'tools_manifest', {}, []);
export const readFileText = (path: string) =>
  call<string>('readFileText', 'read_file_text', { path }, [path]);

/** Sets the window title; outside the host there is no window, so it does nothing. */
export async function setWinTitle(title: string): Promise<null> {
  if (!inHost) return null;
  try {
    return (await hostInvoke('set_win_title', { title })) as null;
  } catch (e) {
    throw displayTextOf(e instanceof HostError ? e.value : e);
  }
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
  return mockImpl().onUpdateProgressMock(handler);
}

async function pickPath(directory: boolean): Promise<string | null> {
  if (inHost) return (await hostOp('dialog_open', { directory, multiple: false })) as string | null;
  const impl = mockImpl();
  try {
    return await (directory ? impl.pickDir() : impl.pickFile());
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
