// The file view against the preview mock: sessions, slots and comparison, version actions.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import {
  assertNoErrors,
  editorLoaded,
  editorRequests,
  holdIdleCallbacks,
  mock,
  openApp,
  runIdleCallbacks,
  startServerAndBrowser,
  stopServerAndBrowser,
} from './harness.mjs';

let server, browser;
before(async () => ({ server, browser } = await startServerAndBrowser()));
after(() => stopServerAndBrowser(server, browser));

async function openFile(name, opts = { locale: 'en' }) {
  const { page, context } = await openApp(browser, server.url, opts);
  await page.click(`.home-row-item >> text=${name}`);
  await page.locator('.file-view .vl-row').first().waitFor();
  return { page, context };
}

const row = (page, seq) => page.locator('.vl-row:not(.vl-sess)', { has: page.locator(`.badge.seq:text-is("v${seq}")`) });

// Puts version `left` on the left and `right` on the right, and waits for the changes drawn.
async function compareVersions(page, left, right) {
  await row(page, left).hover();
  await row(page, left).locator('.chip-left').click();
  await row(page, right).hover();
  await row(page, right).locator('.chip-right').click();
  await page.locator('.monaco-diff-editor .line-insert').first().waitFor();
}

test('a burst of edits is one session row that expands into its frames', async () => {
  const { page, context } = await openFile('proposal.md', { locale: 'en', init: holdIdleCallbacks });
  const sess = page.locator('.vl-sess');
  assert.equal(await sess.count(), 1);
  assert.equal(await sess.locator('.badge.seq').textContent(), 'v2–5');
  assert.equal(await sess.locator('.badge.frames').textContent(), '4 frames');
  assert.equal(await page.locator('.disk-row').count(), 1);
  assert.equal(await page.locator('.stats').textContent(), '5 versions total');
  await sess.locator('.sess-caret').click();
  assert.equal(await page.locator('.vl-frame').count(), 4);
  await sess.locator('.sess-caret').click();
  assert.equal(await page.locator('.vl-frame').count(), 0);
  // The timeline alone never loads the editor's code, also once the page is idle.
  await runIdleCallbacks(page);
  await page.waitForLoadState('networkidle');
  assert.deepEqual(await editorRequests(page), []);
  assert.equal(await editorLoaded(page), false);
  await assertNoErrors(page);
  await context.close();
});

test("the rows stand where they stay while the view loads: the disk row's place is kept until the file is read", async () => {
  const { page, context } = await openApp(browser, server.url, {
    locale: 'en',
    // Every drawing of the list, from the first one on: where its session row stands.
    init: () => {
      window.__tops = [];
      new MutationObserver(() => {
        const row = document.querySelector('.vl-sess');
        if (row) window.__tops.push(row.getBoundingClientRect().top);
      }).observe(document, { subtree: true, childList: true, attributes: true });
    },
  });
  await page.click('.home-row-item >> text=proposal.md');
  await page.locator('.disk-row').waitFor();
  const tops = await page.evaluate(() => [...new Set(window.__tops)]);
  assert.equal(tops.length, 1, `the session row moved: ${tops.join(', ')}`);
  // A file that is gone gives its place back once that is known.
  await page.click('.file-view > .toolbar .back-btn');
  await page.click('.home-row-item >> text=草稿.md');
  await page.locator('.file-view .toolbar .ghost:disabled', { hasText: 'Recent changes' }).waitFor();
  await page.locator('.disk-room').waitFor({ state: 'detached' });
  assert.equal(await page.locator('.disk-row').count(), 0);
  await assertNoErrors(page);
  await context.close();
});

test('the editor is loaded by the first comparison, not by an idle page', async () => {
  const { page, context } = await openFile('周报.md', { locale: 'en', init: holdIdleCallbacks });
  await runIdleCallbacks(page);
  await page.waitForLoadState('networkidle');
  assert.deepEqual([await editorLoaded(page), page.workers().length], [false, 0]);
  await row(page, 2).hover();
  await row(page, 2).locator('.chip-left').click();
  await row(page, 5).hover();
  await row(page, 5).locator('.chip-right').click();
  await page.locator('.monaco-diff-editor .line-insert').first().waitFor();
  assert.equal(await editorLoaded(page), true);
  assert.equal((await editorRequests(page)).filter((u) => /\/setup-/.test(u)).length, 1);
  assert.equal(page.workers().length, 1);
  await assertNoErrors(page);
  await context.close();
});

