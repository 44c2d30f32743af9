// Shared pieces of the end-to-end runs: a static server for the built page, Debian's
// Chromium through playwright-core (never a downloaded browser), screenshots and the
// page error log.
import assert from 'node:assert/strict';
import { createReadStream, existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const DIST = process.env.TARNWICK_UI_DIST ?? resolve(here, '../../../build/ui-dist');
export const SHOTS = process.env.TARNWICK_UI_SHOTS ?? resolve(here, '../../../build/ui-shots');

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

/** Serves the build output on a free loopback port; unknown paths get the page. */
export async function startServer(root = DIST) {
  assert.ok(existsSync(join(root, 'index.html')), `no build output in ${root}`);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let file = normalize(join(root, path));
    if (!file.startsWith(root) || !existsSync(file) || statSync(file).isDirectory()) {
      file = join(root, 'index.html');
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) };
}

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** The variables of the folders a browser may write besides its profile, each given a folder under `home`. */
const USER_FOLDERS = [
  ['XDG_CONFIG_HOME', 'config'],
  ['XDG_DATA_HOME', 'data'],
  ['XDG_CACHE_HOME', 'cache'],
  ['XDG_STATE_HOME', 'state'],
  ['XDG_RUNTIME_DIR', 'runtime'],
];

/**
 * Headless Chromium with a fresh profile folder of its own (playwright makes one per launch),
 * and a home and XDG folders of its own, removed once it has closed: nothing it writes
 * reaches the user's folders.
 */
export async function launchBrowser() {
  const home = mkdtempSync(join(tmpdir(), 'tw-ui-home-'));
  const env = { ...process.env, HOME: home };
  for (const [name, folder] of USER_FOLDERS) {
    env[name] = join(home, folder);
    mkdirSync(env[name], { mode: 0o700 });
  }
  const removeHome = () => rmSync(home, { recursive: true, force: true });
  try {
    const browser = await chromium.launch({
      executablePath: process.env.TARNWICK_CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_ARGS,
      env,
    });
    browser.on('disconnected', removeHome);
    return browser;
  } catch (error) {
    removeHome();
    throw error;
  }
}

/** The server of the built front-end and a browser, started together for one test file. */
export async function startServerAndBrowser() {
  const server = await startServer();
  try {
    return { server, browser: await launchBrowser() };
  } catch (error) {
    await server.close();
    throw error;
  }
}

/** Closes what `startServerAndBrowser` started; either may be missing after a failed start. */
export async function stopServerAndBrowser(server, browser) {
  await browser?.close();
  await server?.close();
}

/**
 * A fresh context (own storage) and page at the app. `locale` and `colorScheme` are the
 * system settings the page sees; `storage` is written before the first load; `init`, a
 * function, runs in the page before its own scripts; `clock` puts the page's timers under
 * the test's control (`page.clock`); `userAgent` is the browser's name as the page reads it.
 */
export async function openApp(browser, url, { locale = 'zh-CN', colorScheme = 'dark', storage = {}, init, clock, userAgent } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale, colorScheme, userAgent });
  if (clock) await context.clock.install();
  if (init) await context.addInitScript(init);
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, storage);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('pageerror:', e.message));
  // Seen from outside the page, which a test's clock cannot change.
  const requests = [];
  requestsOf.set(page, requests);
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(url);
  await page.locator('.app').first().waitFor();
  return { context, page };
}

/** Asserts that the page logged no error or unhandled rejection. */
export async function assertNoErrors(page) {
  assert.deepEqual(await page.evaluate(() => window.__errors), []);
}

export async function shot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`) });
}

/** Runs a function in the page against the mock's seams. */
export const mock = (page, fn, ...args) =>
  page.evaluate(([src, a]) => new Function('m', 'args', `return (${src})(m, ...args)`)(window.__MOCK__, a), [
    fn.toString(),
    args,
  ]);

/** For `openApp`'s `init`: idle callbacks wait in `window.__idle` until the test runs them. */
export function holdIdleCallbacks() {
  window.__idle = [];
  window.requestIdleCallback = (fn) => window.__idle.push(fn);
}

/** Runs the idle callbacks `holdIdleCallbacks` kept, as an idle page would. */
export const runIdleCallbacks = (page) =>
  page.evaluate(() => window.__idle.splice(0).forEach((fn) => fn({ didTimeout: false, timeRemaining: () => 50 })));

/** Whether the editor set-up has run in the page: it gives the page its worker factory. */
export const editorLoaded = (page) => page.evaluate(() => window.MonacoEnvironment !== undefined);

/** The URLs a page opened by `openApp` has asked for so far. */
const requestsOf = new WeakMap();

/** The scripts a page opened by `openApp` has asked for so far. */
export const scriptRequests = (page) => requestsOf.get(page).filter((u) => new URL(u).pathname.endsWith('.js'));

/** The scripts of the editor set-up, the editor's own layers and its worker among the page's requests so far. */
export const editorRequests = async (page) =>
  scriptRequests(page).filter((u) => /\/(setup|editor-[a-z]+|editor\.worker)-[^/]*\.js$/.test(u));
