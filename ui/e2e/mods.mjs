// Browser test of the mods page in Debian's Chromium: the built interface under the production content
// security policy, with a stand-in for the shell's command channel that keeps a mods view the way the
// core does and reports "mods:progress" while an action runs. Cover pictures come from the file host's
// address, answered here by the browser's own request routing.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { assert, check, DEADLINE, dist, frames, launch, originOf, out, preflight, report, serve, ui, watchErrors, withBridge } from './harness.mjs';

function installCore() {
  localStorage.setItem('dvn.legal.accepted', JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 }));
  const cover = (c) => ({ sha256: c.repeat(64), size: 900 });
  const mod = (id, over) => ({
    id, name: over.name, summary: over.summary ?? `What ${over.name} changes`, description: `${over.name} in full.\nSecond line.`,
    category: 'visual', author: 'Korvi staff', version: '1.0.0', requiredOn: [], hidden: false, size: 5_505_024,
    files: [{ name: `${id}.rpf`, sha256: 'a'.repeat(64), size: 5_505_024 }], state: 'not_installed', enabled: false,
    installedVersion: null, ...over,
  });
  const state = {
    fivemFound: true,
    gameRunning: localStorage.getItem('__korvi_running') === '1',
    mods: [
      mod('clear-skies', { name: 'Clear Skies', summaryBs: 'Vedro nebo bez magle', cover: cover('1'), state: 'installed',
        installedVersion: '1.0.0', requiredOn: ['bs', 'vo'], enabled: true }),
      mod('city-sounds', { name: 'City Sounds', category: 'sound', size: 1536, cover: cover('2'), state: 'update',
        version: '1.1.0', installedVersion: '1.0.0', enabled: true }),
      mod('clean-hud', { name: 'Clean HUD', category: 'hud', size: 1023 }),
      mod('police-pack', { name: 'Police Pack', category: 'vehicles', size: 48_000_000, cover: cover('3') }),
    ],
  };
  const test = { calls: [], violations: [], failNext: null, slow: 1200 };
  window.__korviTest = test;
  document.addEventListener('securitypolicyviolation', (e) => {
    test.violations.push({ directive: e.violatedDirective, blocked: e.blockedURI });
  });
  const listeners = new Map();
  const emit = (event, payload) => {
    for (const h of [...(listeners.get(event) || [])]) h(payload);
  };
  const snapshot = () => JSON.parse(JSON.stringify({ mods: state.mods, serial: 7, publishedAt: '2026-12-01T10:00:00Z',
    fivemFound: state.fivemFound, busy: false, gameRunning: state.gameRunning }));
  /** An engine run: progress in steps, then the change, then the view; or the scripted failure. */
  const run = (change, planned) => new Promise((resolve, reject) => {
    const failure = test.failNext;
    test.failNext = null;
    if (failure) {
      setTimeout(() => reject(failure), 200);
      return;
    }
    const total = planned.reduce((s, m) => s + m.size, 0);
    let step = 0;
    const tick = setInterval(() => {
      step++;
      const m = planned[0];
      if (m && step < 4) emit('mods:progress', { modId: m.id, name: m.name, done: Math.round((total * step) / 4), total });
      if (step >= 4) {
        clearInterval(tick);
        change();
        resolve(snapshot());
      }
    }, test.slow / 4);
  });
  const prefs = { language: localStorage.getItem('__korvi_language') || 'en', region: 'en', launchMode: 'protocol', fivemPath: null, closeToTray: true };
  const answers = {
    app_info: () => ({ version: '0.21.2', os: 'linux', arch: 'x86_64', debug: false }),
    get_prefs: () => prefs,
    set_prefs: (a) => Object.assign(prefs, a.prefs),
    session_info: () => ['en', 'bs', 'vc'].map((region) => ({ region, signedIn: region === 'en',
      username: region === 'en' ? 'ana' : '', issuedAtMs: region === 'en' ? 1 : 0, persisted: true, idleDays: 30, maxDays: 90 })),
    public_feed: () => ({}),
    server_status_all: () => ({}),
    update_state: () => ({ current: '0.21.2', phase: 'up_to_date', mandatory: false, lastCheckMs: 0, nextCheckMs: 0,
      waitingForGame: false }),
    presence_screen: () => null,
    api_request: (a) => (a.path === '/api/launcher/me' ? { username: 'ana', playerId: 7 } : {}),
    mods_list: () => snapshot(),
    mods_set: (a) => {
      const m = state.mods.find((x) => x.id === a.id);
      if (!m) throw { kind: 'not_found', message: 'That mod is not in the catalogue' };
      return run(() => {
        m.state = a.enabled ? 'installed' : 'not_installed';
        m.installedVersion = a.enabled ? m.version : null;
        m.enabled = a.enabled;
      }, a.enabled ? [m] : []);
    },
    mods_update: () => {
      const planned = state.mods.filter((m) => m.state === 'update');
      return run(() => planned.forEach((m) => { m.state = 'installed'; m.installedVersion = m.version; }), planned);
    },
    mods_repair: () => run(() => {}, []),
    mods_remove_all: () => run(() => state.mods.forEach((m) => { m.state = 'not_installed'; m.installedVersion = null; }), []),
  };
  test.state = state;
  window.__KORVI_IPC__ = korviBridge(answers, test.calls, { listeners });
}

