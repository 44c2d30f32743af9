// The mock's update check answers and its simulated upgrade with progress events.
import type { UpdateInfo, UpdateProgress } from '../types';
import type { UpdateSetting } from './model';

const CURRENT = '1.0.1';
const SIZE = 27474329;

export function updateInfoFor(setting: UpdateSetting): UpdateInfo {
  const base = { current: CURRENT, installedForm: true };
  switch (setting) {
    case 'available':
    case 'availablePortable':
      return {
        ...base,
        installedForm: setting === 'available',
        status: 'available',
        latest: '1.0.2',
        source: 'vantrel',
        downloadUrl: 'https://vantrel.example.com/download/tarnwick-setup-1.0.2.exe',
        sha256: 'ab'.repeat(32),
      };
    case 'failed':
    case 'unsupported':
      return { ...base, status: setting, latest: null, source: null, downloadUrl: null, sha256: null };
    default:
      return { ...base, status: 'upToDate', latest: CURRENT, source: 'vantrel', downloadUrl: null, sha256: null };
  }
}

export type ProgressListener = (p: UpdateProgress) => void;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Twelve download steps, then verify and install; the preview itself never ends. */
export async function simulateUpgrade(emit: (p: UpdateProgress) => void): Promise<null> {
  for (let step = 1; step <= 12; step++) {
    await sleep(125);
    emit({ phase: 'download', received: Math.round((SIZE * step) / 12), total: SIZE });
  }
  await sleep(300);
  emit({ phase: 'verify', received: SIZE, total: SIZE });
  await sleep(100);
  emit({ phase: 'install', received: SIZE, total: SIZE });
  await sleep(200);
  return null;
}
