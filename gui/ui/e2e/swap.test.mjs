// Choosing the other side's item while the first comparison is still being computed, on
// fresh pages (the editor's worker is then still starting): a replaced pair of texts
// must never leave a computation behind that fails where nobody listens.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openApp, startServerAndBrowser, stopServerAndBrowser } from './harness.mjs';

// Before the mend, three pages in four failed; 20 rounds miss that with a chance below 1e-9.
const ROUNDS = Number(process.env.TARNWICK_SWAP_ROUNDS ?? 20);

let server, browser;
before(async () => ({ server, browser } = await startServerAndBrowser()));
after(() => stopServerAndBrowser(server, browser));

const row = (page, seq) => page.locator('.vl-row:not(.vl-sess)', { has: page.locator(`.badge.seq:text-is("v${seq}")`) });

test(`choosing the other side's item at once leaves no failed computation (${ROUNDS} fresh pages)`, async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  const failures = [];
  for (let round = 0; round < ROUNDS; round++) {
    // A fresh page each round: a new script realm, editor and worker.
    await page.goto(server.url);
    await page.click('.home-row-item >> text=周报.md');
    await row(page, 5).waitFor();
    await row(page, 2).hover();
    await row(page, 2).locator('.chip-left').click();
    await row(page, 5).hover();
    await row(page, 5).locator('.chip-right').click();
    const left = await row(page, 2).getAttribute('data-id');
    const right = await row(page, 5).getAttribute('data-id');
    // As soon as the first comparison is drawn, before its differences are known.
    await page.locator('.monaco-diff-editor').waitFor();
    await page.locator('.side-select').first().selectOption(right);
    await page.locator('.monaco-diff-editor .line-delete').first().waitFor();
    assert.equal(await page.locator('.side-select').nth(1).inputValue(), left);
    // Whatever the first comparison left behind settles within the worker's next answers.
    await page.waitForTimeout(300);
    const errors = await page.evaluate(() => window.__errors);
    if (errors.length > 0) failures.push(`round ${round}: ${errors.join(' | ')}`);
  }
  assert.deepEqual(failures, []);
  await context.close();
});
