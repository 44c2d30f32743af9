// The records the native side sends, as the desktop commands define them.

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
  /** Added by the front-end when launch_info fails. */
  error?: string;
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

/** A file a batch could not record, named with the reason. */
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
  /** One per error, in the order found. */
  failures: RecordFailure[];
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

export interface UpdateProgress {
  phase: string;
  received: number;
  total: number | null;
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

export interface ErrPayload {
  key: string | null;
  msg: string;
}
