// Screenshots of the main pages in both languages and both themes, for a person to look
// at; each run also checks that the page logged no error.
import { after, before, test } from 'node:test';
import { assertNoErrors, openApp, shot, startServerAndBrowser, stopServerAndBrowser } from './harness.mjs';

let server, browser;
before(async () => ({ server, browser } = await startServerAndBrowser()));
after(() => stopServerAndBrowser(server, browser));

for (const locale of ['zh-CN', 'en']) {
  for (const colorScheme of ['dark', 'light']) {
    const tag = `${locale}-${colorScheme}`;
    test(`home and settings, ${tag}`, async () => {
      const { page, context } = await openApp(browser, server.url, { locale, colorScheme });
      await page.locator('.home-row-item').first().waitFor();
      await shot(page, `home-${tag}`);
      await page.click('.tb-gear');
      await page.locator('.settings .seg-on').first().waitFor();
      await page.locator('.tools-row').first().waitFor();
      await shot(page, `settings-${tag}`);
      await page.locator('.settings-body').evaluate((e) => e.scrollTo(0, e.scrollHeight));
      await shot(page, `settings-bottom-${tag}`);
      await page.click('.titlebar-tabs button:nth-child(2)');
      await page.locator('.home-card').waitFor();
      await shot(page, `compare-picker-${tag}`);
      await assertNoErrors(page);
      await context.close();
    });

    test(`file view and compare view, ${tag}`, async () => {
      const { page, context } = await openApp(browser, server.url, { locale, colorScheme });
      await page.click('.home-row-item >> nth=1');
      await page.locator('.vl-sess').waitFor();
      await page.locator('.vl-sess .sess-caret').click();
      await page.locator('.vl-frame').first().click();
      await page.locator('.monaco-editor .view-lines').first().waitFor();
      await page.waitForTimeout(300);
      await shot(page, `file-preview-${tag}`);
      const rows = page.locator('.vl-row:not(.vl-sess):not(.disk-row)');
      await rows.nth(1).hover();
      await rows.nth(1).locator('.chip-left').click();
      await page.locator('.disk-row').hover();
      await page.locator('.disk-row .chip-right').click();
      await page.locator('.monaco-diff-editor .line-insert').first().waitFor();
      await page.waitForTimeout(300);
      await shot(page, `file-diff-${tag}`);
      await page.click('.tb-gear');
      await page.click('.settings-section .ghost >> nth=-1');
      await page.locator('.about-version').waitFor();
      await page.locator('.update-status').waitFor();
      await shot(page, `about-${tag}`);
      await page.evaluate(() =>
        window.__MOCK__.setLaunchArgs({ compare: { kind: 'file', left: '/mock/left/docs/guide.md', right: '/mock/right/docs/guide.md' } }),
      );
      await page.locator('.folder-view .monaco-diff-editor .line-insert').first().waitFor();
      await page.waitForTimeout(300);
      await shot(page, `compare-${tag}`);
      await page.evaluate(() => window.__MOCK__.setLaunchArgs(null));
      await assertNoErrors(page);
      await context.close();
    });
  }
}
