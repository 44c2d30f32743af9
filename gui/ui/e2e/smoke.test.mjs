import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertNoErrors, openApp, startServerAndBrowser, stopServerAndBrowser } from './harness.mjs';

let server, browser;
before(async () => ({ server, browser } = await startServerAndBrowser()));
after(() => stopServerAndBrowser(server, browser));

test('the preview installs its mock and seams', async () => {
  const { page, context } = await openApp(browser, server.url);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('mock-preview')), true);
  const state = await page.evaluate(() => window.__MOCK__.state());
  assert.equal(state.files.length, 4);
  assert.equal(state.recordIntervalSec, 180);
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await assertNoErrors(page);
  await context.close();
});
