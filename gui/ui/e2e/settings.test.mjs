// The settings page against the preview mock.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertNoErrors, mock, openApp, shot, startServerAndBrowser, stopServerAndBrowser } from './harness.mjs';

let server, browser;
before(async () => ({ server, browser } = await startServerAndBrowser()));
after(() => stopServerAndBrowser(server, browser));

/**
 * Waits until the settings page shows what its load answered: the interval's choices,
 * disabled until then, take a click. (The theme's and language's choices show at once.)
 */
const settingsLoaded = (page) =>
  page.waitForFunction(() => {
    const choices = document.querySelectorAll('.settings-section:first-child .seg button');
    return choices.length > 0 && [...choices].every((b) => !b.disabled);
  });

async function openSettings(opts) {
  const { page, context } = await openApp(browser, server.url, opts);
  await page.click('.tb-gear');
  await settingsLoaded(page);
  return { page, context };
}

test('record interval, theme and language change at once and survive a reload', async () => {
  const { page, context } = await openSettings({ locale: 'en', colorScheme: 'dark' });
  await page.click('.settings-section >> text=10 min');
  await page.locator('.seg-on', { hasText: '10 min' }).waitFor();
  assert.equal((await mock(page, (m) => m.state())).recordIntervalSec, 600);
  await page.click('text=Every save');
  await page.locator('.seg-on', { hasText: 'Every save' }).waitFor();
  assert.equal((await mock(page, (m) => m.state())).recordIntervalSec, 0);

  await page.click('.seg >> text=Light');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  await page.click('.seg >> text=中文');
  await page.locator('.brand', { hasText: '设置' }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');

  await page.reload();
  await page.click('.tb-gear');
  await page.locator('.seg-on', { hasText: '每次保存' }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  assert.equal(await page.locator('.seg-on', { hasText: '浅色' }).count(), 1);
  await assertNoErrors(page);
  await context.close();
});

test('an interval set by hand highlights no choice', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.evaluate(() => {
    const s = JSON.parse(localStorage.getItem('tarnwick_mock_v1'));
    s.recordIntervalSec = 120;
    localStorage.setItem('tarnwick_mock_v1', JSON.stringify(s));
  });
  await page.reload();
  await page.click('.tb-gear');
  await settingsLoaded(page);
  assert.equal(await page.locator('.settings-section').first().locator('.seg-on').count(), 0);
  await assertNoErrors(page);
  await context.close();
});

test('autostart and the daemon follow what the reload reports', async () => {
  const { page, context } = await openSettings({ locale: 'en' });
  await page.click('.settings-toggle input');
  await page.waitForFunction(() => document.querySelector('.settings-toggle input').checked);
  assert.equal((await mock(page, (m) => m.state())).autostartEnabled, true);
  await page.click('text=Start daemon');
  await page.locator('text=Running (pid 4321)').waitFor();
  await page.click('text=Stop daemon');
  await page.locator('.settings-value', { hasText: 'Not running' }).waitFor();
  await assertNoErrors(page);
  await context.close();
});

test('adds a watch folder through the picker, reports it, and removes one after confirmation', async () => {
  const { page, context } = await openSettings({ locale: 'en' });
  await mock(page, (m) => m.setNextPick('/home/you/Projects'));
  await page.click('text=Add folder…');
  await page.locator('.watch-msg', { hasText: 'Now watching /home/you/Projects: no recordable text files' }).waitFor();
  // The report comes before the reload that lists the folder.
  await page.locator('.watch-row', { hasText: '/home/you/Projects' }).waitFor();
  assert.equal(await page.locator('.watch-row').count(), 2);

  await mock(page, (m) => m.setNextPick('/home/you/Projects'));
  await page.click('text=Add folder…');
  await page.locator('.watch-msg', { hasText: 'Already in the watch list /home/you/Projects: rescan registered 0 files.' }).waitFor();

  await page.locator('.watch-row', { hasText: '/home/you/Projects' }).locator('button').click();
  await page.locator('.modal', { hasText: 'Stop watching this folder?' }).waitFor();
  await page.click('.modal-mask', { position: { x: 5, y: 5 } });
  assert.equal(await page.locator('.modal').count(), 0);
  await page.locator('.watch-row', { hasText: '/home/you/Projects' }).locator('button').click();
  await page.click('.modal .danger-confirm');
  await page.locator('.watch-msg', { hasText: 'Stopped watching /home/you/Projects' }).waitFor();
  await page.locator('.watch-row', { hasText: '/home/you/Projects' }).waitFor({ state: 'detached' });
  assert.equal(await page.locator('.watch-row').count(), 1);
  assert.deepEqual(await mock(page, (m) => m.pickCalls()), ['/home/you/Projects', '/home/you/Projects']);
  await assertNoErrors(page);
  await context.close();
});

test('counts the failed files and names each name that can never be recorded', async () => {
  for (const [locale, colorScheme, report, item] of [
    [
      'en',
      'dark',
      'Now watching /home/you/Notes: registered 1 files, first version saved for 0. 1 failed; the next scan retries automatically. Names that can never be recorded (not retried): 1.',
      '/home/you/Notes/<b>深</b>\\.md: 无法映射路径:/home/you/Notes/<b>深</b>\\.md',
    ],
    [
      'zh-CN',
      'light',
      '已守望 /home/you/Notes:新登记 1 个文件,首版入库 0 个。 有 1 个失败,下轮扫描自动重试。 有 1 个文件名无法记录,不会重试。',
      '/home/you/Notes/<b>深</b>\\.md:无法映射路径:/home/you/Notes/<b>深</b>\\.md',
    ],
  ]) {
    const { page, context } = await openSettings({ locale, colorScheme });
    await mock(page, (m) => {
      m.setNextPick('/home/you/Notes');
      m.setNextWatchErrors(1);
      m.setNextWatchRefused([{ path: '/home/you/Notes/<b>深</b>\\.md', reason: '无法映射路径:/home/you/Notes/<b>深</b>\\.md' }]);
    });
    await page.locator('button', { hasText: locale === 'en' ? 'Add folder…' : '添加目录…' }).click();
    const msg = page.locator('.watch-msg');
    await msg.waitFor();
    assert.equal(await msg.getAttribute('title'), report);
    // The failed recording is only counted; the name that can never be recorded is listed.
    assert.deepEqual(await page.locator('.watch-refused-name').allTextContents(), [item]);
    assert.equal(await page.locator('.watch-refused b').count(), 0);
    await page.locator('.watch-refused').scrollIntoViewIfNeeded();
    await shot(page, `settings-watch-refused-${locale}-${colorScheme}`);

    // The next report replaces the list.
    await mock(page, (m) => m.setNextPick('/home/you/Notes'));
    await page.locator('button', { hasText: locale === 'en' ? 'Add folder…' : '添加目录…' }).click();
    await page.locator('.watch-refused-name').first().waitFor({ state: 'detached' });
    await assertNoErrors(page);
    await context.close();
  }
});

test('a long watch report is one line cut with an ellipsis, whole in its tooltip', async () => {
  const { page, context } = await openSettings({ locale: 'en' });
  const dir = '/home/you/' + 'a-folder-with-a-rather-long-name/'.repeat(5) + 'notes';
  await mock(
    page,
    (m, d) => {
      m.setNextPick(d);
      m.setNextWatchErrors(1);
    },
    dir,
  );
  await page.click('text=Add folder…');
  const whole = `Now watching ${dir}: registered 1 files, first version saved for 0. 1 failed; the next scan retries automatically.`;
  const msg = page.locator('.watch-msg', { hasText: whole });
  await msg.waitFor();
  assert.equal(await msg.getAttribute('title'), whole);
  const [sw, cw, lines, overflow] = await msg.evaluate((e) => {
    const st = getComputedStyle(e);
    return [e.scrollWidth, e.clientWidth, Math.round(e.getBoundingClientRect().height / parseFloat(st.lineHeight)), st.textOverflow];
  });
  assert.ok(sw > cw, `the report is not cut: ${sw}/${cw}`);
  assert.equal(lines, 1);
  assert.equal(overflow, 'ellipsis');
  const [box, section] = [await msg.boundingBox(), await page.locator('.settings-section', { has: msg }).boundingBox()];
  assert.ok(box.x + box.width <= section.x + section.width, 'the report runs out of its section');
  await shot(page, 'settings-watch-long-report');
  await assertNoErrors(page);
  await context.close();
});

test('Enter on the unwatch confirmation keeps the folder: the focus starts on Cancel', async () => {
  const { page, context } = await openSettings({ locale: 'en' });
  const before = await page.locator('.watch-row').count();
  await page.locator('.watch-row').first().locator('button').click();
  await page.locator('.modal', { hasText: 'Stop watching this folder?' }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
  await page.keyboard.press('Enter');
  await page.locator('.modal').waitFor({ state: 'detached' });
  assert.equal(await page.locator('.watch-row').count(), before);
  assert.equal(await page.locator('.watch-msg').count(), 0);
  assert.equal((await mock(page, (m) => m.state().watchDirs)).length, before);
  await assertNoErrors(page);
  await context.close();
});

test('a cancelled picker changes nothing', async () => {
  const { page, context } = await openSettings({ locale: 'en' });
  page.once('dialog', (d) => d.dismiss());
  await page.click('text=Add folder…');
  await page.waitForFunction(() => !document.querySelector('.settings button:disabled'));
  assert.equal(await page.locator('.watch-msg').count(), 0);
  assert.deepEqual(await mock(page, (m) => m.pickCalls()), ['(prompt)']);
  await assertNoErrors(page);
  await context.close();
});

test('shows the tools tree with English names, falling back to the Chinese name', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await mock(page, (m) =>
    m.setToolsMenu([
      { name: '组', name_en: 'Group', tagline: '', tagline_en: '', slug: 'g', url: '', children: [
        { name: '子组', name_en: '', tagline: '', tagline_en: '', slug: 's', url: 'https://x.example.com/', children: [
          { name: '深', name_en: 'Deep', tagline: '标语', tagline_en: '', slug: 'd', url: '', children: [] },
          { name: '<i>x</i>', name_en: '', tagline: '<img src=x>', tagline_en: '', slug: 'h', url: 'https://h.example.com/', children: [] },
        ] },
      ] },
    ]),
  );
  await page.locator('.app').waitFor();
  await page.click('.tb-gear');
  await page.locator('.tools-name', { hasText: 'Deep' }).waitFor();
  assert.deepEqual(await page.locator('.tools-name').allTextContents(), ['Group', '子组', 'Deep', '<i>x</i>']);
  assert.equal(await page.locator('.tools-list i, .tools-list img').count(), 0);
  const deep = page.locator('.tools-row', { hasText: 'Deep' });
  assert.equal(await deep.evaluate((e) => getComputedStyle(e).paddingLeft), '36px');
  assert.equal(await deep.locator('.tools-tagline').textContent(), '标语');
  assert.equal(await deep.locator('button').count(), 1);
  await mock(page, (m) => m.setToolsMenu(null));
  await assertNoErrors(page);
  await context.close();
});

test('without a vault the add and start buttons are disabled with a hint', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await mock(page, (m) => m.setInitialized(false));
  await page.click('.tb-gear');
  // The button looks the same while the page still loads: wait for what the load says.
  await settingsLoaded(page);
  await page.locator('.settings-value', { hasText: 'Not running' }).waitFor();
  const add = page.locator('button', { hasText: 'Add folder…' });
  assert.equal(await add.isDisabled(), true);
  assert.equal(await add.getAttribute('title'), 'History vault not initialized yet');
  await assertNoErrors(page);
  await context.close();
});
