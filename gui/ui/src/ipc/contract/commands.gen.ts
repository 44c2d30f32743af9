// Made from gui/contract/commands.json by `npm run contract`; do not edit.
// The records the native side sends, and every command with its arguments and reply.

export interface VaultStatus {
  initialized: boolean;
  homePath: string | null;
  daemonPid: number | null;
  daemonRunning: boolean;
}

export interface CompareTarget {
  kind: string;
  left: string;
  right: string;
}

export interface LaunchInfo {
  file: string | null;
  app: string | null;
  theme: string | null;
  compare: CompareTarget | null;
}

export interface FileRow {
  key: string;
  name: string;
  lastEpoch: number;
  versions: number;
  deleted: boolean;
}

export interface VersionRow {
  uuid: string;
  epoch: number;
  seq: number;
  src: string;
  note: string | null;
  added: number;
  removed: number;
  name: string | null;
  hidden: boolean;
}

export interface RecordFailure {
  path: string;
  reason: string;
}

export interface WatchAddReport {
  added: boolean;
  registered: number;
  recorded: number;
  unchanged: number;
  errors: number;
  refused: RecordFailure[];
}

export type UpdateStatus = 'available' | 'upToDate' | 'failed' | 'unsupported';

export interface UpdateInfo {
  status: UpdateStatus;
  current: string;
  latest: string | null;
  source: string | null;
  downloadUrl: string | null;
  sha256: string | null;
  installedForm: boolean;
}

export interface MenuNode {
  name: string;
  name_en: string;
  tagline: string;
  tagline_en: string;
  slug: string;
  url: string;
  children: MenuNode[];
}

export interface ToolsReply {
  source: string;
  menu: MenuNode[];
}

export interface Commands {
  vault_status: { args: Record<string, never>; reply: VaultStatus };
  vault_init: { args: Record<string, never>; reply: null };
  launch_info: { args: Record<string, never>; reply: LaunchInfo };
  set_win_title: { args: { title: string }; reply: null };
  daemon_start: { args: Record<string, never>; reply: null };
  daemon_stop: { args: Record<string, never>; reply: null };
  autostart_status: { args: Record<string, never>; reply: boolean };
  autostart_set: { args: { enabled: boolean }; reply: null };
  app_version: { args: Record<string, never>; reply: string };
  record_interval_get: { args: Record<string, never>; reply: number };
  record_interval_set: { args: { sec: number }; reply: null };
  watch_list: { args: Record<string, never>; reply: string[] };
  watch_add: { args: { path: string }; reply: WatchAddReport };
  watch_remove: { args: { path: string }; reply: boolean };
  list_files: { args: { includeHidden: boolean }; reply: FileRow[] };
  list_versions: { args: { key: string }; reply: VersionRow[] };
  version_text: { args: { key: string; uuid: string }; reply: string };
  disk_text: { args: { key: string }; reply: string | null };
  read_file_text: { args: { path: string }; reply: string };
  set_name: { args: { key: string; uuid: string; name?: string | null }; reply: number };
  hide_version: { args: { key: string; uuid: string }; reply: number };
  unhide_version: { args: { key: string; uuid: string }; reply: number };
  restore_version: { args: { key: string; uuid: string }; reply: null };
  update_check: { args: Record<string, never>; reply: UpdateInfo };
  update_run: { args: { url: string; sha256: string }; reply: null };
  update_open_url: { args: { url: string }; reply: null };
  tools_manifest: { args: Record<string, never>; reply: ToolsReply };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandReply<C extends CommandName> = Commands[C]['reply'];
