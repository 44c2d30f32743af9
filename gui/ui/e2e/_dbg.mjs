import { launchBrowser, startServer } from './harness.mjs';
const server = await startServer();
const browser = await launchBrowser();
for (let i = 0; i < 3; i++) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en' });
  const files = [];
  for (let i = 0; i < 10000; i++) files.push({ key: `home/you/notes/p-${i % 97}/note-${i}.md`, deleted: false, disk: `# ${i}\n`, versions: [{ uuid: i.toString(16).padStart(40, '0'), epoch: 1700000000 + i, src: 'manual', note: null, added: 1, removed: 0, name: null, hidden: false, text: `# ${i}\n` }] });
  const data = JSON.stringify({ initialized: true, files });
  await context.addInitScript((d) => {
    const t0 = performance.now();
    localStorage.setItem('tarnwick_mock_v1', d);
    window.__t = { setItem: performance.now() - t0 };
    document.addEventListener('DOMContentLoaded', () => (window.__t.dcl = performance.now()));
    new MutationObserver(() => {
      if (!window.__t.app && document.querySelector('.app')) window.__t.app = performance.now();
      if (!window.__t.row && document.querySelector('.home-row-item')) window.__t.row = performance.now();
      if (!window.__t.placeholder && document.querySelector('.placeholder')) window.__t.placeholder = performance.now();
    }).observe(document, { subtree: true, childList: true });
  }, data);
  const page = await context.newPage();
  await page.goto(server.url);
  await page.locator('.home-row-item').first().waitFor();
  console.log(data.length, await page.evaluate(() => ({ ...window.__t, nav: performance.getEntriesByType('navigation')[0].toJSON() })));
  await context.close();
}
await browser.close(); await server.close();
