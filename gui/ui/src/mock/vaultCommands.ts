// The mock's answers to the vault, file and version commands.
import { keyName } from '../fmt';
import type { FileRow, RecordFailure, VersionRow, WatchAddReport } from '../types';
import { makeVersion, type MockFile, type MockVault, type MockVersion } from './model';

const NOT_INIT = '还没有初始化历史库';
const BAD_NAME = '命名不能包含 | 或换行,且不超过 60 字';
const CONTROL_NAME = '命名不能包含控制字符';
const DASH_NAME = '命名不能以 - 开头';

/** Unicode's White_Space, which a name loses at either end. */
const WHITE_SPACE = '[\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]';
const EDGE_SPACE = new RegExp(`^${WHITE_SPACE}+|${WHITE_SPACE}+$`, 'g');

/** C0 but tab, DEL and C1. */
const isControl = (ch: string) => {
  const c = ch.codePointAt(0)!;
  return (c < 0x20 && c !== 0x09) || (c >= 0x7f && c <= 0x9f);
};

/**
 * The name the desktop program stores (null: none), or it throws the refusal's text; the
 * case table gui/contract/cases/version_names.json holds both to it.
 */
export function storedName(name: string | null): string | null {
  const trimmed = (name ?? '').replace(EDGE_SPACE, '');
  if (trimmed === '') return null;
  const chars = [...trimmed];
  if (/[|\n\r]/.test(trimmed) || chars.length > 60) throw BAD_NAME;
  if (chars.some(isControl)) throw CONTROL_NAME;
  if (trimmed.startsWith('-')) throw DASH_NAME;
  return trimmed;
}

export interface VaultCtx {
  vault: MockVault;
  save(): void;
}

const nowSecs = () => Math.floor(Date.now() / 1000);

function findFile(ctx: VaultCtx, key: string): MockFile | undefined {
  return ctx.vault.files.find((f) => f.key === key);
}

function findVersion(ctx: VaultCtx, key: string, uuid: string): { file: MockFile; v: MockVersion; seq: number } {
  const file = findFile(ctx, key);
  const i = file ? file.versions.findIndex((v) => v.uuid === uuid) : -1;
  if (!file || i < 0) throw `没有 uuid 以 ${uuid} 开头的版本`;
  return { file, v: file.versions[i], seq: i + 1 };
}

export function listFiles(ctx: VaultCtx, includeHidden: boolean): FileRow[] {
  const rows: FileRow[] = [];
  for (const f of ctx.vault.files) {
    const visible = f.versions.filter((v) => !v.hidden).length;
    if (!includeHidden && visible === 0) continue;
    rows.push({
      key: f.key,
      name: keyName(f.key),
      lastEpoch: f.versions.reduce((m, v) => Math.max(m, v.epoch), 0),
      versions: includeHidden ? f.versions.length : visible,
      deleted: f.deleted,
    });
  }
  return rows.sort((a, b) => b.lastEpoch - a.lastEpoch);
}

export function listVersions(ctx: VaultCtx, key: string): VersionRow[] {
  const file = findFile(ctx, key);
  if (!file) return [];
  const rows = file.versions.map((v, i) => ({
    uuid: v.uuid,
    epoch: v.epoch,
    seq: i + 1,
    src: v.src,
    note: v.note,
    added: v.added,
    removed: v.removed,
    name: v.name,
    hidden: v.hidden,
  }));
  return rows.reverse();
}

export function versionText(ctx: VaultCtx, key: string, uuid: string): string {
  return findVersion(ctx, key, uuid).v.text;
}

export function diskText(ctx: VaultCtx, key: string): string | null {
  const file = findFile(ctx, key);
  if (file?.diskError) throw file.diskError;
  return file?.disk ?? null;
}

export function setName(ctx: VaultCtx, key: string, uuid: string, name: string | null): number {
  const { v, seq } = findVersion(ctx, key, uuid);
  v.name = storedName(name);
  ctx.save();
  return seq;
}

export function setHidden(ctx: VaultCtx, key: string, uuid: string, hidden: boolean): number {
  const { v, seq } = findVersion(ctx, key, uuid);
  v.hidden = hidden;
  ctx.save();
  return seq;
}

export function restoreVersion(ctx: VaultCtx, key: string, uuid: string): null {
  const { file, v } = findVersion(ctx, key, uuid);
  const chosen = v.text;
  if (file.disk !== null && file.disk !== chosen) {
    file.versions.push(makeVersion(file, file.disk, nowSecs(), 'ombrel-safety'));
  }
  file.versions.push(makeVersion(file, chosen, nowSecs(), 'ombrel-restore'));
  file.disk = chosen;
  file.deleted = false;
  ctx.save();
  return null;
}

/**
 * `errors`: how many files the scan is to report as failed to record; `refused`: names it is to
 * report as never recordable (a test's choice).
 */
export function watchAdd(ctx: VaultCtx, path: string, errors = 0, refused: RecordFailure[] = []): WatchAddReport {
  if (!ctx.vault.initialized) throw NOT_INIT;
  // The desktop program compares the real folders; the mock has none, so only the same path is the same folder.
  const listed = ctx.vault.watchDirs.includes(path);
  if (!listed) {
    ctx.vault.watchDirs.push(path);
    ctx.save();
  }
  return {
    added: !listed,
    registered: errors,
    recorded: 0,
    unchanged: 0,
    errors,
    refused: [...refused],
  };
}

export function watchRemove(ctx: VaultCtx, path: string): boolean {
  const before = ctx.vault.watchDirs.length;
  ctx.vault.watchDirs = ctx.vault.watchDirs.filter((d) => d !== path);
  if (ctx.vault.watchDirs.length === before) return false;
  ctx.save();
  return true;
}

export function daemonStart(ctx: VaultCtx): null {
  if (!ctx.vault.initialized) throw NOT_INIT;
  ctx.vault.daemonRunning = true;
  ctx.save();
  return null;
}
