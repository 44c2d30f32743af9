// The frame: launch information, forced theme, white-label mode, launch errors, routes.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertNoErrors, mock, openApp, startServerAndBrowser, stopServerAndBrowser } from './harness.mjs';

let server, browser;
before(async () => ({ server, browser } = await startServerAndBrowser()));
after(() => stopServerAndBrowser(server, browser));

async function relaunch(page, info) {
  await mock(page, (m, i) => m.setLaunchArgs(i), info);
  await page.waitForLoadState('load');
  await page.locator('.app').waitFor();
}

test('a file at launch opens its file view without tabs or back button, and settings returns to it', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  const key = await mock(page, (m) => m.state().files[0].key);
  await relaunch(page, { file: key });
  await page.locator('.file-view').waitFor();
  assert.equal(await page.locator('.titlebar-tabs').count(), 0);
  assert.equal(await page.locator('.file-view > .toolbar .back-btn').count(), 0);
  await page.click('.tb-gear');
  await page.locator('.settings').waitFor();
  assert.equal(await page.locator('.file-view').isHidden(), true);
  await page.click('.settings .back-btn');
  await page.locator('.file-view').waitFor();
  await relaunch(page, null);
  await assertNoErrors(page);
  await context.close();
});

test('two files at launch open the compare view; its back leads home, where the tabs appear', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await relaunch(page, { compare: { kind: 'file', left: '/mock/left/readme.md', right: '/mock/right/readme.md' } });
  await page.locator('.folder-view').waitFor();
  assert.equal(await page.locator('.titlebar-tabs').count(), 0);
  await page.click('.folder-view .back-btn');
  await page.locator('.home').waitFor();
  assert.equal(await page.locator('.titlebar-tabs').count(), 1);
  await mock(page, (m) => m.setLaunchArgs(null));
  await assertNoErrors(page);
  await context.close();
});

test('--theme dark forces the run dark while the stored preference is light, without storing it', async () => {
  const { page, context } = await openApp(browser, server.url, {
    locale: 'en',
    colorScheme: 'light',
    storage: { 'tarnwick-theme': 'light' },
  });
  await relaunch(page, { theme: 'dark' });
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await page.click('.tb-gear');
  assert.equal(await page.locator('.settings .seg-on', { hasText: 'Dark' }).count(), 1);
  assert.equal(await page.evaluate(() => localStorage.getItem('tarnwick-theme')), 'light');
  await mock(page, (m) => m.setLaunchArgs(null));
  await page.reload();
  await page.locator('.app').waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  await assertNoErrors(page);
  await context.close();
});

test('white-label mode: brand title, no tabs, no daemon controls, only the record frequency', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await relaunch(page, { app: 'vantrel' });
  assert.equal(await page.locator('.titlebar-title').textContent(), 'Version History');
  assert.equal(await page.locator('.titlebar-tabs').count(), 0);
  assert.equal(await page.locator('.tb-gear').getAttribute('title'), 'Record frequency');
  await page.locator('.home-row-item').first().waitFor();
  assert.equal(await page.locator('.home .stats').count(), 0);
  await page.click('.tb-gear');
  await page.locator('.settings-section').first().waitFor();
  assert.equal(await page.locator('.settings-section').count(), 1);
  await mock(page, (m) => m.setLaunchArgs(null));
  await assertNoErrors(page);
  await context.close();
});

test('tabs stay on every page of a run that started at home and lead back home', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.click('.tb-gear');
  await page.click('text=About & updates…');
  assert.equal(await page.locator('.titlebar-tabs').count(), 1);
  await page.click('.titlebar-tabs >> text=Compare files');
  await page.locator('.home-card').waitFor();
  await page.click('.titlebar-tabs >> text=Document history');
  await page.locator('.home-row-item').first().waitFor();
  await assertNoErrors(page);
  await context.close();
});

test('an update found by the silent check puts a dot on the gear until about is opened', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await mock(page, (m) => m.setUpdate('available'));
  await page.reload();
  await page.locator('.update-dot').waitFor({ timeout: 10000 });
  await page.click('.tb-gear');
  await page.locator('.settings-value', { hasText: 'New version v1.0.2 available' }).waitFor();
  await page.click('text=About & updates…');
  await page.locator('.update-dot').waitFor({ state: 'detached' });
  await assertNoErrors(page);
  await context.close();
});
