// Browser test of the built interface: Debian's Chromium loads ui/dist from a loopback server that
// sends the production content security policy, with a stand-in for the shell's command channel.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { listFiles, productionPolicy } from './csp.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, '..', 'dist');
const out = join(here, 'out');
const CHROMIUM = '/usr/bin/chromium';

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.webp': 'image/webp', '.png': 'image/png',
  '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.json': 'application/json', '.ico': 'image/x-icon',
};

function serve() {
  const files = new Set(listFiles(dist));
  const policy = productionPolicy(dist);
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://127.0.0.1').pathname;
    const file = path === '/' ? '/index.html' : path;
    if (!files.has(file)) {
      res.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' };
    if (file.endsWith('.html')) headers['Content-Security-Policy'] = policy;
    res.writeHead(200, headers).end(readFileSync(join(dist, file)));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const results = [];
async function check(name, fn) {
  try {
    await fn();
    results.push([name, null]);
  } catch (e) {
    results.push([name, e]);
  }
}

function assert(cond, message) {
  if (!cond) throw new Error(message);
}

if (!existsSync(join(dist, 'index.html'))) {
  console.error('e2e: ui/dist/index.html is missing; run "npm run build" first');
  process.exit(1);
}
if (!existsSync(CHROMIUM)) {
  console.error(`e2e: ${CHROMIUM} is missing; run tools/setup.sh (Debian package chromium)`);
  process.exit(1);
}

const server = await serve();
const origin = `http://127.0.0.1:${server.address().port}`;
const profile = mkdtempSync(join(tmpdir(), 'korvi-e2e-'));
let context;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run',
    ],
    viewport: { width: 1180, height: 760 },
  });
  // Only loopback traffic: anything else the page asks for is refused here too.
  await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
  await context.addInitScript({ path: join(here, 'mockIpc.js') });
  const page = context.pages()[0] ?? (await context.newPage());
  const consoleErrors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push(m.text());
  });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));

  await check('the first page shows app_info through the bridge', async () => {
    const response = await page.goto(origin + '/');
    assert(response?.headers()['content-security-policy']?.includes("script-src 'self' 'sha256-"), 'no policy header');
    await page.waitForURL(/#\/home$/);
    const version = page.locator('[data-test="version"]');
    await version.waitFor({ timeout: 10000 });
    assert((await version.textContent()) === '0.21.2', 'version not shown');
    assert((await page.locator('[data-test="os"]').textContent()) === 'linux', 'os not shown');
    assert((await page.locator('[data-test="arch"]').textContent()) === 'x86_64', 'arch not shown');
    const calls = await page.evaluate(() => window.__korviTest.calls.map((c) => c.cmd));
    assert(calls.includes('app_info') && calls.includes('get_prefs'), `calls: ${calls.join(', ')}`);
    mkdirSync(out, { recursive: true });
    await page.screenshot({ path: join(out, 'home.png') });
  });

  await check('the title bar sends the window commands', async () => {
    await page.click('[data-control="minimise"]');
    await page.click('[data-control="maximise"]');
    await page.click('[data-control="close"]');
    const calls = await page.evaluate(() => window.__korviTest.calls.map((c) => c.cmd).filter((c) => c.startsWith('plugin:')));
    assert(
      JSON.stringify(calls) === JSON.stringify(['plugin:window|minimize', 'plugin:window|toggle_maximize', 'plugin:window|close']),
      `calls: ${calls.join(', ')}`,
    );
  });

  await check('nothing breaks the content security policy', async () => {
    await page.reload();
    await page.locator('[data-test="version"]').waitFor({ timeout: 10000 });
    const violations = await page.evaluate(() => window.__korviTest.violations);
    assert(violations.length === 0, `violations: ${JSON.stringify(violations)}`);
    const refused = consoleErrors.filter((e) => /Content Security Policy|Refused to/i.test(e));
    assert(refused.length === 0, `console: ${refused.join('\n')}`);
  });

  await check('no page errors', async () => {
    assert(consoleErrors.length === 0, consoleErrors.join('\n'));
  });
} finally {
  await context?.close().catch(() => {});
  server.close();
  rmSync(profile, { recursive: true, force: true });
}

let failed = 0;
for (const [name, error] of results) {
  if (error) {
    failed++;
    console.error(`FAIL ${name}\n  ${error.message ?? error}`);
  } else {
    console.log(`ok   ${name}`);
  }
}
console.log(`e2e: ${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