// How WebKitGTK names itself; the editor component changes its clipboard handling for it.
const WEBKIT_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';

/** For `openApp`'s `init`: counts the page's writes to the clipboard in `window.__clipboardWrites`. */
function countClipboardWrites() {
  window.__clipboardWrites = 0;
  const clipboard = navigator.clipboard;
  if (!clipboard) return;
  for (const name of ['write', 'writeText']) {
    const real = clipboard[name].bind(clipboard);
    clipboard[name] = (...args) => {
      window.__clipboardWrites++;
      return real(...args);
    };
  }
}

test('50 clicks through the file view in a WebKit page: no clipboard write, no error', async () => {
  const { page, context } = await openFile('周报.md', { locale: 'en', userAgent: WEBKIT_UA, init: countClipboardWrites });
  const logged = [];
  page.on('console', (m) => m.type() === 'error' && logged.push(m.text()));
  const clicks = [
    () => row(page, 3).click(),
    () => page.locator('.disk-row').click(),
    async () => {
      await row(page, 2).hover();
      await row(page, 2).locator('.chip-left').click();
    },
    async () => {
      await row(page, 5).hover();
      await row(page, 5).locator('.chip-right').click();
    },
    () => page.click('.diff-bar >> text=Inline'),
    () => page.click('.diff-bar >> text=Split'),
    () => page.click('.diff-bar .icon-btn[title="Swap sides"]'),
    () => page.locator('.monaco-diff-editor .view-lines').first().click(),
    () => row(page, 4).click(),
    () => page.locator('.monaco-editor .view-lines').first().click(),
    () => page.click('text=Back to comparison'),
    () => page.click('.diff-bar .icon-btn[title^="Close"]'),
  ];
  let n = 0;
  while (n < 50) {
    for (const click of clicks) {
      if (n++ >= 50) break;
      await click();
    }
  }
  await page.locator('.pane-hint, .diff-bar, .pane-head').first().waitFor();
  assert.equal(await editorLoaded(page), true);
  assert.deepEqual([await page.evaluate(() => window.__clipboardWrites), logged], [0, []]);
  await assertNoErrors(page);
  await context.close();
});

test('two versions compare side by side and inline; a row click previews one version', async () => {
  const { page, context } = await openFile('周报.md');
  await row(page, 2).hover();
  await row(page, 2).locator('.chip-left').click();
  await row(page, 5).hover();
  await row(page, 5).locator('.chip-right').click();
  await page.locator('.monaco-diff-editor').waitFor();
  await page.locator('.monaco-diff-editor .line-insert').first().waitFor();
  assert.equal(await page.locator('.monaco-diff-editor.side-by-side').count(), 1);
  await page.click('.diff-bar >> text=Inline');
  await page.waitForFunction(() => !document.querySelector('.monaco-diff-editor.side-by-side'));
  await page.click('.diff-bar .icon-btn[title="Swap sides"]');
  assert.equal(await page.locator('.side-select').first().inputValue(), await row(page, 5).getAttribute('data-id'));

  await row(page, 3).click();
  await page.locator('.pane-head', { hasText: 'v3 ·' }).waitFor();
  await page.locator('.monaco-editor .view-lines', { hasText: '评审数据模型' }).waitFor();
  await page.click('text=Back to comparison');
  await page.locator('.diff-bar').waitFor();
  await page.click('.diff-bar .icon-btn[title^="Close"]');
  await page.locator('.pane-hint').waitFor();
  await assertNoErrors(page);
  await context.close();
});

test("the overview marks of a comparison are the palette's inserted and removed colours at 70%, in either theme", async () => {
  const { page, context } = await openFile('周报.md');
  /** The colours the overview ruler of one side draws, as r,g,b,a. */
  const marks = (side) =>
    page.evaluate((side) => {
      const c = document.querySelector(`.diffOverview canvas.${side}`);
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const seen = new Set();
      for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0) seen.add([...d.slice(i, i + 4)].join(','));
      return [...seen];
    }, side);
  // Canvas pixels round by one.
  const near = (seen, want) => seen.length > 0 && seen.every((c) => c.split(',').every((v, i) => Math.abs(v - want[i]) <= 1));
  const expectMarks = async (side, want, what) => {
    let seen = [];
    for (let tries = 0; tries < 50 && !near(seen, want); tries++) {
      await page.waitForTimeout(100);
      seen = await marks(side);
    }
    assert.ok(near(seen, want), `${what}: ${seen.join(' ')}`);
  };
  // Version 1 against version 6: lines inserted on the right.
  await compareVersions(page, 1, 6);
  await expectMarks('modified', [78, 201, 176, 179], 'inserted, dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await expectMarks('modified', [22, 128, 60, 179], 'inserted, light');
  // Swapped: the same lines removed on the left.
  await page.click('.diff-bar .icon-btn[title="Swap sides"]');
  await page.locator('.monaco-diff-editor .line-delete').first().waitFor();
  await expectMarks('original', [194, 65, 58, 179], 'removed, light');
  await page.emulateMedia({ colorScheme: 'dark' });
  await expectMarks('original', [241, 76, 76, 179], 'removed, dark');
  await assertNoErrors(page);
  await context.close();
});

