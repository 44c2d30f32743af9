// Layout under long names and narrow windows, measured with bounding boxes: no control is
// pushed out, squeezed or covered, the columns line up on every row, and nothing scrolls
// sideways. Each case also leaves a screenshot for a person to look at.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertNoErrors, mock, openApp, shot, startServerAndBrowser, stopServerAndBrowser } from './harness.mjs';

let server, browser;
before(async () => ({ server, browser } = await startServerAndBrowser()));
after(() => stopServerAndBrowser(server, browser));

const LONG_NAME = 'quarterly-planning-notes-for-the-storage-migration-'.repeat(4).slice(0, 197) + '.md';
const LONG_KEY = 'home/you/Documents/projects/storage/' + LONG_NAME;
const NAMES = {
  8: 'abcdefgh',
  52: 'A very long version name that goes on and on, 1234 5',
  60: '这是一个很长的版本名字用来看布局会不会把时间和按钮挤出去 and the words go on',
};
// Sub-pixel layout: boxes that should meet may differ by rounding.
const EPS = 0.5;

/** The box of every element matching `sel` inside each element matching `rowSel`, by row. */
const boxesIn = (page, rowSel, sel = null) =>
  page.$$eval(rowSel, (rows, s) => rows.map((r) => (s ? r.querySelector(s) : r)?.getBoundingClientRect().toJSON() ?? null), sel);

/** Left and right of a DOM rectangle or of a playwright box. */
const edges = (b) => ('left' in b ? b : { left: b.x, right: b.x + b.width, width: b.width });

const within = (innerBox, outerBox, what) => {
  assert.ok(innerBox, `${what} is missing`);
  const [inner, outer] = [edges(innerBox), edges(outerBox)];
  assert.ok(inner.left >= outer.left - EPS && inner.right <= outer.right + EPS, `${what}: ${JSON.stringify(inner)} not inside ${JSON.stringify(outer)}`);
  assert.ok(inner.width > 0, `${what} has no width`);
};

const allEqual = (values, what) => {
  for (const v of values) assert.ok(Math.abs(v - values[0]) <= EPS, `${what} differ: ${values.join(', ')}`);
};

/** No sideways scrolling in the element. */
const noSideways = async (page, sel) => {
  const [sw, cw] = await page.locator(sel).first().evaluate((e) => [e.scrollWidth, e.clientWidth]);
  assert.ok(sw <= cw, `${sel} scrolls sideways: ${sw} > ${cw}`);
};

/** Sets the preview's window size: the mock draws the app in a fixed frame of its own. */
async function windowSize(page, width, height) {
  await page.setViewportSize({ width, height });
  await page.addStyleTag({ content: `html.mock-preview #root { width: ${width}px; height: ${height}px; }` });
}

/** Drags the splitter until the version list is `width` wide, and waits for the list to settle. */
async function listWidth(page, width) {
  const splitter = await page.locator('.splitter').boundingBox();
  const bodyLeft = (await page.locator('.file-body').boundingBox()).x;
  await page.mouse.move(splitter.x + 3, splitter.y + 40);
  await page.mouse.down();
  await page.mouse.move(bodyLeft + width, splitter.y + 40, { steps: 4 });
  await page.mouse.up();
  assert.equal(await page.locator('.vl-pane').evaluate((e) => e.getBoundingClientRect().width), width);
  await page.waitForFunction((w) => document.querySelector('.vl-wrap').getBoundingClientRect().width === w + 6, width);
}

/**
 * On every row of the list: the number, frame-count and hidden badges show whole, and so
 * does the time, in a column no wider than the longest time; with `names`, a version's
 * name shows whole too unless its row has no room left.
 */
