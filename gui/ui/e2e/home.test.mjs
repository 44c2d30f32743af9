// The home view against the preview mock: list, search, hidden files, the daemon, the
// vault initialisation and the launch error bar.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, before, test } from 'node:test';
import { brotliCompressSync } from 'node:zlib';
import {
  assertNoErrors,
  DIST,
  editorLoaded,
  editorRequests,
  holdIdleCallbacks,
  mock,
  openApp,
  runIdleCallbacks,
  scriptRequests,
  startServerAndBrowser,
  stopServerAndBrowser,
} from './harness.mjs';

let server, browser;
before(async () => ({ server, browser } = await startServerAndBrowser()));
after(() => stopServerAndBrowser(server, browser));

const names = (page) => page.locator('.home-row-item .row-name').allTextContents();

test('lists the seed documents newest first and filters them as the user types', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.locator('.home-row-item').first().waitFor();
  assert.deepEqual(await names(page), ['周报.md', 'proposal.md', '会议记录.md', '草稿.md']);
  assert.equal(await page.locator('.home-row-item', { hasText: '草稿.md' }).locator('.badge.deleted').textContent(), 'Deleted');
  assert.equal(await page.locator('.home-row-item').first().locator('.row-dir').textContent(), '/home/you/Documents/work/');

  await page.fill('.search', 'NOTES');
  assert.deepEqual(await names(page), ['会议记录.md']);
  await page.fill('.search', 'notes\\');
  assert.equal(await page.locator('.empty-title').textContent(), 'No files match "notes\\"');
  await page.fill('.search', '  ');
  assert.equal(await page.locator('.home-row-item').count(), 4);
  await assertNoErrors(page);
  await context.close();
});

test('a folder or path pasted as shown finds its documents; tooltips show the path', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.locator('.home-row-item').first().waitFor();
  const folder = await page.locator('.home-row-item', { hasText: '周报.md' }).locator('.row-dir').textContent();
  assert.equal(folder, '/home/you/Documents/work/');
  await page.fill('.search', folder);
  assert.deepEqual(await names(page), ['周报.md']);
  await page.fill('.search', '/home/you/Documents/notes/会议记录.md');
  assert.deepEqual(await names(page), ['会议记录.md']);
  await page.fill('.search', '/HOME/YOU/DOCUMENTS/');
  assert.equal(await page.locator('.home-row-item').count(), 4);
  await page.fill('.search', '');
  const row = page.locator('.home-row-item', { hasText: '周报.md' });
  assert.equal(await row.getAttribute('title'), '/home/you/Documents/work/周报.md');
  await row.click();
  assert.equal(await page.locator('.file-view .toolbar .brand').getAttribute('title'), '/home/you/Documents/work/周报.md');
  await assertNoErrors(page);
  await context.close();
});

test('document rows take the focus with Tab and open with Enter', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.locator('.home-row-item').first().waitFor();
  await page.focus('.search');
  const focused = () => page.evaluate(() => document.activeElement.className);
  for (let i = 0; i < 10 && (await focused()) !== 'home-row-item'; i++) await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('.row-name')?.textContent), '周报.md');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('.row-name')?.textContent), 'proposal.md');
  await page.keyboard.press('Enter');
  await page.locator('.file-view .toolbar .brand', { hasText: 'proposal.md' }).waitFor();
  await assertNoErrors(page);
  await context.close();
});

test('a file whose versions are all hidden shows only with the switch, with its full count', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.locator('.home-row-item').first().waitFor();
  await mock(page, (m) => {
    const f = m.state().files.find((x) => x.key.endsWith('proposal.md'));
    for (const v of f.versions) m.setHidden(f.key, v.uuid, true);
  });
  await page.click('.toolbar .icon-btn');
  await page.locator('.home-row-item', { hasText: 'proposal.md' }).waitFor({ state: 'detached' });
  await page.check('.strict-toggle input');
  const row = page.locator('.home-row-item', { hasText: 'proposal.md' });
  await row.waitFor();
  assert.equal(await row.locator('.row-count').textContent(), '5 versions');
  await assertNoErrors(page);
  await context.close();
});