test('wrapped lines stay lined up side by side, with a filler only where one side has more', async () => {
  // Lines that wrap on both sides; the second version drops line 3 and changes line 6.
  const lines = Array.from({ length: 12 }, (_, i) => `line ${i} ${'and some more words '.repeat(4)}end`);
  const changed = lines.filter((_, i) => i !== 3).map((l) => (l.startsWith('line 6 ') ? l.replace('more', 'other') : l));
  const now = Math.floor(Date.now() / 1000);
  const version = (n, text) => ({ uuid: String(n).repeat(40), epoch: now - 3600 * (3 - n), src: 'manual', note: null, added: 1, removed: 0, name: null, hidden: false, text });
  const a = lines.join('\n') + '\n';
  const b = changed.join('\n') + '\n';
  const vault = { initialized: true, files: [{ key: 'home/you/notes/wrapped.md', deleted: false, disk: b, versions: [version(1, a), version(2, b)] }] };
  const { page, context } = await openApp(browser, server.url, { locale: 'en', storage: { tarnwick_mock_v1: JSON.stringify(vault) } });
  await page.click('.home-row-item >> text=wrapped.md');
  await compareVersions(page, 1, 2);
  const sides = await page.evaluate(() =>
    [...document.querySelectorAll('.monaco-diff-editor .editor.original, .monaco-diff-editor .editor.modified')].map((side) => {
      const top = (text) =>
        [...side.querySelectorAll('.view-line')]
          .find((l) => l.textContent.replace(/\u00a0/g, ' ').startsWith(text))
          ?.getBoundingClientRect().top;
      return {
        wraps: side.querySelectorAll('.view-line').length > 12,
        fillers: [...side.querySelectorAll('.diagonal-fill')].map((f) => f.getBoundingClientRect().height),
        tops: ['line 2 ', 'line 4 ', 'line 9 '].map(top),
      };
    }),
  );
  assert.equal(sides.length, 2);
  const [original, modified] = sides;
  assert.deepEqual([original.wraps, modified.wraps], [true, true]);
  // The dropped line's room is kept on the changed side, and no filler there is empty.
  assert.deepEqual(original.fillers, []);
  assert.equal(modified.fillers.length, 1);
  assert.ok(modified.fillers[0] > 0, `filler height ${modified.fillers[0]}`);
  for (const [i, t] of original.tops.entries()) {
    assert.ok(t !== undefined && Math.abs(t - modified.tops[i]) < 1, `tops differ: ${original.tops} vs ${modified.tops}`);
  }
  await assertNoErrors(page);
  await context.close();
});

test('a comparison replaced while its worker is busy ends on the newest pair', async () => {
  // Large enough that the worker is still computing one pair when the next ones arrive.
  const body = Array.from({ length: 6000 }, (_, i) => `row ${i} of a long enough document`).join('\n') + '\n';
  const now = Math.floor(Date.now() / 1000);
  const version = (n) => ({
    uuid: String(n).repeat(40),
    epoch: now - 3600 * (5 - n),
    src: 'manual',
    note: null,
    added: 1,
    removed: 0,
    name: null,
    hidden: false,
    text: `first line of v${n}\n` + body.replaceAll('0 of', `${n} of`),
  });
  const versions = [1, 2, 3, 4].map(version);
  const vault = { initialized: true, files: [{ key: 'home/you/notes/busy.md', deleted: false, disk: versions[3].text, versions }] };
  const { page, context } = await openApp(browser, server.url, { locale: 'en', storage: { tarnwick_mock_v1: JSON.stringify(vault) } });
  await page.click('.home-row-item >> text=busy.md');
  await compareVersions(page, 1, 2);
  const right = page.locator('.side-select').nth(1);
  for (const n of [3, 4]) await right.selectOption(await row(page, n).getAttribute('data-id'));
  const firstLine = (side) =>
    page.evaluate((s) => document.querySelector(`.monaco-diff-editor .editor.${s} .view-line`)?.textContent.replace(/\u00a0/g, ' '), side);
  await page.waitForFunction(() =>
    document.querySelector('.monaco-diff-editor .editor.modified .view-lines')?.textContent.replace(/\u00a0/g, ' ').includes('first line of v4'),
  );
  await page.locator('.monaco-diff-editor .editor.modified .line-insert').first().waitFor();
  assert.deepEqual([await firstLine('original'), await firstLine('modified')], ['first line of v1', 'first line of v4']);
  assert.equal(await page.locator('.monaco-diff-editor').count(), 1);
  await assertNoErrors(page);
  await context.close();
});

