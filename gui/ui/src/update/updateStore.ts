// The update store: the last update check and the progress of an upgrade, for the whole
// run. The title bar's dot, the settings page and the about page read it.
import { useSyncExternalStore } from 'react';
import { displayTextOf, onUpdateProgress, updateCheck, updateRun } from '../ipc';
import type { UpdateInfo } from '../types';

export type UpgradePhase = 'idle' | 'downloading' | 'verifying' | 'installing' | 'failed';

export interface UpdateState {
  checking: boolean;
  check: UpdateInfo | null;
  phase: UpgradePhase;
  received: number;
  total: number | null;
  error: string | null;
  seen: boolean;
}

const INITIAL: UpdateState = {
  checking: false,
  check: null,
  phase: 'idle',
  received: 0,
  total: null,
  error: null,
  seen: false,
};

let state = INITIAL;
const subscribers = new Set<() => void>();
let listenerInstalled = false;
let silentRunning = false;

function change(fields: Partial<UpdateState>): void {
  state = { ...state, ...fields };
  for (const s of [...subscribers]) s();
}

const subscribe = (s: () => void) => {
  subscribers.add(s);
  return () => {
    subscribers.delete(s);
  };
};

export const updateState = (): UpdateState => state;

export function useUpdateStore(): UpdateState {
  return useSyncExternalStore(subscribe, updateState);
}

export const isBusy = (phase: UpgradePhase) =>
  phase === 'downloading' || phase === 'verifying' || phase === 'installing';

/** Subscribes to the upgrade progress once per run; never unsubscribes. */
export function listenUpdateProgress(): void {
  if (listenerInstalled) return;
  listenerInstalled = true;
  onUpdateProgress((p) => {
    const phase = p.phase === 'download' ? 'downloading' : p.phase === 'verify' ? 'verifying' : 'installing';
    change({ phase, received: p.received, total: p.total });
  });
}

/** A check that shows nothing while it runs; a failed call keeps the previous result. */
export async function silentUpdateCheck(): Promise<void> {
  if (silentRunning) return;
  silentRunning = true;
  try {
    change({ check: await updateCheck() });
  } catch {
    // Update checks fail silently.
  } finally {
    silentRunning = false;
  }
}

/** The visible check; skipped while any check runs. */
export async function checkForUpdates(): Promise<void> {
  if (silentRunning || state.checking) return;
  change({ checking: true });
  try {
    change({ check: await updateCheck() });
  } catch {
    // The page keeps the previous result.
  } finally {
    change({ checking: false });
  }
}

export function markUpdateSeen(): void {
  if (!state.seen) change({ seen: true });
}

/** The one-click upgrade is offered to the installed copy, and only with a checksum to verify. */
export function upgradeOffered(s: UpdateState): boolean {
  const c = s.check;
  return !!c && c.status === 'available' && !!c.downloadUrl && !!c.sha256 && c.installedForm;
}

export async function startUpgrade(): Promise<void> {
  // As offered, and not while one runs.
  if (!upgradeOffered(state) || isBusy(state.phase)) return;
  const { downloadUrl, sha256 } = state.check!;
  change({ phase: 'downloading', received: 0, total: null, error: null });
  listenUpdateProgress();
  try {
    await updateRun(downloadUrl!, sha256!);
  } catch (e) {
    change({ phase: 'failed', error: displayTextOf(e) });
  }
}