async function wholeBadgesAndTimes(page, what, { names = false } = {}) {
  const cut = await page.$$eval(
    '.vl-row',
    (rows, names) =>
      rows.flatMap((r) => {
        const box = r.querySelector('.vl-badges')?.getBoundingClientRect();
        const full = r.querySelector('.vl-line1 > .vl-spacer')?.getBoundingClientRect().width <= 0.5;
        const sel = '.badge.seq, .badge.frames, .badge.hidden' + (names && !full ? ', .badge.named' : '');
        return [...r.querySelectorAll(sel)]
          .filter((b) => {
            const bb = b.getBoundingClientRect();
            return b.scrollWidth > b.clientWidth || (box && bb.right > box.right + 0.5);
          })
          .map((b) => b.textContent);
      }),
    names,
  );
  assert.deepEqual(cut, [], `badges cut ${what}`);
  const times = await page.$$eval('.vl-row:not(.disk-row) .vl-line1 > .row-time', (cells) =>
    cells.map((c) => {
      const range = document.createRange();
      range.selectNodeContents(c);
      return { text: c.textContent, cut: c.scrollWidth > c.clientWidth, width: c.clientWidth, textWidth: range.getBoundingClientRect().width };
    }),
  );
  assert.deepEqual(times.filter((t) => t.cut), [], `times cut ${what}`);
  const longest = Math.max(...times.map((t) => t.textWidth));
  assert.ok(times[0].width <= longest + 3, `the time column keeps room no time needs ${what}: ${times[0].width} for ${longest}`);
}

async function openWithLongNames(locale) {
  const { page, context } = await openApp(browser, server.url, { locale });
  await page.locator('.home-row-item').first().waitFor();
  await mock(
    page,
    (m, key, names) => {
      m.addFile(key, '# long\n');
      const f = m.state().files.find((x) => x.key.endsWith('周报.md'));
      m.setName(f.key, f.versions[4].uuid, names[8]);
      m.setName(f.key, f.versions[3].uuid, names[52]);
      m.setName(f.key, f.versions[2].uuid, names[60]);
      m.setHidden(f.key, f.versions[2].uuid, true);
    },
    LONG_KEY,
    NAMES,
  );
  await page.reload();
  await page.locator('.home-row-item').first().waitFor();
  return { page, context };
}

