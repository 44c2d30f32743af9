// Speed of the desktop front-end in headless Chromium against the preview mock.
// Usage (after ./x built build/ui-dist):  node bench/ui.mjs [ROUNDS]
// Like against like, alternating: a large data set (A) and the small one (B) in turn,
// each run in a fresh browser context; medians with min and max, and A/B ratios. The
// comparison is measured in the real window by bench/compare.sh.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, gzipSync } from 'node:zlib';
import { DIST, launchBrowser, openApp, scriptRequests, startServer } from '../gui/ui/e2e/harness.mjs';


const ROUNDS = Number(process.argv[2] ?? 5);
const DAY = 86400;
const now = Math.floor(Date.now() / 1000);
const hex = (n, w) => n.toString(16).padStart(w, '0');
const uuid = (i) => hex(i, 40);

function version(i, epoch, text) {
  return { uuid: uuid(i), epoch, src: 'manual', note: null, added: 1, removed: 0, name: null, hidden: false, text };
}

function vault(files) {
  return JSON.stringify({
    initialized: true, daemonRunning: true, autostartEnabled: true, watchDirs: [],
    updateStatus: 'upToDate', recordIntervalSec: 180, files,
  });
}

/** n documents of one small version each, spread over a year. */
function manyFiles(n) {
  const files = [];
  for (let i = 0; i < n; i++) {
    const key = `home/you/notes/project-${i % 97}/note-${i}.md`;
    files.push({ key, deleted: false, disk: `# ${i}\n`, versions: [version(i, now - ((i * 3163) % (365 * DAY)), `# ${i}\n`)] });
  }
  return vault(files);
}

/** One document with n versions, 10 minutes apart. */
function manyVersions(n) {
  const versions = [];
  for (let i = 0; i < n; i++) versions.push(version(i, now - (n - i) * 600, `line ${i}\n`));
  return vault([{ key: 'home/you/notes/long.md', deleted: false, disk: `line ${n - 1}\n`, versions }]);
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { med: s[Math.floor(s.length / 2)], min: s[0], max: s[s.length - 1] };
};
const fmt = (xs) => {
  const { med, min, max } = stats(xs);
  return `${med.toFixed(1)} ms (min ${min.toFixed(1)}, max ${max.toFixed(1)})`;
};
const ratio = (a, b) => (stats(a).med / stats(b).med).toFixed(2) + '×';

const server = await startServer();
const browser = await launchBrowser();

/** Opens the app on a stored vault; returns the page once `ready` is drawn. */
async function open(data, ready, { url = server.url } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en' });
  await context.addInitScript((d) => {
    localStorage.setItem('tarnwick_mock_v1', d);
    // Notes when the first home row is in the page and laid out.
    new MutationObserver((_, obs) => {
      const row = document.querySelector('.home-row-item');
      if (!row) return;
      obs.disconnect();
      void row.getBoundingClientRect();
      window.__firstRow = performance.now();
    }).observe(document, { subtree: true, childList: true });
  }, data);
  const page = await context.newPage();
  await page.goto(url);
  await page.locator(ready).first().waitFor({ timeout: 60000 });
  return { page, context };
}

/** Milliseconds from navigation start to the first home row laid out. */
const drawnAt = (page) => page.evaluate(() => window.__firstRow);

/** Frame intervals while the list scrolls by 150 px per frame for 90 frames. */
async function scrollFrames(page, sel) {
  return page.evaluate(
    (s) =>
      new Promise((resolve) => {
        const el = document.querySelector(s);
        const times = [];
        const step = (t) => {
          times.push(t);
          el.scrollTop += 150;
          if (times.length < 91) requestAnimationFrame(step);
          else resolve(times.slice(1).map((x, i) => x - times[i]));
        };
        requestAnimationFrame(step);
      }),
    sel,
  );
}

/** Types one key into the search box: [key to laid out, key to the next frame]. */
async function keystroke(page, key) {
  await page.evaluate(() => {
    const box = document.querySelector('.search');
    window.__k = null;
    box.addEventListener(
      'keydown',
      (e) => {
        const t0 = e.timeStamp;
        // React renders the input event at once; this listener runs after its handler.
        document.addEventListener(
          'input',
          () => {
            void document.querySelector('.home-body').getBoundingClientRect().height;
            const laid = performance.now() - t0;
            requestAnimationFrame(() => {
              const ch = new MessageChannel();
              ch.port1.onmessage = () => (window.__k = [laid, performance.now() - t0]);
              ch.port2.postMessage(0);
            });
          },
          { once: true },
        );
      },
      { once: true },
    );
  });
  await page.locator('.search').press(key);
  await page.waitForFunction(() => window.__k !== null);
  return page.evaluate(() => window.__k);
}

