// Names holding bidirectional controls: wherever the page shows a document's name or path,
// a version's name or a folder, each control is spelled out as the text of its UTF-8 bytes,
// as the terminal shows it, so that "invoice", U+202E, "gpj.md" never reads "invoicedm.jpg".
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assertNoErrors, mock, openApp, shot, startServerAndBrowser, stopServerAndBrowser } from './harness.mjs';

let server, browser;
before(async () => ({ server, browser } = await startServerAndBrowser()));
after(() => stopServerAndBrowser(server, browser));

const RLO = '\u202E';
const SHOWN_RLO = '\\xe2\\x80\\xae';
const FOLDER = `home/you/Documents/\u2067q3\u2069`;
const SHOWN_FOLDER = '/home/you/Documents/\\xe2\\x81\\xa7q3\\xe2\\x81\\xa9/';
const NAME = `invoice${RLO}gpj.md`;
const SHOWN_NAME = `invoice${SHOWN_RLO}gpj.md`;

/** No text or tooltip of the page holds a raw control. */
async function noRawControls(page, where) {
  const raw = await page.evaluate(() => {
    const bidi = /[\u202A-\u202E\u2066-\u2069]/;
    const found = [];
    if (bidi.test(document.body.innerText)) found.push('text: ' + document.body.innerText);
    for (const e of document.querySelectorAll('[title]')) if (bidi.test(e.title)) found.push('title: ' + e.title);
    for (const o of document.querySelectorAll('option')) if (bidi.test(o.text)) found.push('option: ' + o.text);
    return found;
  });
  assert.deepEqual(raw, [], where);
}

test('the home list, the file view, its versions and the comparison show the controls as bytes', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.locator('.home-row-item').first().waitFor();
  await mock(
    page,
    (m, key) => {
      m.addFile(key, 'one\n');
      m.addVersion(key, 'one\ntwo\n', { note: 'from \u2066draft\u2069' });
      const f = m.state().files.find((x) => x.key === key);
      m.setName(key, f.versions[1].uuid, `final${'\u202E'}lanif`);
    },
    `${FOLDER}/${NAME}`,
  );
  await page.reload();
  const row = page.locator('.home-row-item', { hasText: 'invoice' });
  assert.equal(await row.locator('.row-name').textContent(), SHOWN_NAME);
  assert.equal(await row.locator('.row-dir').textContent(), SHOWN_FOLDER);
  assert.equal(await row.getAttribute('title'), SHOWN_FOLDER + SHOWN_NAME);
  await noRawControls(page, 'home');
  await shot(page, 'names-home');

  await row.click();
  const head = page.locator('.file-view > .toolbar');
  assert.equal(await head.locator('.brand').textContent(), SHOWN_NAME);
  assert.equal(await head.locator('.brand').getAttribute('title'), SHOWN_FOLDER + SHOWN_NAME);
  assert.equal(await head.locator('.row-dir').textContent(), SHOWN_FOLDER);
  const named = page.locator('.vl-sess .badge.named');
  assert.equal(await named.textContent(), `“final${SHOWN_RLO}lanif”`);
  assert.equal(await page.locator('.vl-sess .vl-note').textContent(), 'from \\xe2\\x81\\xa6draft\\xe2\\x81\\xa9');

  // Both versions side by side, from the session they make: the pickers name them the same way.
  await page.locator('.vl-sess .sess-caret').click();
  const v = (seq) => page.locator('.vl-row:not(.vl-sess)', { has: page.locator(`.badge.seq:text-is("v${seq}")`) });
  await v(1).hover();
  await v(1).locator('.chip-left').click();
  await v(2).hover();
  await v(2).locator('.chip-right').click();
  await page.locator('.monaco-diff-editor').waitFor();
  assert.match(await page.locator('.side-select').nth(1).evaluate((s) => s.selectedOptions[0].text), /“final\\xe2\\x80\\xaelanif”$/);
  await noRawControls(page, 'file view');
  await shot(page, 'names-file');
  await assertNoErrors(page);
  await context.close();
});

test('compare view, compare picker, watch folders and their dialog show the controls as bytes', async () => {
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  const left = `/mock/left/${NAME}`;
  const right = `/mock/right/${NAME}`;
  await mock(
    page,
    (m, l, r) => {
      m.addFsFile('/mock/left', l.split('/').pop(), 'a\n');
      m.addFsFile('/mock/right', r.split('/').pop(), 'b\n');
    },
    left,
    right,
  );
  // The picker: the chosen file's name and its path as tooltip.
  await page.click('.titlebar-tabs >> text=Compare files');
  await mock(page, (m, l, r) => (m.setNextPick(l), m.setNextPick(r)), left, right);
  await page.click('text=Choose left file');
  const picked = page.locator('.home-row .path').first();
  await page.waitForFunction(() => document.querySelector('.home-row .path')?.textContent.startsWith('invoice'));
  assert.equal(await picked.textContent(), SHOWN_NAME);
  assert.equal(await picked.getAttribute('title'), `/mock/left/${SHOWN_NAME}`);
  await page.click('text=Choose right file');
  await page.waitForFunction(() => !document.querySelector('.home-actions .primary').disabled);
  await noRawControls(page, 'compare picker');
  await page.click('text=Start comparing');
  const title = page.locator('.folder-view .pane-title');
  assert.equal(await title.textContent(), `${SHOWN_NAME} ↔ ${SHOWN_NAME}`);
  assert.equal(await title.getAttribute('title'), `${SHOWN_NAME} ↔ ${SHOWN_NAME}`);
  await page.locator('.monaco-diff-editor').waitFor();
  await noRawControls(page, 'compare view');

  // A watch folder: its row, the report and the confirmation.
  await page.click('.tb-gear');
  const dir = `/home/you/${RLO}sgnittes`;
  const shownDir = `/home/you/${SHOWN_RLO}sgnittes`;
  await mock(page, (m, d) => m.setNextPick(d), dir);
  await page.click('text=Add folder…');
  const path = page.locator('.watch-path', { hasText: 'sgnittes' });
  await path.waitFor();
  assert.equal(await path.textContent(), shownDir);
  assert.equal(await path.getAttribute('title'), shownDir);
  assert.match(await page.locator('.watch-msg').textContent(), new RegExp(shownDir.replace(/\\/g, '\\\\')));
  await page.locator('.watch-row', { has: path }).locator('button').click();
  assert.match(await page.locator('.modal .modal-hint').textContent(), new RegExp(shownDir.replace(/\\/g, '\\\\')));
  await noRawControls(page, 'settings');
  await shot(page, 'names-settings');
  await page.click('.modal >> text=Cancel');
  await assertNoErrors(page);
  await context.close();
});