/** For `openApp`'s `init`: each state the file view's "Recent changes" is drawn in, as [disabled, title], in `window.__recentStates`. */
function recordRecentStates() {
  window.__recentStates = [];
  new MutationObserver(() => {
    const button = [...document.querySelectorAll('.file-view .toolbar button')].find((b) => b.textContent === 'Recent changes');
    if (!button) return;
    const last = window.__recentStates.at(-1);
    if (last?.[0] !== button.disabled || last?.[1] !== button.title) window.__recentStates.push([button.disabled, button.title]);
  }).observe(document, { subtree: true, childList: true, attributes: true });
}

const recentStates = (page) => page.evaluate(() => window.__recentStates);

test('recent changes compares the newest version with the file on disk', async () => {
  const { page, context } = await openFile('周报.md', { locale: 'en', init: recordRecentStates });
  const recent = page.locator('.toolbar button', { hasText: 'Recent changes' });
  const sides = () => page.locator('.side-select').evaluateAll((selects) => selects.map((s) => s.value));
  // The disk file has the newest version's text: the comparison shows the save that led to it.
  await recent.click();
  await page.locator('.monaco-diff-editor').waitFor();
  assert.deepEqual(await sides(), [await row(page, 5).getAttribute('data-id'), 'disk']);

  const key = await mock(page, (m) => m.state().files.find((f) => f.key.endsWith('周报.md')).key);
  await mock(page, (m, k) => m.setDisk(k, '# 本周工作\n改过的内容\n'), key);
  const seen = (await recentStates(page)).length;
  await page.click('.toolbar .icon-btn[title="Refresh"]');
  // The refresh has brought the new disk text once the comparison shows it.
  await page.locator('.monaco-diff-editor .editor.modified .view-lines', { hasText: '改过的内容' }).waitFor();
  // Until the page knows the newest version no longer equals the disk file, the button is
  // off rather than offering the left side of the old answer.
  assert.ok((await recentStates(page)).slice(seen).some(([disabled]) => disabled), 'never off while the disk text was compared');
  await recent.click();
  await page.locator('.monaco-diff-editor .line-delete').first().waitFor();
  assert.deepEqual(await sides(), [await row(page, 6).getAttribute('data-id'), 'disk']);
  await assertNoErrors(page);
  await context.close();
});

test('naming a version: Enter saves, an input-method Enter does not, a bad name cannot be saved', async () => {
  const { page, context } = await openFile('周报.md');
  await row(page, 4).hover();
  await row(page, 4).locator('.vl-actions button[title="Name"]').click();
  const input = page.locator('.modal-input');
  await input.fill('a|b');
  assert.equal(await page.locator('.modal-error').count(), 1);
  assert.equal(await page.locator('.modal button', { hasText: 'Save' }).isDisabled(), true);
  await input.fill('  定稿  ');
  await input.dispatchEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true });
  assert.equal(await page.locator('.modal').count(), 1);
  await input.press('Enter');
  await page.locator('.notice', { hasText: 'v4 named “定稿”' }).waitFor();
  await row(page, 4).locator('.badge.named', { hasText: '“定稿”' }).waitFor();

  await row(page, 4).hover();
  await row(page, 4).locator('.vl-actions button[title="Name"]').click();
  await input.fill('   ');
  await input.press('Enter');
  await page.locator('.notice', { hasText: 'v4 name cleared' }).waitFor();
  await row(page, 4).locator('.badge.named').waitFor({ state: 'detached' });
  await assertNoErrors(page);
  await context.close();
});

