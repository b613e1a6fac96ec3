// Browser test of the built interface: Debian's Chromium loads ui/dist from a loopback server that
// sends the production content security policy, with a stand-in for the shell's command channel.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assert, check, DEADLINE, dist, launch, mockBridge, originOf, out, preflight, report, serve, settled, watchErrors } from './harness.mjs';

preflight();
const server = await serve(dist);
const origin = originOf(server);
let browser;
try {
  browser = await launch({
    profilePrefix: 'korvi-e2e-',
    viewport: { width: 1180, height: 760 },
    initScript: mockBridge(),
  });
  const { page } = browser;
  const consoleErrors = watchErrors(page);

  mkdirSync(out, { recursive: true });
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`) });
  const hashPath = () => new URL(page.url()).hash.replace(/^#/, '');
  /** Sets the mock's answers and storage, then loads the interface at `hash`. */
  async function open(hash, scenario = {}, storage = {}) {
    await page.goto(origin + '/blank');
    await page.evaluate(
      ([sc, st]) => {
        localStorage.clear();
        localStorage.setItem('__korvi_e2e', JSON.stringify(sc));
        for (const [k, v] of Object.entries(st)) localStorage.setItem(k, v);
      },
      [scenario, storage],
    );
    // The first load's start-up redirect can arrive late on a busy machine and move the address on
    // before the reload; then the page is opened again.
    for (let tries = 0; tries < 3; tries++) {
      await page.goto(origin + '/#' + hash);
      await page.reload();
      if ((await page.evaluate(() => location.hash)) === '#' + hash) break;
    }
  }
  const ACCEPTED = JSON.stringify({ tos: 1, privacy: 2, software: 1, at: 1 });

  await check('a first start shows the splash, then the legal page with the policy header', async () => {
    const response = await page.goto(origin + '/');
    assert(response?.headers()['content-security-policy']?.includes("script-src 'self' 'sha256-"), 'no policy header');
    await open('/', { feed: { privacy: { version: 3, title: '<b>Privacy</b> Policy' } } });
    await page.locator('[data-test="legal"]').waitFor({ timeout: DEADLINE });
    assert(hashPath() === '/legal', `at ${hashPath()}`);
    assert((await page.locator('[data-doc="privacy"] .pill').textContent())?.trim() === 'Version 3', 'feed version not shown');
    assert((await page.locator('[data-doc="privacy"] h2').textContent()) === '<b>Privacy</b> Policy', 'feed title not shown as text');
    await shot('legal');
  });

  await check('the legal page switches language at once and back', async () => {
    await page.click('[data-test="lang-bs"]');
    await page.waitForFunction(() => document.documentElement.lang === 'bs');
    assert((await page.locator('.legal-title').textContent()) === 'Prije nego što počnete', 'not in Bosnian');
    await shot('legal-bs');
    await page.click('[data-test="lang-en"]');
    await page.waitForFunction(() => document.documentElement.lang === 'en-GB');
  });

  await check('accepting needs all three boxes and goes on offline', async () => {
    await open('/legal', { failing: { legal_accept: { kind: 'offline', message: 'Could not reach the server' } } });
    await page.locator('[data-test="accept"]').waitFor();
    for (const doc of ['tos', 'privacy']) await page.check(`[data-test="tick-${doc}"]`);
    assert(await page.locator('[data-test="accept"]').isDisabled(), 'enabled with two boxes');
    await page.check('[data-test="tick-software"]');
    await page.click('[data-test="accept"]');
    await page.waitForFunction(() => location.hash === '#/login');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('dvn.legal.accepted')));
    assert(stored.tos === 1 && stored.privacy === 2 && stored.software === 1, JSON.stringify(stored));
    await shot('login');
  });

  await check('a refused acceptance stays on the legal page with the error', async () => {
    await open('/legal', { failing: { legal_accept: { kind: 'invalid', message: 'Bad document version' } } });
    for (const doc of ['tos', 'privacy', 'software']) await page.check(`[data-test="tick-${doc}"]`);
    await page.click('[data-test="accept"]');
    await page.locator('[data-test="legal-error"]').waitFor();
    assert(hashPath() === '/legal', `at ${hashPath()}`);
  });

  await check('a signed-in player lands on home in the application shell', async () => {
    await open('/', { sessions: { en: true } }, { 'dvn.legal.accepted': ACCEPTED });
    await page.waitForFunction(() => location.hash === '#/home');
    await page.locator('[data-test="home-showcase"]').waitFor({ timeout: DEADLINE });
    await page.locator('[data-test="jump-card"]').first().waitFor();
    await page.locator('.rail [data-game="rp"]').waitFor();
    await shot('home');
  });

  await check('the palette opens with Ctrl K, ranks Settings first and opens it', async () => {
    await page.keyboard.press('Control+k');
    await page.locator('[data-test="palette"]').waitFor();
    await shot('palette');
    await page.keyboard.type('set');
    const first = page.locator('.palette-item').first();
    await page.waitForFunction(() => document.querySelector('.palette-item')?.getAttribute('data-id') === 'screen:/settings');
    assert((await first.getAttribute('data-selected')) === 'true', 'first item not selected');
    await page.waitForFunction(() => [...document.querySelectorAll('.palette-item')].some((e) => e.getAttribute('data-id')?.startsWith('wiki:')));
    await shot('palette-search');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => location.hash === '#/settings');
    assert((await page.locator('[data-test="palette"]').count()) === 0, 'palette still open');
    await page.locator('[data-test="settings"]').waitFor();
    await settled(page);
    await shot('settings');
    await page.keyboard.press('Control+k');
    await page.locator('[data-test="palette"]').waitFor();
    const recent = await page.locator('.palette-item').first().getAttribute('data-id');
    assert(recent === 'recent-screen:/settings', `first item ${recent}`);
    await page.keyboard.press('Escape');
  });

  await check('unknown routes go home, the game frame shows for news, and a backend text stays text', async () => {
    await page.goto(origin + '/#/no/such/page');
    await page.waitForFunction(() => location.hash === '#/home');
    await page.goto(origin + '/#/news');
    await page.locator('[data-test="play"]').waitFor();
    await shot('news');
    await page.evaluate(() => window.__korviTest.emit('launch:error', { message: '<img src=x data-evil=1>Boom' }));
    const toast = page.locator('[data-test="toast"]');
    await toast.waitFor();
    assert((await toast.textContent())?.includes('<img src=x data-evil=1>Boom'), 'toast text changed');
    assert((await page.locator('[data-evil]').count()) === 0, 'backend text became markup');
    await toast.click();
  });

  await check('the top bar and title bar send the window commands', async () => {
    await page.evaluate(() => window.__korviTest.calls.splice(0));
    await page.click('[data-control="minimise"]');
    await page.click('[data-control="maximise"]');
    await page.click('[data-control="close"]');
    const calls = await page.evaluate(() => window.__korviTest.calls.map((c) => c.cmd).filter((c) => c.startsWith('plugin:')));
    assert(
      JSON.stringify(calls) === JSON.stringify(['plugin:window|minimize', 'plugin:window|toggle_maximize', 'plugin:window|close']),
      `calls: ${calls.join(', ')}`,
    );
  });

  await check('Bosnian players get the shell in Bosnian', async () => {
    await open('/home', { sessions: { en: true }, prefs: { language: 'bs' } }, { 'dvn.legal.accepted': ACCEPTED });
    await page.locator('[data-test="open-palette"]').waitFor();
    const text = await page.locator('[data-test="open-palette"] .topbar-search-text').textContent();
    assert(text === 'Pretraži igre, prijatelje, novosti i wiki', `search reads ${text}`);
    await shot('home-bs');
  });

  await check('a failing get_prefs and damaged stored keys still reach a page', async () => {
    await open(
      '/clips',
      { sessions: { en: true }, failing: { get_prefs: { kind: 'local', message: 'Could not open the launcher\'s settings file' } } },
      {
        'dvn.legal.accepted': '{"tos":', 'korvi.shell.friends': '[[', 'korvi.shell.railTab': '7',
        'korvi.palette.recent': '{"x":1}', 'dvn.cache.status': 'nope', 'dvn.lastVersion': '{}',
      },
    );
    await page.locator('[data-test="legal"]').waitFor({ timeout: DEADLINE });
    await page.evaluate((a) => localStorage.setItem('dvn.legal.accepted', a), ACCEPTED);
    await page.goto(origin + '/#/clips');
    await page.reload();
    await page.waitForFunction(() => location.hash === '#/clips');
    await page.locator('[data-test="content"]').waitFor();
    // Saving is refused rather than sending a record the core never gave.
    await page.keyboard.press('Control+k');
    await page.locator('[data-test="palette"]').waitFor();
    await page.keyboard.press('Escape');
    const saves = await page.evaluate(() => window.__korviTest.calls.filter((c) => c.cmd === 'set_prefs').length);
    assert(saves === 0, 'saved preferences without reading them');
    await shot('clips');
  });

  await check('nothing breaks the content security policy', async () => {
    const violations = await page.evaluate(() => window.__korviTest.violations);
    assert(violations.length === 0, `violations: ${JSON.stringify(violations)}`);
    const refused = consoleErrors.filter((e) => /Content Security Policy|Refused to/i.test(e));
    assert(refused.length === 0, `console: ${refused.join('\n')}`);
  });

  await check('no page errors', async () => {
    assert(consoleErrors.length === 0, consoleErrors.join('\n'));
  });
} finally {
  await browser?.close();
  server.close();
}

report('e2e');