const HOME_A = manyFiles(10000);
const HOME_B = manyFiles(4);
const home = { A: { draw: [], keyLaid: [], keyFrame: [], frames: [] }, B: { draw: [], keyLaid: [], keyFrame: [], frames: [] } };
for (let r = 0; r < ROUNDS; r++) {
  for (const [name, data] of [['A', HOME_A], ['B', HOME_B]]) {
    const { page, context } = await open(data, '.home-row-item');
    home[name].draw.push(await drawnAt(page));
    for (const key of ['n', 'o', 't', 'e', '-', '1']) {
      const [laid, frame] = await keystroke(page, key);
      home[name].keyLaid.push(laid);
      home[name].keyFrame.push(frame);
    }
    if (name === 'A') {
      await page.locator('.search').fill('');
      home.A.frames.push(...(await scrollFrames(page, '.home-list')));
    }
    await context.close();
  }
}

const TL_A = manyVersions(5000);
const TL_B = manyVersions(5);
const tl = { A: { draw: [], frames: [] }, B: { draw: [], frames: [] } };
for (let r = 0; r < ROUNDS; r++) {
  for (const [name, data] of [['A', TL_A], ['B', TL_B]]) {
    const { page, context } = await open(data, '.home-row-item');
    const ms = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const row = document.querySelector('.home-row-item');
          const obs = new MutationObserver(() => {
            const v = document.querySelector('.vl-row:not(.disk-row)');
            if (!v) return;
            obs.disconnect();
            void v.getBoundingClientRect();
            resolve(performance.now() - t0);
          });
          obs.observe(document.body, { subtree: true, childList: true });
          const t0 = performance.now();
          row.click();
        }),
    );
    tl[name].draw.push(ms);
    if (name === 'A') tl.A.frames.push(...(await scrollFrames(page, '.vl-list')));
    await context.close();
  }
}

// What the home view loads: its own script and style sheet, not the editor.
// THINK_MS: a few seconds of looking at the window, after which it still has not loaded it.
const THINK_MS = 4000;
const loaded = [];
{
  const { page, context } = await openApp(browser, server.url, { locale: 'en' });
  await page.locator('.home-row-item').first().waitFor();
  await page.waitForLoadState('networkidle');
  await page.waitForTimeout(THINK_MS);
  loaded.push(...scriptRequests(page));
  await context.close();
}
const assets = readdirSync(join(DIST, 'assets'));
const sizeOf = (f) => {
  const b = readFileSync(join(DIST, 'assets', f));
  return { raw: b.length, gz: gzipSync(b, { level: 9 }).length, br: brotliCompressSync(b).length };
};
const homeJs = assets.filter((f) => f.endsWith('.js') && loaded.some((u) => u.endsWith(f)));
const sum = (fs, k) => fs.reduce((n, f) => n + sizeOf(f)[k], 0);
const kib = (n) => (n / 1024).toFixed(1) + ' KiB';

await browser.close();
await server.close();

console.log(`front-end speed, ${ROUNDS} rounds, A/B alternating (A = large, B = small data set)`);
console.log(`home, navigation to list drawn:  A 10,000 docs ${fmt(home.A.draw)} | B 4 docs ${fmt(home.B.draw)} | A/B ${ratio(home.A.draw, home.B.draw)}`);
console.log(`home, key to list laid out:      A ${fmt(home.A.keyLaid)} | B ${fmt(home.B.keyLaid)} | A/B ${ratio(home.A.keyLaid, home.B.keyLaid)}`);
console.log(`home, key to next frame:         A ${fmt(home.A.keyFrame)} | B ${fmt(home.B.keyFrame)}`);
console.log(`home, scroll frame interval:     A ${fmt(home.A.frames)}, frames over 20 ms: ${home.A.frames.filter((x) => x > 20).length}/${home.A.frames.length}`);
console.log(`timeline, click to rows drawn:   A 5,000 versions ${fmt(tl.A.draw)} | B 5 versions ${fmt(tl.B.draw)} | A/B ${ratio(tl.A.draw, tl.B.draw)}`);
console.log(`timeline, scroll frame interval: A ${fmt(tl.A.frames)}, frames over 20 ms: ${tl.A.frames.filter((x) => x > 20).length}/${tl.A.frames.length}`);
const shellJs = homeJs.filter((f) => !f.startsWith('mock-'));
console.log(`home view scripts in the shell: ${shellJs.join(', ')}: ${kib(sum(shellJs, 'raw'))} raw, ${kib(sum(shellJs, 'gz'))} gzip, ${kib(sum(shellJs, 'br'))} brotli`);
console.log(`  plus, in a plain browser only, the preview mock: ${kib(sum(homeJs, 'br') - sum(shellJs, 'br'))} brotli`);
console.log(`editor code loaded by the home view, ${THINK_MS / 1000} s after it was drawn: ${loaded.some((u) => /\/(setup|editor-[a-z]+|editor\.worker)-[^/]*\.js$/.test(u)) ? 'yes' : 'no'}`);
