// Comparing two files from the home view, and the about page's update states.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertNoErrors, mock, openApp, startServerAndBrowser, stopServerAndBrowser } from './harness.mjs';

let server, browser;
before(async () => ({ server, browser } = await startServerAndBrowser()));
after(() => stopServerAndBrowser(server, browser));

test('two files compare from the home view, side by side and inline', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.click('.titlebar-tabs >> text=Compare files');
  await mock(page, (m) => {
    m.setNextPick('/mock/left/docs/guide.md');
    m.setNextPick('/mock/right/docs/guide.md');
  });
  assert.equal(await page.locator('text=Start comparing').isDisabled(), true);
  await page.click('text=Choose left file');
  await page.locator('.home-row .path', { hasText: 'guide.md' }).first().waitFor();
  await page.click('text=Choose right file');
  await page.waitForFunction(() => !document.querySelector('.home-actions .primary').disabled);
  await page.click('text=Start comparing');
  assert.equal(await page.locator('.folder-view .pane-title').textContent(), 'guide.md ↔ guide.md');
  await page.locator('.monaco-diff-editor .line-insert').first().waitFor();
  await page.click('.folder-view >> text=Inline');
  await page.waitForFunction(() => !document.querySelector('.monaco-diff-editor.side-by-side'));
  await page.click('.folder-view .back-btn');
  await page.locator('.home-card').waitFor();
  await assertNoErrors(page);
  await context.close();
});

test('a missing file shows only the error bar', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await mock(page, (m) => m.setLaunchArgs({ compare: { kind: 'file', left: '/mock/left/a.txt', right: '/mock/right/a.txt' } }));
  await page.locator('.folder-view .error').waitFor();
  assert.equal(await page.locator('.folder-view .error').textContent(), '读取失败 /mock/right/a.txt: mock file not found');
  assert.equal(await page.locator('.folder-view .monaco-diff-editor').count(), 0);
  assert.equal(await page.locator('.folder-view .placeholder').count(), 0);
  await mock(page, (m) => m.setLaunchArgs(null));
  await assertNoErrors(page);
  await context.close();
});

test('a copy the installer did not install is offered the manual download, and its hint says so', async () => {
  for (const [locale, hint, manual, oneClick] of [
    ['en', 'When one-click upgrade is unavailable, download the installer manually.', 'Download installer manually', /Upgrade now|One-click upgrade installs/],
    ['zh-CN', '自动升级不可用时,可手动下载安装包。', '手动下载安装包', /立即升级|一键升级会/],
  ]) {
    const { page, context } = await openApp(browser, server.url, { locale });
    await mock(page, (m) => m.setUpdate('availablePortable'));
    await page.click('.tb-gear');
    await page.locator('.settings-section .ghost').last().click();
    await page.locator('.update-status.is-new').waitFor();
    const section = page.locator('.settings-section').first();
    assert.equal(await section.locator('.settings-hint').first().textContent(), hint);
    assert.deepEqual(await section.locator('.about-actions button').allTextContents(), [manual, locale === 'en' ? 'Check for updates' : '检查更新']);
    assert.doesNotMatch(await section.innerText(), oneClick);
    await assertNoErrors(page);
    await context.close();
  }
});

test('the about page walks through the update states to the upgrade', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.click('.tb-gear');
  await page.click('text=About & updates…');
  await page.locator('.update-status.is-ok', { hasText: 'You are up to date.' }).waitFor();
  assert.equal(await page.locator('.about-version').textContent(), 'v1.0.1');
  await page.locator('.settings-value', { hasText: '/home/you/.tarnwick' }).waitFor();

  await mock(page, (m) => m.setUpdate('failed'));
  await page.click('text=Check for updates');
  await page.locator('text=Update check failed. Please try again later.').waitFor();

  await mock(page, (m) => m.setUpdate('available'));
  await page.click('text=Check for updates');
  await page.locator('.update-status.is-new', { hasText: 'New version v1.0.2 available' }).waitFor();
  // The phases pass quickly: note every progress line the page shows.
  await page.evaluate(() => {
    window.__lines = [];
    new MutationObserver(() => {
      const text = document.querySelector('.update-meta')?.textContent;
      if (text && window.__lines.at(-1) !== text) window.__lines.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await page.click('button:has-text("Upgrade now")');
  await page.locator('.update-meta', { hasText: 'Installing; this window will close automatically…' }).waitFor();
  const lines = await page.evaluate(() => window.__lines);
  assert.equal(lines[0], 'Downloading… 0.0 MB');
  assert.ok(lines.includes('Downloading… 13.1 / 26.2 MB'), lines.join(' | '));
  assert.deepEqual(lines.slice(-3), ['Downloading… 26.2 / 26.2 MB', 'Verifying the installer…', 'Installing; this window will close automatically…']);
  assert.equal(await page.locator('text=Check for updates').isDisabled(), true);
  assert.equal(await page.locator('.update-progress-fill').evaluate((e) => e.style.width), '100%');
  await assertNoErrors(page);
  await context.close();
});
