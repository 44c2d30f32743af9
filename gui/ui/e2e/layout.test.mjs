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
// The time column of every list: 8.5 em of 12 px.
const TIME_COLUMN = 102;
// Every part of a version row that could move.
const ROW_PARTS = '.vl-line1 > *, .vl-line2 > *, .vl-badges > *, .vl-actions > button, .vl-pick > button';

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
 * On every row of the list the badges give way in order: a version's name first, down to
 * its mark and ellipsis, then the counts, each cut with an ellipsis inside the badges'
 * room; the number shows whole, and with `whole` so do the counts. The times show whole,
 * in one column of the same width on every row.
 */
async function badgesAndTimes(page, what, { whole = false } = {}) {
  const wrong = await page.$$eval(
    '.vl-row',
    (rows, whole) =>
      rows.flatMap((r) => {
        const box = r.querySelector('.vl-badges')?.getBoundingClientRect();
        if (!box) return [];
        const out = [];
        const name = r.querySelector('.badge.named');
        const nameGaveWay = !name || name.getBoundingClientRect().width <= 2.5 * parseFloat(getComputedStyle(name).fontSize) + 0.5;
        for (const b of r.querySelectorAll('.vl-badges > .badge')) {
          const bb = b.getBoundingClientRect();
          // Cut by as little as a fraction of a pixel, it already shows an ellipsis.
          const range = document.createRange();
          range.selectNodeContents(b);
          const st = getComputedStyle(b);
          const cut = range.getBoundingClientRect().width > bb.width - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight) + 0.01;
          if (bb.right > box.right + 0.5) out.push(`${b.textContent}: past the badges' room`);
          if (cut && getComputedStyle(b).textOverflow !== 'ellipsis') out.push(`${b.textContent}: cut without an ellipsis`);
          if (b === name) continue;
          if (cut && b.classList.contains('seq')) out.push(`${b.textContent}: the number is cut`);
          else if (cut && (whole || !nameGaveWay)) out.push(`${b.textContent}: cut before the name gave way`);
        }
        return out;
      }),
    whole,
  );
  assert.deepEqual(wrong, [], `badges ${what}`);
  const times = await page.$$eval('.vl-row:not(.disk-row) .vl-line1 > .row-time', (cells) =>
    cells.map((c) => {
      const range = document.createRange();
      range.selectNodeContents(c);
      return { text: c.textContent, cut: c.scrollWidth > c.clientWidth, width: c.clientWidth, textWidth: range.getBoundingClientRect().width };
    }),
  );
  assert.deepEqual(times.filter((t) => t.cut), [], `times cut ${what}`);
  allEqual(times.map((t) => t.width), `time columns ${what}`);
  assert.equal(times[0].width, TIME_COLUMN, `the time column ${what}`);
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
      // every row; hovering moves no part of the row.
      const versionRows = page.locator('.vl-row:not(.disk-row):not(.vl-sess)');
      const chipColumn = [];
      for (const row of await versionRows.all()) {
        const still = () => row.locator(ROW_PARTS).evaluateAll((es) => es.map((e) => [e.className, e.getBoundingClientRect().toJSON()]));
        await page.mouse.move(1200, 700);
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
      if (width >= 420) await badgesAndTimes(page, `at ${width}`, { whole: width >= 640 });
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

  test(`a session with a named and a hidden frame at the default list width: its name gives way first, ${locale}`, async () => {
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
    // The chips keep their room at rest: the row is the same at rest and hovered.
    await page.mouse.move(900, 600);
    await badgesAndTimes(page, 'at 420');
    assert.equal(await sess.locator('.badge.named').getAttribute('title'), locale === 'en' ? '“初稿”' : '「初稿」');
    await shot(page, `layout-session-badges-${locale}`);
    await sess.hover();
    await page.waitForFunction((e) => getComputedStyle(e).opacity === '1', await sess.locator('.vl-pick').elementHandle());
    await badgesAndTimes(page, 'at 420, hovered');
    await shot(page, `layout-session-badges-hovered-${locale}`);
    // With room, every badge shows whole.
    await listWidth(page, 640);
    await badgesAndTimes(page, 'at 640', { whole: true });
    assert.ok(await sess.locator('.badge.named').evaluate((e) => e.scrollWidth <= e.clientWidth), 'the name is cut at 640');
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

/** The longest relative times of either language, for every digit and month. */
const LONGEST_TIMES = (() => {
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const out = [];
  for (let d = 0; d <= 9; d++) {
    const dd = `${d}${d}`;
    out.push(`yesterday ${dd}:${dd}`, `${dd} min ago`, `昨天 ${dd}:${dd}`, `${dd}${dd}年${dd}月${dd}日`, `${dd} 分钟前`);
    for (const m of months) out.push(`${m} ${dd}, ${dd}${dd}`);
  }
  return out;
})();

test('every list has one time column, in which the longest time of either language shows whole', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  const widths = [];
  for (const name of ['proposal.md', '会议记录.md', '周报.md']) {
    await page.click(`.home-row-item >> text=${name}`);
    await page.locator('.vl-row:not(.disk-row) .row-time').first().waitFor();
    widths.push(...(await page.$$eval('.vl-row .vl-line1 > .row-time', (cells) => cells.map((c) => c.getBoundingClientRect().width))));
    await page.click('.file-view > .toolbar .back-btn');
  }
  allEqual([...widths, TIME_COLUMN], 'time columns of three lists');
  await page.click('.home-row-item >> text=周报.md');
  const cut = await page.locator('.vl-row:not(.disk-row) .row-time').first().evaluate((cell, texts) => {
    const out = [];
    for (const text of texts) {
      cell.textContent = text;
      if (cell.scrollWidth > cell.clientWidth) out.push(`${text} (${cell.scrollWidth} in ${cell.clientWidth})`);
    }
    return out;
  }, LONGEST_TIMES);
  assert.deepEqual(cut, []);
  await context.close();
});

test('a row at rest keeps the room of its actions and chips, which fade in while it is hovered or focused; a chip holding a slot stays', async () => {
  const { page, context } = await openWithLongNames('en');
  await page.click('.home-row-item >> text=周报.md');
  await page.check('.file-view .toolbar .strict-toggle input');
  // The named and hidden version.
  const row = page.locator('.vl-row:not(.vl-sess)', { has: page.locator('.badge.named', { hasText: NAMES[60].slice(0, 6) }) });
  await row.locator('.badge.hidden').waitFor();
  await page.mouse.move(1200, 700);
  const looks = () =>
    row.evaluate((r) =>
      ['.vl-actions', '.vl-pick'].map((sel) => {
        const e = r.querySelector(sel);
        const st = getComputedStyle(e);
        const box = e.getBoundingClientRect();
        return { opacity: st.opacity, fade: `${st.transitionProperty} ${st.transitionDuration}`, width: box.width };
      }),
    );
  const atRest = await looks();
  assert.deepEqual(
    atRest.map((l) => [l.opacity, l.fade]),
    [
      ['0', 'opacity 0.12s'],
      ['0', 'opacity 0.12s'],
    ],
  );
  assert.deepEqual(
    atRest.map((l) => l.width),
    [3 * 26 + 2 * 2, 2 * 26 + 4],
  );
  const parts = () => row.locator(ROW_PARTS).evaluateAll((es) => es.map((e) => [e.className, e.getBoundingClientRect().toJSON()]));
  const before = await parts();
  await row.hover();
  await page.waitForFunction((e) => getComputedStyle(e).opacity === '1', await row.locator('.vl-pick').elementHandle());
  assert.deepEqual(await parts(), before, 'hovering moves a part of the row');
  // Held in a slot, its chips stay in sight with the pointer and the focus elsewhere; its
  // actions do not.
  await row.locator('.chip-left').click();
  await page.mouse.move(1200, 700);
  await page.evaluate(() => document.activeElement.blur());
  await page.waitForFunction((e) => getComputedStyle(e).opacity === '0', await row.locator('.vl-actions').elementHandle());
  assert.equal(await row.locator('.vl-pick').evaluate((e) => getComputedStyle(e).opacity), '1');
  // The focus shows them as the pointer does.
  const other = page.locator('.vl-row:not(.vl-sess)', { has: page.locator('.badge.named', { hasText: NAMES[52].slice(0, 6) }) });
  await other.focus();
  await page.waitForFunction((e) => getComputedStyle(e).opacity === '1', await other.locator('.vl-actions').elementHandle());
  await shot(page, 'layout-row-at-rest-and-focused');
  await assertNoErrors(page);
  await context.close();
});

/**
 * The elements matching `sel` whose centre the page does not give to them (or to a part of
 * them): something is drawn over them there. Each as its text or class and what is on top.
 */
const covered = (page, sel) =>
  page.$$eval(sel, (els) =>
    els.flatMap((e) => {
      const r = e.getBoundingClientRect();
      const [x, y] = [r.left + r.width / 2, r.top + r.height / 2];
      // Scrolled out of the window: not in reach.
      if (y < 0 || y > innerHeight || x < 0 || x > innerWidth) return [];
      const hit = document.elementFromPoint(x, y);
      return e === hit || e.contains(hit) ? [] : [`${e.className || e.tagName} "${e.textContent.slice(0, 30)}" under ${hit?.className}`];
    }),
  );

/** The bar stands in the page between `header` and `content`: under the one, above the other, as wide as the page. */
async function inFlow(bar, header, content) {
  const [box, head, body] = [await bar.boundingBox(), await header.boundingBox(), await content.boundingBox()];
  assert.ok(Math.abs(box.y - (head.y + head.height)) <= EPS, `the bar is not under the header: ${box.y} vs ${head.y + head.height}`);
  assert.ok(body.y >= box.y + box.height - EPS, `the content starts under the bar: ${body.y} vs ${box.y + box.height}`);
  assert.deepEqual([box.x, box.width], [head.x, head.width]);
}

// The parts of the file view a user clicks: its rows and the comparison bar's controls.
const FILE_CONTROLS = '.vl-row, .diff-bar .side-select, .diff-bar button';

test('a notice or an error in the file view stands between header and content: every row and control stays clickable', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.click('.home-row-item >> text=周报.md');
  const header = page.locator('.file-view > .toolbar');
  const content = page.locator('.file-body');
  await page.locator('.disk-row').waitFor();
  const third = page.locator('.vl-row:not(.vl-sess)', { has: page.locator('.badge.seq:text-is("v3")') });
  // A comparison, so that its bar's controls are there too.
  await third.hover();
  await third.locator('.chip-left').click();
  await page.locator('.disk-row').hover();
  await page.locator('.disk-row .chip-right').click();
  await page.locator('.diff-bar .side-select').first().waitFor();
  await page.check('.file-view .toolbar .strict-toggle input');
  const top = (await content.boundingBox()).y;

  // An action's notice, for its 5 s.
  await third.hover();
  await third.locator('.vl-actions .danger').click();
  const notice = page.locator('.notice', { hasText: 'v3 hidden' });
  await notice.waitFor();
  await third.locator('.badge.hidden').waitFor();
  await inFlow(notice, header, content);
  assert.deepEqual(await covered(page, FILE_CONTROLS), []);
  assert.ok((await page.locator('.vl-row').count()) >= 3);
  await shot(page, 'layout-file-notice-bar');
  // Once it is gone the content comes back up.
  await notice.waitFor({ state: 'detached', timeout: 15000 });
  assert.equal((await content.boundingBox()).y, top);

  // A failed action's error, which stands until the next load.
  await third.hover();
  await third.locator('.vl-actions button[title="Name"]').click();
  await page.fill('.modal-input', '-' + 'a name no version may have, as it begins with a dash'.slice(0, 58));
  await page.keyboard.press('Enter');
  const error = page.locator('.file-view > .page-bars .error');
  await error.waitFor();
  await inFlow(error, header, content);
  assert.deepEqual(await covered(page, FILE_CONTROLS), []);
  await page.locator('.monaco-diff-editor .line-insert').first().waitFor();
  await shot(page, 'layout-file-error-bar');
  // The first row takes a click where it is drawn.
  await page.locator('.disk-row').click();
  await page.locator('.disk-row.vl-active').waitFor();
  await assertNoErrors(page);
  await context.close();
});

test('an error in the home view stands between toolbar and list: every row stays clickable', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.locator('.home-row-item').first().waitFor();
  // The vault goes away behind the page's back: starting the daemon fails, the list stays.
  await mock(page, (m) => m.setInitialized(false));
  await page.click('text=Start daemon');
  const error = page.locator('.home > .page-bars .error');
  await error.waitFor();
  await inFlow(error, page.locator('.home > .toolbar'), page.locator('.home-body'));
  assert.ok((await page.locator('.home-row-item').count()) >= 3);
  assert.deepEqual(await covered(page, '.home-row-item, .home > .toolbar > *'), []);
  await shot(page, 'layout-home-error-bar');
  await page.locator('.home-row-item').first().click();
  await page.locator('.file-view').waitFor();
  await assertNoErrors(page);
  await context.close();
});

test('the settings page shows a failed action between its header and its sections', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.click('.tb-gear');
  await page.locator('.watch-row').first().waitFor();
  // The vault goes away behind the page's back: adding a folder fails.
  await mock(page, (m) => {
    m.setInitialized(false);
    m.setNextPick('/home/you/more');
  });
  await page.click('text=Add folder…');
  const error = page.locator('.settings .error');
  await error.waitFor();
  await inFlow(error, page.locator('.settings > .toolbar'), page.locator('.settings-body'));
  assert.deepEqual(await covered(page, '.settings-section button:not(:disabled)'), []);
  await shot(page, 'layout-settings-error-bar');
  await assertNoErrors(page);
  await context.close();
});