for (const locale of ['en', 'zh-CN']) {
  test(`home list with a deleted document and a 200-character name, ${locale}`, async () => {
    const { page, context } = await openWithLongNames(locale);
    const rowSel = '.home-row-item';
    const rows = await boxesIn(page, rowSel);
    assert.equal(rows.length, 5);
    for (const cell of ['.row-name', '.row-dir', '.row-time', '.row-count', '.row-badge']) {
      const boxes = await boxesIn(page, rowSel, cell);
      boxes.forEach((b, i) => within(b, rows[i], `${cell} of row ${i}`));
      if (cell !== '.row-name' && cell !== '.row-dir') {
        allEqual(boxes.map((b) => b.left), `${cell} left edges`);
        allEqual(boxes.map((b) => b.right), `${cell} right edges`);
      }
    }
    // The long name gives way with an ellipsis; its folder keeps a readable part.
    const long = page.locator(rowSel, { hasText: 'quarterly-planning' });
    assert.ok(await long.locator('.row-name').evaluate((e) => e.scrollWidth > e.clientWidth));
    assert.ok((await long.locator('.row-dir').boundingBox()).width >= 100);
    assert.equal(await long.locator('.row-count').textContent(), locale === 'en' ? '1 version' : '1 个版本');
    assert.equal(await page.locator('.home-row-item', { hasText: '周报.md' }).locator('.row-count').textContent(), locale === 'en' ? '5 versions' : '5 个版本');
    assert.equal(await page.locator('.badge.deleted').count(), 1);
    await noSideways(page, '.home-list');
    await shot(page, `layout-home-${locale}`);

    // The file view of that name: the folder stays in sight, the icon button keeps its size.
    await long.click();
    const bar = page.locator('.file-view > .toolbar');
    await bar.locator('.stats', { hasText: locale === 'en' ? '1 version total' : '共 1 个版本' }).waitFor();
    const barBox = await bar.boundingBox();
    for (const el of await bar.locator(':scope > *').all()) within(await el.boundingBox(), barBox, await el.getAttribute('class'));
    const refresh = await bar.locator('.icon-btn').boundingBox();
    assert.deepEqual([refresh.width, refresh.height], [28, 28]);
    assert.ok((await bar.locator('.row-dir').boundingBox()).width >= 36);
    await shot(page, `layout-file-long-name-${locale}`);
    await assertNoErrors(page);
    await context.close();
  });

  test(`version rows with names of 8, 52 and 60 characters at every list width, ${locale}`, async () => {
    const { page, context } = await openWithLongNames(locale);
    await page.click('.home-row-item >> text=周报.md');
    await page.locator('.vl-row .badge.named').first().waitFor();
    await page.check('.file-view .toolbar .strict-toggle input');
    await page.locator('.vl-row .badge.hidden').waitFor();

    for (const width of [420, 320, 640, 420]) {
      await listWidth(page, width);

      const rowSel = '.vl-row:not(.disk-row)';
      const rows = await boxesIn(page, rowSel);
      const times = await boxesIn(page, rowSel, '.vl-line1 > .row-time');
      rows.forEach((r, i) => within(times[i], r, `time of row ${i} at ${width}`));
      allEqual(times.map((b) => b.right), `time columns at ${width}`);
      await noSideways(page, '.vl-list');

      // The actions and the chips show on a hovered version row, inside it, the actions
      // after its badges and before the chips, the chips before the time, in one column on
      // every row; the caret, the badges' start and the time stay in place.
      const versionRows = page.locator('.vl-row:not(.disk-row):not(.vl-sess)');
      const chipColumn = [];
      for (const row of await versionRows.all()) {
        const still = async () => Promise.all(['.badge.seq', '.row-time'].map((c) => row.locator(c).boundingBox()));
        const before = await still();
        await row.hover();
        const rowBox = await row.boundingBox();
        const actions = await row.locator('.vl-actions').boundingBox();
        const badges = await row.locator('.vl-badges').boundingBox();
        const pick = await row.locator('.vl-pick').boundingBox();
        const time = await row.locator('.vl-line1 > .row-time').boundingBox();
        within(actions, rowBox, `actions at ${width}`);
        within(pick, rowBox, `chips at ${width}`);
        assert.ok(actions.x >= badges.x + badges.width - EPS, `actions before the badges' end at ${width}`);
        assert.ok(actions.x + actions.width <= pick.x + EPS, `actions overlap the chips at ${width}`);
        assert.ok(pick.x + pick.width <= time.x + EPS, `chips overlap the time at ${width}`);
        chipColumn.push(pick.x);
        for (const b of await row.locator('.vl-actions button').all()) {
          const box = await b.boundingBox();
          assert.deepEqual([box.width, box.height], [26, 22]);
        }
        assert.deepEqual(await still(), before, `hovering moves a row's parts at ${width}`);
      }
      allEqual(chipColumn, `chip columns at ${width}`);
      if (width >= 420) await wholeBadgesAndTimes(page, `at ${width}`);
    }
    // The longest name gives way with an ellipsis and shows itself whole as its tooltip.
    const named = page.locator('.badge.named', { hasText: NAMES[60].slice(0, 6) });
    assert.ok(await named.evaluate((e) => e.scrollWidth > e.clientWidth));
    assert.equal(await named.getAttribute('title'), locale === 'en' ? `“${NAMES[60]}”` : `「${NAMES[60]}」`);
    const hovered = page.locator('.vl-row', { has: named });
    await hovered.hover();
    // Past the fade of the actions, in on this row and out on the others.
    await page.waitForFunction((el) => getComputedStyle(el).opacity === '1', await hovered.locator('.vl-actions').elementHandle());
    await page.waitForTimeout(300);
    await shot(page, `layout-file-names-${locale}`);
    await assertNoErrors(page);
    await context.close();
  });

  test(`a session with a named and a hidden frame at the default list width: its badges show whole, ${locale}`, async () => {
    const { page, context } = await openApp(browser, server.url, { locale });
    await page.locator('.home-row-item').first().waitFor();
    await mock(page, (m) => {
      const f = m.state().files.find((x) => x.key.endsWith('proposal.md'));
      m.setName(f.key, f.versions[2].uuid, '初稿');
      m.setHidden(f.key, f.versions[3].uuid, true);
    });
    await page.reload();
    await page.click('.home-row-item >> text=proposal.md');
    const sess = page.locator('.vl-sess');
    await sess.locator('.badge.hidden').waitFor();
    assert.equal(await page.locator('.vl-pane').evaluate((e) => e.getBoundingClientRect().width), 420);
    assert.equal(await sess.locator('.badge.hidden').textContent(), locale === 'en' ? '1/4 hidden' : '1/4 已隐藏');
    // At rest, with the pointer elsewhere, the name has the chips' room too and shows whole.
    await page.mouse.move(900, 600);
    await wholeBadgesAndTimes(page, 'at 420', { names: true });
    const name = sess.locator('.badge.named');
    assert.ok(await name.evaluate((e) => e.scrollWidth <= e.clientWidth), 'the name is cut at rest');
    await shot(page, `layout-session-badges-${locale}`);
    // Hovered, the chips show and the name gives way rather than the other badges.
    await sess.hover();
    await sess.locator('.vl-pick').waitFor();
    await wholeBadgesAndTimes(page, 'at 420, hovered', { names: true });
    await shot(page, `layout-session-badges-hovered-${locale}`);
    await assertNoErrors(page);
    await context.close();
  });

  test(`a 900 px window: the comparison bar and the lists fit, ${locale}`, async () => {
    const { page, context } = await openWithLongNames(locale);
    await windowSize(page, 900, 700);
    await noSideways(page, '.home-list');
    await shot(page, `layout-900-home-${locale}`);
    await page.click('.home-row-item >> text=周报.md');
    const named = (n) => page.locator('.vl-row:not(.vl-sess)', { has: page.locator('.badge.named', { hasText: NAMES[n].slice(0, 6) }) });
    await named(8).hover();
    await named(8).locator('.chip-left').click();
    await named(52).hover();
    await named(52).locator('.chip-right').click();
    await page.locator('.monaco-diff-editor').waitFor();

    for (const width of [420, 640, 320]) {
      await listWidth(page, width);
      const bar = page.locator('.diff-bar');
      const barBox = await bar.boundingBox();
      assert.ok(barBox.x + barBox.width <= 900 + EPS, `the bar ends past the window at ${width}`);
      for (const el of await bar.locator('.side-label, .side-select, button').all()) {
        within(await el.boundingBox(), barBox, `${await el.getAttribute('class')} at ${width}`);
      }
      for (const b of await bar.locator('.icon-btn').all()) {
        const box = await b.boundingBox();
        assert.deepEqual([box.width, box.height], [28, 28]);
      }
      // Wide enough for a version's number and time, even beside a list of 640 px.
      for (const s of await bar.locator('.side-select').all()) assert.ok((await s.boundingBox()).width >= 60, `a select is squeezed at ${width}`);
      // The layout controls stay together.
      const [seg, close] = [await bar.locator('.seg').boundingBox(), await bar.locator('.icon-btn').last().boundingBox()];
      assert.ok(Math.abs(seg.y + seg.height / 2 - (close.y + close.height / 2)) <= 1, `the layout controls part at ${width}`);
      if (width === 420) await shot(page, `layout-900-diff-${locale}`);
    }
    // Two versions without names: both pickers show their choice whole where the bar has room.
    const unnamed = await page.$$eval('.vl-row:not(.vl-sess):not(.disk-row)', (rows) =>
      rows.filter((r) => !r.querySelector('.badge.named')).map((r) => r.dataset.id),
    );
    assert.ok(unnamed.length >= 1, 'no version without a name');
    await page.locator('.side-select').nth(1).selectOption('disk');
    await page.locator('.side-select').first().selectOption(unnamed[0]);
    for (const width of [420, 320]) {
      await listWidth(page, width);
      for (const s of await page.locator('.side-select').all()) {
        const [label, room] = await s.evaluate((sel) => {
          const st = getComputedStyle(sel);
          const ctx = document.createElement('canvas').getContext('2d');
          ctx.font = `${st.fontStyle} ${st.fontWeight} ${st.fontSize} ${st.fontFamily}`;
          const text = sel.selectedOptions[0].text;
          return [`${text}: ${ctx.measureText(text).width}`, sel.clientWidth - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight)];
        });
        assert.ok(Number(label.split(': ').pop()) <= room + EPS, `picker cut at ${width}: ${label} in ${room}`);
      }
      if (width === 420) await shot(page, `layout-900-pickers-${locale}`);
    }
    await assertNoErrors(page);
    await context.close();
  });
}

