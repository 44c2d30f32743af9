import { beforeAll, describe, expect, it } from 'vitest';

// The shell answers with the JSON text of {ok} or {err}, or, for a whole document, with the
// object {ok: text} itself; both must give the page the same value.
let reply: unknown;
let hostInvoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
let HostError: new (value: unknown) => { value: unknown };

beforeAll(async () => {
  (globalThis as { window?: unknown }).window = {
    webkit: { messageHandlers: { tarnwick: { postMessage: async () => reply } } },
  };
  ({ hostInvoke, HostError } = await import('./bridge'));
});

async function answer(value: unknown): Promise<unknown> {
  reply = value;
  return hostInvoke('read_file_text', { path: 'a.md' });
}

describe('page wire replies', () => {
  it('takes a text as an object or as JSON text alike, every character unchanged', async () => {
    let text = '';
    for (let c = 0; c < 0x80; c++) text += String.fromCharCode(c);
    text += '\0'.repeat(1000) + '中文 \u2028\u2029 😀 \ufeff\ufffd end';
    await expect(answer({ ok: text })).resolves.toBe(text);
    await expect(answer(JSON.stringify({ ok: text }))).resolves.toBe(text);
    await expect(answer({ ok: '' })).resolves.toBe('');
  });

  it('rejects with the error value in either form', async () => {
    const err = { key: null, msg: '读取失败 a.md: No such file or directory' };
    for (const r of [{ err }, JSON.stringify({ err })]) {
      const failure = await answer(r).catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(HostError);
      expect((failure as { value: unknown }).value).toEqual(err);
    }
  });
});
