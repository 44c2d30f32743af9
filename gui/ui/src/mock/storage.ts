// Reading and writing the mock's local-storage keys.
import { seedFs, type MockFs } from './fs';
import { FS_KEY, VAULT_KEY, withDefaults, type MockVault } from './model';
import { seedVault } from './seed';

function readJson(key: string): unknown {
  try {
    const text = localStorage.getItem(key);
    return text === null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === 'object' && !Array.isArray(v);

export function loadVault(): MockVault {
  const stored = readJson(VAULT_KEY);
  return isObject(stored) ? withDefaults(stored as Partial<MockVault>) : seedVault();
}

/** Storage errors are not caught: a preview that cannot save should say so. */
export function saveVault(v: MockVault): void {
  localStorage.setItem(VAULT_KEY, JSON.stringify(v));
}

export function loadFs(): MockFs {
  const stored = readJson(FS_KEY);
  return isObject(stored) ? (stored as MockFs) : seedFs();
}

export function saveFs(fs: MockFs): void {
  try {
    localStorage.setItem(FS_KEY, JSON.stringify(fs));
  } catch {
    // The file system is a convenience; losing a change to it is harmless.
  }
}

export function readStored<T>(key: string): T | undefined {
  const v = readJson(key);
  return v === undefined ? undefined : (v as T);
}