test('hiding and unhiding update the list and the count', async () => {
  const { page, context } = await openFile('周报.md');
  await row(page, 3).hover();
  await row(page, 3).locator('.vl-actions .danger').click();
  await page.locator('.notice', { hasText: 'v3 hidden (can be unhidden)' }).waitFor();
  await row(page, 3).waitFor({ state: 'detached' });
  assert.equal(await page.locator('.stats').textContent(), '5 versions total (1 hidden)');
  await page.check('.toolbar .strict-toggle input');
  await row(page, 3).locator('.badge.hidden').waitFor();
  assert.equal(await page.locator('.stats').textContent(), '6 versions total (1 hidden)');
  await row(page, 3).hover();
  await row(page, 3).locator('.vl-actions button[title="Unhide"]').click();
  await page.locator('.notice', { hasText: 'v3 unhidden' }).waitFor();
  await assertNoErrors(page);
  await context.close();
});

test('restore over unrecorded edits adds the safety and the restored version', async () => {
  const { page, context } = await openFile('周报.md');
  const key = await mock(page, (m) => m.state().files.find((f) => f.key.endsWith('周报.md')).key);
  await mock(page, (m, k) => m.setDisk(k, '# 本周工作\n未记录的修改\n'), key);
  await row(page, 2).hover();
  await row(page, 2).locator('.vl-actions button[title^="Restore to v2"]').click();
  await page.locator('.modal', { hasText: 'Restore to this version?' }).waitFor();
  await page.click('.modal .danger-confirm');
  await page.locator('.notice', { hasText: 'Restored to v2' }).waitFor();
  // Both new versions are seconds apart, so they form a session.
  const sess = page.locator('.vl-sess', { hasText: 'v7–8' });
  await sess.locator('.sess-caret').click();
  assert.equal(await row(page, 7).locator('.vl-src').textContent(), 'Safety backup before restore');
  assert.equal(await row(page, 8).locator('.vl-src').textContent(), 'Created by restore');
  const state = await mock(page, (m, k) => m.state().files.find((f) => f.key === k), key);
  assert.equal(state.disk, state.versions[1].text);
  await assertNoErrors(page);
  await context.close();
});

test('version rows take the focus with Tab and open with Enter; Enter in the restore confirmation restores nothing', async () => {
  const { page, context } = await openFile('周报.md');
  await page.locator('.disk-row').focus();
  const focusedRow = () => page.evaluate(() => document.activeElement.querySelector('.badge.seq')?.textContent ?? null);
  // From the disk row, past its two chips, to the newest version's row.
  for (let i = 0; i < 6 && (await focusedRow()) !== 'v6'; i++) await page.keyboard.press('Tab');
  assert.equal(await focusedRow(), 'v6');
  await page.keyboard.press('Enter');
  await page.locator('.pane-head', { hasText: 'v6 ·' }).waitFor();

  // Its restore button, by keyboard: the dialog opens with the focus on Cancel.
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.title), 'Restore to v6 (auto backup before replacing)');
  await page.keyboard.press('Enter');
  await page.locator('.modal', { hasText: 'Restore to this version?' }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Cancel');
  await page.keyboard.press('Enter');
  await page.locator('.modal').waitFor({ state: 'detached' });
  assert.equal(await page.locator('.notice').count(), 0);
  const key = await mock(page, (m) => m.state().files.find((f) => f.key.endsWith('周报.md')).key);
  assert.equal((await mock(page, (m, k) => m.state().files.find((f) => f.key === k).versions.length, key)), 6);
  await assertNoErrors(page);
  await context.close();
});

test('a document too large to read says so and keeps its versions; it is not taken for deleted', async () => {
  const { page, context } = await openFile('周报.md');
  const key = await mock(page, (m) => m.state().files.find((f) => f.key.endsWith('周报.md')).key);
  const reason = '读取失败 /home/you/Documents/work/周报.md: 文件超过 16 MiB 上限';
  await mock(page, (m, k, r) => m.setDiskError(k, r), key, reason);
  await page.click('.toolbar .icon-btn[title="Refresh"]');
  await page.locator('.file-view > .page-bars .error', { hasText: reason }).waitFor();
  assert.equal(await page.locator('.stats').textContent(), '6 versions total');
  assert.equal(await page.locator('.vl-row:not(.disk-row)').count(), 6);
  assert.equal(await page.locator('.disk-row').count(), 0);
  assert.notEqual(await page.locator('.toolbar button', { hasText: 'Recent changes' }).getAttribute('title'), 'File deleted; nothing to compare');
  // Asked for in a comparison, the disk side says the same.
  await page.click('.toolbar button:has-text("Recent changes")');
  await page.locator('.diff-bar + .error', { hasText: reason }).waitFor();
  assert.equal(await page.locator('text=The file has been deleted from disk').count(), 0);
  await assertNoErrors(page);
  await context.close();
});