test('notice and error bars stand under the header and never move the rows', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  // A document whose file is gone: no disk row, which an unreadable file would not show either.
  const key = await mock(page, (m) => m.state().files.find((f) => f.key.endsWith('周报.md')).key);
  await mock(page, (m, k) => m.setDisk(k, null), key);
  await page.click('.home-row-item >> text=周报.md');
  await page.check('.file-view .toolbar .strict-toggle input');
  const rows = () => page.$$eval('.vl-row', (rs) => rs.map((r) => [r.dataset.id ?? r.className, r.getBoundingClientRect().top]));
  const bodyTop = () => page.locator('.file-body').evaluate((e) => e.getBoundingClientRect().top);
  const header = page.locator('.file-view > .toolbar');
  /** The bar's box, which must hang from the header's lower edge across the view. */
  const underHeader = async (bar) => {
    const [box, head] = [await bar.boundingBox(), await header.boundingBox()];
    assert.ok(Math.abs(box.y - (head.y + head.height)) <= EPS, `the bar is not under the header: ${box.y} vs ${head.y + head.height}`);
    assert.deepEqual([box.x, box.width], [head.x, head.width]);
  };
  await page.locator('.vl-row').nth(3).waitFor();
  const before = await rows();
  const top = await bodyTop();

  // Hiding keeps the row listed while hidden ones are shown; the notice comes and goes.
  const third = page.locator('.vl-row:not(.vl-sess)', { has: page.locator('.badge.seq:text-is("v3")') });
  await third.hover();
  await third.locator('.vl-actions .danger').click();
  const notice = page.locator('.notice', { hasText: 'v3 hidden' });
  await notice.waitFor();
  await underHeader(notice);
  await third.locator('.badge.hidden').waitFor();
  assert.deepEqual(await rows(), before);
  await page.locator('.notice').waitFor({ state: 'detached', timeout: 15000 });
  assert.deepEqual(await rows(), before);

  // An error bar, here from a document that cannot be read: the rows stay where they were.
  await mock(page, (m, k) => {
    m.setDisk(k, '# back\n');
    m.setDiskError(k, '读取失败 /x: 太大');
  }, key);
  await page.click('.file-view .toolbar .icon-btn');
  const error = page.locator('.file-view .error');
  await error.waitFor();
  await underHeader(error);
  assert.equal(await bodyTop(), top);
  assert.deepEqual(await rows(), before);
  await shot(page, 'layout-file-error-bar');
  await assertNoErrors(page);
  await context.close();
});

test('the settings page shows a failed action under its header, and nothing moves', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.click('.tb-gear');
  const sections = () => page.$$eval('.settings-section', (ss) => ss.map((e) => e.getBoundingClientRect().top));
  await page.locator('.watch-row').first().waitFor();
  const before = await sections();
  // The vault goes away behind the page's back: adding a folder fails.
  await mock(page, (m) => {
    m.setInitialized(false);
    m.setNextPick('/home/you/more');
  });
  await page.click('text=Add folder…');
  const error = page.locator('.settings .error');
  await error.waitFor();
  const [box, head] = [await error.boundingBox(), await page.locator('.settings > .toolbar').boundingBox()];
  assert.ok(Math.abs(box.y - (head.y + head.height)) <= EPS, `the bar is not under the header: ${box.y}`);
  assert.deepEqual(await sections(), before);
  await shot(page, 'layout-settings-error-bar');
  await assertNoErrors(page);
  await context.close();
});
