// The mock file system: POSIX paths to folder and file entries, for the file comparison.

export interface FsEntry {
  kind: 'dir' | 'file';
  size: number;
  mtime: number;
  content: string;
}

export type MockFs = Record<string, FsEntry>;

/** Backslashes become "/", trailing slashes go (the root stays "/"). */
export function normPath(path: string): string {
  const p = path.replace(/\\/g, '/').replace(/\/+$/, '');
  return p === '' && path !== '' ? '/' : p;
}

const parentOf = (path: string) => path.slice(0, Math.max(path.lastIndexOf('/'), 0)) || '/';

export function addDir(fs: MockFs, path: string, mtime: number): void {
  const p = normPath(path);
  if (!fs[p]) fs[p] = { kind: 'dir', size: 0, mtime, content: '' };
}

export function addFile(fs: MockFs, dir: string, name: string, content: string, mtime: number): void {
  const d = normPath(dir);
  addDir(fs, d, mtime);
  fs[(d === '/' ? '' : d) + '/' + name] = { kind: 'file', size: content.length, mtime, content };
}

export function fileEntry(fs: MockFs, path: string): FsEntry | undefined {
  const e = fs[normPath(path)];
  return e && e.kind === 'file' ? e : undefined;
}

export function seedFs(): MockFs {
  const fs: MockFs = {};
  const t = 1700000000;
  const readme = '# 示例项目\n\n两边相同的说明文件。\n';
  const util = 'export function add(a: number, b: number): number {\n  return a + b;\n}\n';
  for (const side of ['/mock/left', '/mock/right']) {
    addDir(fs, side, t);
    addDir(fs, side + '/common', t);
    addDir(fs, side + '/docs', t);
    addFile(fs, side, 'readme.md', readme, t);
    addFile(fs, side + '/common', 'util.ts', util, t);
  }
  addFile(fs, '/mock/left/docs', 'guide.md', '# 指南\n\n第一步:安装。\n第二步:运行。\n', t);
  addFile(fs, '/mock/right/docs', 'guide.md', '# 指南\n\n第一步:安装。\n第二步:配置。\n第三步:运行。\n', t);
  addFile(fs, '/mock/left', 'a.txt', 'only on the left\n', t);
  addFile(fs, '/mock/right', 'b.txt', 'only on the right\n', t);
  // Keeps the parent entries of every file, whatever the order above.
  for (const p of Object.keys(fs)) if (p !== '/') addDir(fs, parentOf(p), t);
  return fs;
}
