import { describe, expect, it } from 'vitest';
import lineCountCases from '../../../contract/cases/line_counts.json';
import nameCases from '../../../contract/cases/version_names.json';
import { addFile, fileEntry, normPath, seedFs } from './fs';
import { lineCounts, makeVersion, newUuid, withDefaults, type MockFile, type MockVault } from './model';
import { seedVault } from './seed';
import * as vc from './vaultCommands';

function ctxOf(files: MockFile[], extra: Partial<MockVault> = {}) {
  let saves = 0;
  const vault = withDefaults({ initialized: true, files, ...extra });
  return { vault, save: () => saves++, saves: () => saves };
}

function fileWith(key: string, texts: string[], disk: string | null = texts[texts.length - 1]): MockFile {
  const f: MockFile = { key, deleted: disk === null, disk, versions: [] };
  texts.forEach((t, i) => f.versions.push(makeVersion(f, t, 1000 + i * 10)));
  return f;
}

describe('model', () => {
  it.each([
    ['a\nb\n', 'a\nb\nc\n', 1, 0],
    ['a\na\nb', 'a\nb\nb', 1, 1],
    ['x', 'y', 1, 1],
    ['', '', 0, 0],
  ])('line counts %j → %j', (o, n, added, removed) => {
    expect(lineCounts(o, n)).toEqual({ added, removed });
  });

  it.each(lineCountCases.cases)('counts lines as the desktop program does: %j', ({ texts, counts }) => {
    const f = fileWith('h/a.md', texts);
    expect(f.versions.map((v) => [v.added, v.removed])).toEqual(counts);
  });

  it('makes distinct 40-digit ids', () => {
    const ids = new Set(Array.from({ length: 100 }, () => newUuid()));
    expect(ids.size).toBe(100);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{40}$/);
  });

  it('gives an older stored state the missing fields', () => {
    const v = withDefaults({ initialized: true, files: [] });
    expect([v.recordIntervalSec, v.updateStatus, v.watchDirs, v.daemonRunning]).toEqual([180, 'upToDate', [], false]);
  });

  it('seeds a burst of edits within two minutes of each other', () => {
    const seed = seedVault(Date.UTC(2024, 2, 7, 10));
    expect(seed.files).toHaveLength(4);
    const proposal = seed.files.find((f) => f.key.endsWith('proposal.md'))!;
    const epochs = proposal.versions.map((v) => v.epoch);
    const gaps = epochs.slice(1).map((e, i) => e - epochs[i]);
    expect(gaps.slice(1).every((g) => g <= 120)).toBe(true);
    expect(gaps[0]).toBeGreaterThan(120);
    expect(seed.files.filter((f) => f.disk === null && f.deleted)).toHaveLength(1);
  });
});

