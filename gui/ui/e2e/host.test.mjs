// The facade inside a host: a stand-in for the shell's script message handler answers the
// named commands, so the wire format, keyed errors and the launch error bar are checked.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { shot, startServerAndBrowser, stopServerAndBrowser } from './harness.mjs';

let server, browser;
before(async () => ({ server, browser } = await startServerAndBrowser()));
after(() => stopServerAndBrowser(server, browser));

/** Installs a fake shell before the page's scripts run; `replies` maps command → reply. */
async function openInHost(replies, locale = 'en') {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale });
  await context.addInitScript((r) => {
    window.__calls = [];
    window.webkit = {
      messageHandlers: {
        tarnwick: {
          postMessage: async (m) => {
            window.__calls.push(m);
            if (m.cmd === 'win_toggle_maximize') {
              window.__maxed = !window.__maxed;
              setTimeout(() => window.__tarnwickEvent?.('tarnwick-window-resized', null), 10);
              return JSON.stringify({ ok: null });
            }
            if (m.cmd === 'win_is_maximized') return JSON.stringify({ ok: !!window.__maxed });
            if (m.cmd in r) return typeof r[m.cmd] === 'string' ? r[m.cmd] : JSON.stringify(r[m.cmd]);
            throw new Error(`Command ${m.cmd} not found`);
          },
        },
      },
    };
    window.addEventListener('error', (e) => window.__calls.push({ error: e.message }));
  }, replies);
  const page = await context.newPage();
  await page.goto(server.url);
  await page.locator('.app').waitFor();
  return { context, page };
}

const status = { initialized: true, homePath: '/home/u/.tarnwick', daemonPid: null, daemonRunning: false };

test('a keyed launch error is translated and stands on every page; the mock is never loaded', async () => {
  const { page, context } = await openInHost({
    launch_info: { err: { key: 'err.compareArgs', msg: '不支持比较文件夹,请选择两个文件' } },
    vault_status: { ok: status },
    list_files: { ok: [] },
    autostart_status: { ok: false },
    app_version: { ok: '2.0.1' },
    watch_list: { ok: [] },
    record_interval_get: { ok: 180 },
    tools_manifest: { ok: { source: 'builtin', menu: [] } },
    win_is_maximized: { ok: false },
  });
  const want = 'Invalid launch arguments: 不支持比较文件夹,请选择两个文件';
  assert.equal(await page.locator('.app > .error').textContent(), want);
  await page.locator('.empty-title', { hasText: 'No files have history yet' }).waitFor();
  await page.click('.tb-gear');
  await page.locator('.settings').waitFor();
  assert.equal(await page.locator('.app > .error').textContent(), want);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('mock-preview')), false);
  assert.equal(await page.evaluate(() => window.__MOCK__), undefined);
  const calls = await page.evaluate(() => window.__calls);
  assert.deepEqual(calls.find((c) => c.cmd === 'list_files'), { cmd: 'list_files', args: { includeHidden: false } });
  assert.equal(calls.filter((c) => c.error).length, 0);
  await context.close();
});

test('the shell’s own rejection text and core errors show as they are', async () => {
  const { page, context } = await openInHost({
    launch_info: { ok: { file: null, app: null, theme: null, compare: null } },
    vault_status: { ok: status },
    list_files: { err: { key: null, msg: 'registry.json 损坏: expected value at line 1' } },
  });
  assert.equal(await page.locator('.error').textContent(), 'registry.json 损坏: expected value at line 1');
  await context.close();
});

test('a failed daemon start shows its error between the toolbar and the list, which moves down for it', async () => {
  const now = Math.floor(Date.now() / 1000);
  const files = ['a.md', 'b.md', 'c.md'].map((name, i) => ({ key: `home/u/${name}`, name, lastEpoch: now - i * 60, versions: 1, deleted: false }));
  const { page, context } = await openInHost({
    launch_info: { ok: { file: null, app: null, theme: null, compare: null } },
    vault_status: { ok: status },
    list_files: { ok: files },
    daemon_start: { err: { key: null, msg: '守护进程启动失败: tarnwick 不在 PATH 里' } },
    win_is_maximized: { ok: false },
  });
  const rows = () => page.$$eval('.home-row-item', (rs) => rs.map((r) => r.getBoundingClientRect().toJSON()));
  await page.locator('.home-row-item').nth(2).waitFor();
  const before = await rows();
  await page.click('.home .toolbar .primary');
  const error = page.locator('.home .error');
  await error.waitFor();
  assert.equal(await error.textContent(), '守护进程启动失败: tarnwick 不在 PATH 里');
  const [box, bar] = [await error.boundingBox(), await page.locator('.home > .toolbar').boundingBox()];
  assert.ok(Math.abs(box.y - (bar.y + bar.height)) <= 0.5, `the error bar is not under the toolbar: ${box.y} vs ${bar.y + bar.height}`);
  // Every row stands lower by the bar's height, whole, and takes a click at its centre.
  const after = await rows();
  assert.deepEqual(
    after.map((r, i) => Math.abs(r.y - (before[i].y + box.height)) <= 0.5),
    before.map(() => true),
    `rows at ${after.map((r) => r.y)}, before ${before.map((r) => r.y)}, bar ${box.height} high`,
  );
  const hits = await page.$$eval('.home-row-item', (rs) =>
    rs.map((r) => {
      const b = r.getBoundingClientRect();
      return r.contains(document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2));
    }),
  );
  assert.deepEqual(hits, [true, true, true]);
  await shot(page, 'home-error-bar');
  await context.close();
});

test('the title bar moves the window, maximizes on a double click and follows the resize', async () => {
  const { page, context } = await openInHost({
    launch_info: { ok: { file: null, app: null, theme: null, compare: null } },
    vault_status: { ok: status },
    list_files: { ok: [] },
    win_start_drag: { ok: null },
    win_minimize: { ok: null },
  });
  assert.equal(await page.locator('.tb-max').getAttribute('title'), 'Maximize');
  await page.click('.titlebar-title');
  await page.click('.tb-min');
  const cmds = () => page.evaluate(() => window.__calls.map((c) => c.cmd).filter((c) => c && c.startsWith('win_')));
  assert.deepEqual((await cmds()).filter((c) => c !== 'win_is_maximized'), ['win_start_drag', 'win_minimize']);
  await page.dblclick('.titlebar-space');
  await page.locator('.titlebar-maxed').waitFor();
  assert.equal(await page.locator('.tb-max').getAttribute('title'), 'Restore');
  await page.click('.tb-max');
  await page.locator('.titlebar-maxed').waitFor({ state: 'detached' });
  assert.equal(await page.locator('.tb-max').getAttribute('title'), 'Maximize');
  // The window buttons are left out of the Tab order; the gear is in it.
  assert.deepEqual(await page.locator('.tb-btn').evaluateAll((bs) => bs.map((b) => b.tabIndex)), [0, -1, -1, -1]);
  await context.close();
});