test('file names are shown as text, never as markup', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.locator('.home-row-item').first().waitFor();
  await mock(page, (m) => m.addFile('home/you/<b>x</b>/<img src=x onerror="window.__pwned=1">.md'));
  await page.click('.toolbar .icon-btn');
  const row = page.locator('.home-row-item', { hasText: '<img src=x' });
  await row.waitFor();
  assert.equal(await row.locator('.row-dir').textContent(), '/home/you/<b>x</b>/');
  assert.equal(await page.locator('.home-list b, .home-list img').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await assertNoErrors(page);
  await context.close();
});

test('starts the daemon and shows its pid', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.click('text=Start daemon');
  await page.locator('.stats', { hasText: 'Running (pid 4321)' }).waitFor();
  assert.equal(await page.locator('.stats button').count(), 0);
  await assertNoErrors(page);
  await context.close();
});

test('without a vault: one click creates it, starts the daemon and turns on autostart', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'zh-CN' });
  await mock(page, (m) => m.setInitialized(false));
  await page.reload();
  await page.locator('.empty-title', { hasText: '还没有建立历史库' }).waitFor();
  assert.equal(await page.locator('.home .stats').count(), 0);
  await page.click('text=初始化历史库');
  // The mock keeps its documents while uninitialised, so they show once the vault exists.
  await page.locator('.home-row-item').first().waitFor();
  const state = await mock(page, (m) => m.state());
  assert.deepEqual([state.initialized, state.daemonRunning, state.autostartEnabled], [true, true, true]);
  await assertNoErrors(page);
  await context.close();
});

test('opens a file view from a row and comes back', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.click('.home-row-item >> text=proposal.md');
  await page.locator('.home').waitFor({ state: 'detached' });
  await page.click('.file-view > .toolbar .back-btn');
  await page.locator('.home-row-item >> text=proposal.md').waitFor();
  await assertNoErrors(page);
  await context.close();
});

// The first view's own scripts, brotli: 77 KiB now; the editor alone would add ten times that.
const HOME_SCRIPT_BUDGET = 85 * 1024;

test('the home view stays small and loads no editor, also once idle or after a while', async (t) => {
  const cases = [
    { name: 'idle callbacks run', init: holdIdleCallbacks, pass: (page) => runIdleCallbacks(page) },
    {
      name: 'no requestIdleCallback, as in WebKitGTK, and 10 s of timers',
      init: () => delete window.requestIdleCallback,
      clock: true,
      pass: (page) => page.clock.runFor(10000),
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, context } = await openApp(browser, server.url, { locale: 'en', init: c.init, clock: c.clock });
      await page.locator('.home-row-item').first().waitFor();
      await c.pass(page);
      await page.waitForLoadState('networkidle');
      assert.deepEqual(await editorRequests(page), []);
      assert.equal(await editorLoaded(page), false);
      assert.equal(page.workers().length, 0);
      // The application draws everything into its root element and adds nothing to the body.
      assert.deepEqual(await page.evaluate(() => [...document.body.children].map((e) => e.id)), ['root']);
      const scripts = scriptRequests(page);
      // The preview mock is loaded only outside the desktop program.
      const own = scripts.map((u) => basename(new URL(u).pathname)).filter((f) => !f.startsWith('mock-'));
      assert.ok(own.length > 0, scripts.join('\n'));
      const brotli = own.reduce((n, f) => n + brotliCompressSync(readFileSync(join(DIST, 'assets', f))).length, 0);
      assert.ok(brotli <= HOME_SCRIPT_BUDGET, `${own.join(', ')}: ${brotli} bytes brotli`);
      assert.equal(await page.locator('.home').count(), 1);
      await assertNoErrors(page);
      await context.close();
    });
  }
});