describe('vault commands', () => {
  it('lists visible files newest first, counting hidden versions only when asked', () => {
    const a = fileWith('h/a.md', ['1', '2']);
    const b = fileWith('h/b.md', ['1']);
    b.versions[0].epoch = 5000;
    b.versions[0].hidden = true;
    const ctx = ctxOf([a, b]);
    expect(vc.listFiles(ctx, false).map((r) => r.key)).toEqual(['h/a.md']);
    expect(vc.listFiles(ctx, true).map((r) => [r.key, r.versions, r.lastEpoch])).toEqual([
      ['h/b.md', 1, 5000],
      ['h/a.md', 2, 1010],
    ]);
  });

  it('numbers versions from the oldest and lists them newest first', () => {
    const ctx = ctxOf([fileWith('h/a.md', ['1', '2', '3'])]);
    expect(vc.listVersions(ctx, 'h/a.md').map((v) => v.seq)).toEqual([3, 2, 1]);
    expect(vc.listVersions(ctx, 'nope')).toEqual([]);
  });

  it.each([
    ['a|b', true],
    ['a\nb', true],
    ['x'.repeat(61), true],
    ['😀'.repeat(60), false],
    ['', false],
  ])('checks a name %j (refused: %s)', (name, refused) => {
    const f = fileWith('h/a.md', ['1']);
    const ctx = ctxOf([f]);
    const run = () => vc.setName(ctx, 'h/a.md', f.versions[0].uuid, name);
    if (refused) expect(run).toThrow('命名不能包含 | 或换行,且不超过 60 字');
    else expect(run()).toBe(1);
  });

  it.each(nameCases.cases as { name: string | null; stored?: string | null; refused?: string }[])(
    'stores or refuses a name as the desktop program does: %j',
    ({ name, stored, refused }) => {
      const f = fileWith('h/a.md', ['1']);
      const ctx = ctxOf([f]);
      const run = () => vc.setName(ctx, 'h/a.md', f.versions[0].uuid, name);
      if (refused !== undefined) {
        expect(run).toThrow(refused);
        return;
      }
      expect(run()).toBe(1);
      expect(f.versions[0].name).toBe(stored);
    },
  );

  it('refuses an unknown version by its id', () => {
    const ctx = ctxOf([fileWith('h/a.md', ['1'])]);
    expect(() => vc.setHidden(ctx, 'h/a.md', 'abc123', true)).toThrow('没有 uuid 以 abc123 开头的版本');
  });

  it('restores with a safety version only when the disk differs from the chosen text', () => {
    const f = fileWith('h/a.md', ['one', 'two'], 'edited');
    const ctx = ctxOf([f]);
    vc.restoreVersion(ctx, 'h/a.md', f.versions[0].uuid);
    expect(f.versions.map((v) => [v.src, v.text])).toEqual([
      ['manual', 'one'],
      ['manual', 'two'],
      ['ombrel-safety', 'edited'],
      ['ombrel-restore', 'one'],
    ]);
    expect(f.disk).toBe('one');
    vc.restoreVersion(ctx, 'h/a.md', f.versions[0].uuid);
    expect(f.versions.slice(4).map((v) => v.src)).toEqual(['ombrel-restore']);
  });

  it('brings a deleted file back on restore', () => {
    const f = fileWith('h/a.md', ['one'], null);
    const ctx = ctxOf([f]);
    vc.restoreVersion(ctx, 'h/a.md', f.versions[0].uuid);
    expect([f.disk, f.deleted, f.versions.length]).toEqual(['one', false, 2]);
  });

  it('adds a watch folder once, by its exact path', () => {
    const ctx = ctxOf([], { watchDirs: ['/Home/Docs'] });
    expect(vc.watchAdd(ctx, '/Home/Docs').added).toBe(false);
    expect(vc.watchAdd(ctx, '/home/other').added).toBe(true);
    expect(ctx.vault.watchDirs).toEqual(['/Home/Docs', '/home/other']);
    expect(vc.watchRemove(ctx, '/home/docs')).toBe(false);
    expect(vc.watchRemove(ctx, '/Home/Docs')).toBe(true);
  });

  it('replies every key of the desktop command, the failed count and the refusals it was given last', () => {
    const ctx = ctxOf([]);
    expect(Object.keys(vc.watchAdd(ctx, '/a'))).toEqual(['added', 'registered', 'recorded', 'unchanged', 'errors', 'refused']);
    const refused = [{ path: '/b/a\\b.md', reason: '无法映射路径:/b/a\\b.md' }];
    expect(vc.watchAdd(ctx, '/b', 2, refused)).toEqual({
      added: true,
      registered: 2,
      recorded: 0,
      unchanged: 0,
      errors: 2,
      refused,
    });
  });

  it('refuses to watch or start the daemon without a vault', () => {
    const ctx = ctxOf([], { initialized: false });
    expect(() => vc.watchAdd(ctx, '/x')).toThrow('还没有初始化历史库');
    expect(() => vc.daemonStart(ctx)).toThrow('还没有初始化历史库');
  });
});

describe('mock file system', () => {
  it('normalises paths', () => {
    expect([normPath('C:\\a\\b\\'), normPath('/a/b//'), normPath('/')]).toEqual(['C:/a/b', '/a/b', '/']);
  });

  it('seeds equal, differing and one-sided files', () => {
    const fs = seedFs();
    expect(fileEntry(fs, '/mock/left/readme.md')!.content).toBe(fileEntry(fs, '/mock/right/readme.md')!.content);
    expect(fileEntry(fs, '/mock/left/docs/guide.md')!.content).not.toBe(fileEntry(fs, '/mock/right/docs/guide.md')!.content);
    expect([fileEntry(fs, '/mock/left/a.txt'), fileEntry(fs, '/mock/right/a.txt')].map(Boolean)).toEqual([true, false]);
    expect(fs['/mock/left/common'].kind).toBe('dir');
    expect(fileEntry(fs, '/mock/left/common')).toBeUndefined();
  });

  it('makes the folder of a new file', () => {
    const fs = seedFs();
    addFile(fs, '/new\\dir', 'x.md', 'abc', 5);
    expect(fs['/new/dir'].kind).toBe('dir');
    expect(fileEntry(fs, '/new/dir/x.md')).toEqual({ kind: 'file', size: 3, mtime: 5, content: 'abc' });
  });
});