preflight();
mkdirSync(out, { recursive: true });
const server = await serve(dist);
const origin = originOf(server);
const coverPicture = readFileSync(join(ui, 'src/assets/scenes/city-dusk.svg'));
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-mods-', viewport: { width: 1280, height: 900 }, initScript: withBridge(installCore) });
  const { context, page } = browser;
  // Covers from the file host: the policy must let them in; the picture itself comes from here.
  const coverRequests = [];
  await context.route('https://files.korvi.drovanel.net/mods/objects/**', (route) => {
    coverRequests.push(route.request().url());
    return route.fulfill({ status: 200, contentType: 'image/svg+xml', body: coverPicture });
  });
  const errors = watchErrors(page);
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`), fullPage: true });
  const calls = (cmd) => page.evaluate((c) => window.__korviTest.calls.filter((x) => x.cmd === c), cmd);
  const text = async (sel) => (await page.locator(sel).first().textContent())?.trim();

  await check('the page lists the catalogue with counts, chips, covers and states', async () => {
    await page.goto(origin + '/#/mods');
    await page.locator('[data-test="mods-grid"]').waitFor({ timeout: DEADLINE });
    assert((await text('h1')) === 'Mods', 'heading');
    assert((await text('[data-test="mods-count"]')) === '2 of 4 installed', await text('[data-test="mods-count"]'));
    assert((await text('[data-test="update-all"]')) === 'Update all (1)', 'update all');
    const chips = await page.locator('[data-chip]').allTextContents();
    assert(chips.map((c) => c.trim()).join('|') === 'All|Visuals|Sounds|HUD and textures|Vehicles', chips.join('|'));
    const skies = page.locator('[data-mod="clear-skies"]');
    assert((await skies.locator('[data-test="required-on"]').textContent()) === 'Required on KorviRP Vardel, Vardel Voice',
      'requirement line');
    assert((await skies.locator('[data-test="required"]').getAttribute('title')) ===
      'This pack is required on a server you play, so it stays installed', 'Required tooltip');
    assert((await skies.locator('[data-test="remove"]').count()) === 0, 'a required pack offers Remove');
    assert((await text('[data-mod="city-sounds"] [data-test="state"]')) === 'Update to 1.1.0', 'update state');
    assert((await text('[data-mod="city-sounds"] .mod-meta span')) === 'Sounds, 2 KB, Korvi staff', 'size format');
    assert((await text('[data-mod="clean-hud"] .mod-meta span')) === 'HUD and textures, 1023 B, Korvi staff', 'bytes');
    assert((await text('[data-mod="police-pack"] .mod-meta span')) === 'Vehicles, 45.8 MB, Korvi staff', 'MB');
    await page.waitForFunction(() => [...document.querySelectorAll('.mod-cover')].every((i) => i.complete && i.naturalWidth > 0));
    assert(coverRequests.length === 3 && coverRequests.every((u) => /\/mods\/objects\/[0-9a-f]{64}\.webp$/.test(u)),
      coverRequests.join(' '));
    assert((await text('[data-test="mods-footer"] .muted')) === '5.3 MB installed by the launcher', 'installed size');
    await shot('mods');
  });

  await check('a chip filters the grid and More opens one description at a time', async () => {
    await page.click('[data-chip="sound"]');
    assert((await page.locator('.mod-card').count()) === 1, 'sound filter');
    await page.click('[data-chip="all"]');
    assert((await page.locator('.mod-card').count()) === 4, 'all');
    await page.click('[data-mod="clear-skies"] [data-test="more"]');
    await page.click('[data-mod="police-pack"] [data-test="more"]');
    assert((await page.locator('[data-test="description"]').count()) === 1, 'two descriptions open');
    assert((await text('[data-mod="police-pack"] [data-test="more"]')) === 'Less', 'toggle text');
  });

  await check('installing shows the download with its bar, then the card is installed', async () => {
    await page.click('[data-mod="police-pack"] [data-test="install"]');
    const progress = page.locator('[data-test="mods-progress"]');
    await progress.waitFor({ timeout: DEADLINE });
    assert((await progress.textContent()).includes('Downloading Police Pack'), await progress.textContent());
    assert(await page.locator('[data-test="check-files"]').isDisabled(), 'footer enabled while working');
    assert(await page.locator('[data-mod="police-pack"] .spinner').count() === 1, 'no spinner on the card');
    await shot('mods-installing');
    await progress.waitFor({ state: 'detached', timeout: DEADLINE });
    assert((await text('[data-mod="police-pack"] [data-test="state"]')) === 'Installed', 'state after install');
    assert((await text('[data-test="mods-count"]')) === '3 of 4 installed', 'count after install');
    const sent = (await calls('mods_set')).at(-1).args;
    assert(sent.id === 'police-pack' && sent.enabled === true, JSON.stringify(sent));
  });

  await check('a refused action shows the core sentence and keeps the view', async () => {
    await page.evaluate(() => {
      window.__korviTest.failNext = { kind: 'local', message: 'Mods are already being updated' };
    });
    await page.click('[data-test="update-all"]');
    await page.locator('[data-test="mods-error"]').waitFor({ timeout: DEADLINE });
    assert((await text('[data-test="mods-error"]')) === 'Mods are already being updated', 'error text');
    assert((await page.locator('.mod-card').count()) === 4, 'view lost');
    await page.click('[data-test="update-all"]');
    await page.locator('[data-test="update-all"]').waitFor({ state: 'detached', timeout: DEADLINE });
    assert((await page.locator('[data-test="mods-error"]').count()) === 0, 'error stays after a success');
  });

  await check('remove all asks first; a cancelled question calls nothing', async () => {
    page.once('dialog', (d) => d.dismiss());
    await page.click('[data-test="remove-all"]');
    // The click and its question are handled as they arrive; the accepted one below must then be the only call.
    await frames(page);
    assert((await calls('mods_remove_all')).length === 0, 'called after cancelling');
    page.once('dialog', (d) => {
      assert(d.message().startsWith('Remove every pack the launcher installed?'), d.message());
      return d.accept();
    });
    await page.click('[data-test="remove-all"]');
    await page.locator('[data-test="mods-count"] >> text=0 of 4 installed').waitFor({ timeout: DEADLINE });
    assert((await calls('mods_remove_all')).length === 1, 'not called once');
  });

  await check('without FiveM the note shows and changes are disabled, but checking for updates is not', async () => {
    await page.evaluate(() => {
      window.__korviTest.state.fivemFound = false;
    });
    await page.click('[data-test="check-updates"]');
    await page.locator('[data-test="note-fivem"]').waitFor({ timeout: DEADLINE });
    for (const sel of ['[data-test="install"]', '[data-test="check-files"]', '[data-test="remove-all"]']) {
      assert(await page.locator(sel).first().isDisabled(), `${sel} enabled`);
    }
    assert(!(await page.locator('[data-test="check-updates"]').isDisabled()), 'check for updates disabled');
    await shot('mods-no-fivem');
  });

  await check('in Bosnian the page and the Bosnian summary show', async () => {
    // The stand-in starts afresh on a reload: it reads the language and the running game from storage.
    await page.evaluate(() => {
      localStorage.setItem('__korvi_language', 'bs');
      localStorage.setItem('__korvi_running', '1');
    });
    await page.reload();
    await page.locator('h1 >> text=Modovi').waitFor({ timeout: DEADLINE });
    assert((await text('[data-test="note-running"]')).startsWith('FiveM radi.'), 'running note');
    assert((await text('[data-mod="clear-skies"] .mod-summary')) === 'Vedro nebo bez magle', 'Bosnian summary');
    assert((await text('[data-mod="city-sounds"] .mod-summary')) === 'What City Sounds changes', 'English fallback');
    await shot('mods-bs');
  });

  await check('no policy violations and no page errors', async () => {
    const violations = await page.evaluate(() => window.__korviTest.violations);
    assert(violations.length === 0, JSON.stringify(violations));
    assert(errors.length === 0, errors.join('\n'));
  });
} finally {
  await browser?.close();
  server.close();
}

report('e2e mods');
