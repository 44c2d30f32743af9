// The records the native side sends: the command contract's (ipc/contract), and what
// only the front-end adds or receives besides the commands' replies.
import type { LaunchInfo as WireLaunchInfo } from './ipc/contract/commands.gen';

export type {
  CompareTarget,
  FileRow,
  MenuNode,
  RecordFailure,
  ToolsReply,
  UpdateInfo,
  UpdateStatus,
  VaultStatus,
  VersionRow,
  WatchAddReport,
} from './ipc/contract/commands.gen';

export interface LaunchInfo extends WireLaunchInfo {
  /** Added by the front-end when launch_info fails. */
  error?: string;
}

/** The payload of the upgrade's progress events. */
export interface UpdateProgress {
  phase: string;
  received: number;
  total: number | null;
}

export interface ErrPayload {
  key: string | null;
  msg: string;
}