test('a deleted file has no disk row and recent changes is disabled', async () => {
  const { page, context } = await openFile('草稿.md', { locale: 'en', init: recordRecentStates });
  const recent = page.locator('.toolbar button', { hasText: 'Recent changes' });
  // Known once the page has asked for the disk file.
  await page.locator('.toolbar button[title="File deleted; nothing to compare"]').waitFor();
  assert.equal(await recent.isDisabled(), true);
  assert.equal(await page.locator('.disk-row').count(), 0);
  // Also before that answer came, the button never offered a comparison with the disk file.
  assert.deepEqual((await recentStates(page)).filter(([disabled]) => !disabled), []);
  await assertNoErrors(page);
  await context.close();
});

test('the splitter stops at 640 px and a double click resets it', async () => {
  const { page, context } = await openFile('周报.md');
  const box = await page.locator('.splitter').boundingBox();
  const bodyLeft = (await page.locator('.file-body').boundingBox()).x;
  // What lies under the pointer, and how wide the list column is drawn.
  const underPointer = (x, y) =>
    page.evaluate(([x, y]) => [document.elementFromPoint(x, y)?.className, document.querySelector('.vl-wrap').getBoundingClientRect().width], [x, y]);
  await page.mouse.move(box.x + 3, box.y + 100);
  await page.mouse.down();
  // The column's edge follows the drag at once: the splitter stays under the pointer.
  await page.mouse.move(bodyLeft + 560, box.y + 100, { steps: 3 });
  assert.deepEqual(await underPointer(bodyLeft + 560, box.y + 100), ['splitter', 566]);
  await page.mouse.move(box.x + 900, box.y + 100, { steps: 5 });
  await page.mouse.up();
  assert.equal(await page.locator('.vl-pane').evaluate((e) => e.getBoundingClientRect().width), 640);
  assert.deepEqual(await underPointer(bodyLeft + 643, box.y + 100), ['splitter', 646]);
  // Away from the middle, where the list toggle sits over the splitter.
  await page.locator('.splitter').dblclick({ position: { x: 3, y: 20 } });
  assert.equal(await page.locator('.vl-pane').evaluate((e) => e.getBoundingClientRect().width), 420);
  assert.deepEqual(await underPointer(bodyLeft + 423, box.y + 100), ['splitter', 426]);
  await assertNoErrors(page);
  await context.close();
});

test('the list toggle slides the column out and back, and its glyph follows', async () => {
  const { page, context } = await openFile('周报.md');
  const body = await page.locator('.file-body').boundingBox();
  const middle = body.y + body.height / 2;
  await page.evaluate(() => {
    window.__slid = [];
    document.querySelector('.vl-wrap').addEventListener('transitionrun', (e) => {
      if (e.target.matches('.vl-wrap, .vl-slide')) window.__slid.push(`${e.target.className} ${e.propertyName}`);
    });
  });
  const wrapWidth = () => page.locator('.vl-wrap').evaluate((e) => e.getBoundingClientRect().width);
  const toggle = page.locator('.vl-toggle');

  await page.mouse.move(body.x + 428, middle);
  await page.locator('.vl-toggle.vl-near').waitFor();
  await toggle.click();
  await page.locator('.vl-toggle[title="Expand version list"]', { hasText: '›' }).waitFor();
  assert.equal(await wrapWidth(), 0);

  await page.mouse.move(body.x + 8, middle);
  await page.locator('.vl-toggle.vl-near').waitFor();
  await toggle.click();
  await page.locator('.vl-toggle[title="Collapse version list"]', { hasText: '‹' }).waitFor();
  await page.waitForFunction(() => document.querySelector('.vl-wrap').getBoundingClientRect().width === 426);
  // Both ways the column slid rather than jumped.
  assert.deepEqual((await page.evaluate(() => window.__slid)).sort(), ['vl-slide transform', 'vl-slide transform', 'vl-wrap width', 'vl-wrap width']);
  await assertNoErrors(page);
  await context.close();
});
