// Browser test of the Play dialog, the home page and the library in Debian's Chromium: the built
// interface under the production content security policy, with a stand-in for the core that answers
// the launch commands the way the core does, and Playwright's clock for the dialog's long waits.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assert, check, DEADLINE, dist, launch, originOf, out, preflight, report, serve, turns, watchErrors } from './harness.mjs';

/** The stand-in for the core. The scenario in local storage ("__korvi_play") shapes its answers. */
function installCore() {
  let scenario = {};
  try {
    scenario = JSON.parse(localStorage.getItem('__korvi_play') || '{}') || {};
  } catch {
    scenario = {};
  }
  localStorage.setItem('dvn.legal.accepted', JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 }));
  const sessions = scenario.sessions || {};
  let prefs = { language: scenario.language || 'en', region: 'en', launchMode: scenario.launchMode || 'protocol',
    fivemPath: null, closeToTray: true, minimiseOnPlay: true, clips: { enabled: false, seconds: 30 } };
  const listeners = new Map();
  const emit = (event, payload) => {
    for (const h of [...(listeners.get(event) || [])]) h(payload);
  };
  const delay = (ms, v) => new Promise((resolve) => setTimeout(() => resolve(v), ms));
  const fail = (kind, message) => Promise.reject({ kind, message });
  const characters = { characters: [
    { id: 11, first_name: 'Ana', last_name: 'Kovač', playtime_minutes: 720, last_played: '2030-04-29T20:00:00Z' },
    { id: 12, first_name: 'Ivo', last_name: 'Ban', playtime_minutes: 45, last_played: '2030-04-20T20:00:00Z' },
  ] };
  const feeds = {
    blog: { posts: [{ slug: 'spring', title: 'Spring update', published_at: '2030-04-20T10:00:00Z', excerpt: '**Boats** arrive', cover_image: 'https://evil.example/x.png' }] },
    news: { news: [{ id: 1, title: 'Server move', created_at: '2030-04-21T10:00:00Z', content: 'We move on <b>Sunday</b>.' }, 'junk'] },
    events: { events: [{ slug: 'race', title: 'Street race', startsAt: '2030-05-03T18:00:00Z', endsAt: null }] },
  };
  const answers = {
    app_info: () => ({ version: '0.21.2', os: 'linux', arch: 'x86_64', debug: false }),
    get_prefs: () => prefs,
    set_prefs: (a) => {
      prefs = a.prefs;
      return prefs;
    },
    session_info: () => ['en', 'bs', 'vc'].map((region) => ({
      region, signedIn: !!sessions[region], username: sessions[region] ? 'ana' : '', issuedAtMs: sessions[region] ? 1 : 0,
      persisted: true, idleDays: 30, maxDays: 90,
    })),
    session_touch: () => null,
    public_feed: (a) => feeds[a.feed] ?? {},
    server_status_all: () => (scenario.noStatus ? fail('offline', 'No connection')
      : { en: { online: true, players: 42, maxPlayers: 128, queue: 0 }, vc: { online: true, players: 0, maxPlayers: 64, queue: 0 } }),
    update_state: () => ({ current: '0.21.2', phase: 'up_to_date', mandatory: false, lastCheckMs: 0, nextCheckMs: 0, waitingForGame: false }),
    presence_screen: () => null,
    open_external: () => null,
    fivem_info: () => scenario.fivem || { supported: true, installed: true, exePath: 'C:\\FiveM\\FiveM.exe', protocolRegistered: true },
    connection_check: () => delay(scenario.checkMs ?? 300, { checks: [{ id: 'game_en', target: 'play.korvirp.drovanel.net:30120', outcome: 'ok', ms: 38, detail: '' }], verdict: 'ok', atMs: 1 }),
    mods_list: () => ({ mods: [] }),
    mods_ensure: () => delay(200, { mods: [{ id: 'cars', name: 'City Cars', requiredOn: ['en'], state: 'installed' }] }),
    launch_game: () => {
      if (!scenario.noGame) setTimeout(() => emit('game:state', { running: true }), 1500);
      return null;
    },
    api_request: (a) => {
      if (!sessions[a.region]) return fail('session_expired', 'Not signed in');
      if (a.path === '/api/launcher/me') return { username: 'ana', playerId: 7 };
      if (a.path === '/api/characters') return characters;
      if (a.path === '/api/launcher/presence') return scenario.neverInCity ? { inGame: false } : { inGame: true, character: { name: 'Ana Kovač' } };
      return {};
    },
    gravlox_window: () => null,
  };
  const calls = [];
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push({ directive: e.violatedDirective, blocked: e.blockedURI });
  });
  window.__korviTest = { calls, violations, emit };
  window.__KORVI_IPC__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (cmd.startsWith('plugin:')) return Promise.resolve(null);
      if (!(cmd in answers)) return Promise.reject({ kind: 'invalid', message: `Command ${cmd} not found` });
      try {
        return Promise.resolve(answers[cmd](args ?? {}));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      const set = listeners.get(event) || new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
}

preflight();
mkdirSync(out, { recursive: true });
const server = await serve(dist);
const origin = originOf(server);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-play-', viewport: { width: 1360, height: 900 }, initScript: installCore });
  const { page } = browser;
  const errors = watchErrors(page);
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`) });
  const step = (id) => page.locator(`[data-test="play-step-${id}"]`);
  const stepText = async (id) => ((await step(id).textContent()) ?? '').replace(/\s+/g, ' ').trim();
  await page.clock.install({ time: new Date('2030-05-01T12:00:00Z') });

  async function open(hash, scenario = {}) {
    await page.goto(origin + '/blank');
    await page.evaluate((sc) => {
      localStorage.clear();
      localStorage.setItem('__korvi_play', JSON.stringify(sc));
    }, scenario);
    await page.goto(origin + '/#' + hash);
  }

  /**
   * Waits until `state` is the data-state of the step `id`, moving the page's clock on in small steps while
   * it is not: on a busy machine the dialog's bridge answers can land after a single long advance has run.
   * Before each step the page runs the work already queued, so the clock never outruns the page.
   */
  async function stepReaches(id, state, limitMs = 20_000) {
    const reached = () => page.evaluate(([i, s]) => document.querySelector(`[data-test="play-step-${i}"]`)?.getAttribute('data-state') === s, [id, state]);
    for (let spent = 0; !(await reached()); spent += 100) {
      if (spent >= limitMs) throw new Error(`the ${id} step never reached ${state}: ${await step(id).getAttribute("data-state")} ${await stepText(id)}`);
      await turns(page);
      await page.clock.runFor(100);
    }
  }

  /** Opens the dialog from the showcase's Play. */
  async function play() {
    await page.locator('[data-test="showcase-play"]').click();
    await page.locator('[data-test="play-dialog"]').waitFor();
  }

  const CITY = {
    en: { answered: 'play.korvirp.drovanel.net answered in 38 ms', city: 'You are in the city', playing: 'Playing as Ana Kovač. Have a good session.' },
    bs: { answered: 'play.korvirp.drovanel.net je odgovorio za 38 ms', city: 'U gradu ste', playing: 'Igrate kao Ana Kovač. Ugodnu igru.' },
  };
  for (const language of ['en', 'bs']) {
    const words = CITY[language];
    await check(`Play walks through every step to "You are in the city" (${language})`, async () => {
      await open('/home', { sessions: { en: true }, language });
      await page.locator('[data-test="home-showcase"]').waitFor({ timeout: DEADLINE });
      await play();
      await stepReaches('start', 'run');
      assert((await stepText('server')).includes(words.answered), await stepText('server'));
      assert((await stepText('mods')).includes('City Cars'), await stepText('mods'));
      await shot(`play-starting-${language}`);
      await stepReaches('start', 'ok');
      await stepReaches('join', 'ok', 30_000);
      assert((await stepText('join')).includes(words.city), await stepText('join'));
      assert((await stepText('join')).includes(words.playing), await stepText('join'));
      await shot(`play-in-city-${language}`);
      await page.clock.runFor(4_100);
      await page.locator('[data-test="play-dialog"]').waitFor({ state: 'detached' });
    });
  }

  for (const [mode, title] of [['protocol', 'FiveM was not found'], ['direct', 'FiveM.exe was not found']]) {
    await check(`a missing FiveM is explained in ${mode} mode with the buttons that fix it`, async () => {
      await open('/home', { sessions: { en: true }, launchMode: mode, fivem: { supported: true, installed: false, exePath: null, protocolRegistered: false } });
      await page.locator('[data-test="home-showcase"]').waitFor({ timeout: DEADLINE });
      await play();
      await page.clock.runFor(500);
      await page.locator('[data-test="play-advice"]').waitFor();
      assert((await page.locator('[data-test="play-title"]').textContent()) === 'Launch stopped', 'title');
      assert((await stepText('fivem')).includes(title), await stepText('fivem'));
      assert(await page.locator('[data-test="play-action-fivem"]').isVisible(), 'Get FiveM');
      assert(await page.locator('[data-test="play-action-settings"]').isVisible(), 'Settings');
      assert((await page.locator('[data-test="play-step-start"]').getAttribute('data-state')) === 'wait', 'start ran');
      await shot(`play-fivem-missing-${mode}`);
      await page.keyboard.press('Escape');
      await page.locator('[data-test="play-dialog"]').waitFor({ state: 'detached' });
    });
  }

  await check('a connection check that answers after 6 s first reads slow, then the real outcome', async () => {
    await open('/home', { sessions: { en: true }, checkMs: 6000, noStatus: true, noGame: true });
    await page.locator('[data-test="home-showcase"]').waitFor({ timeout: DEADLINE });
    await play();
    await page.clock.runFor(4_200);
    await page.waitForFunction(() => document.querySelector('[data-test="play-step-server"]')?.textContent?.includes('The server is slow to answer'));
    await shot('play-server-slow');
    await page.clock.runFor(2_000);
    await page.waitForFunction(() => document.querySelector('[data-test="play-step-server"]')?.textContent?.includes('Server is reachable'));
    await page.locator('[data-test="play-close"]').click();
  });

  await check('FiveM closing before the city shows "FiveM closed" 18 s later, in Bosnian too', async () => {
    await open('/home', { sessions: { en: true }, language: 'bs', neverInCity: true });
    await page.locator('[data-test="home-showcase"]').waitFor({ timeout: DEADLINE });
    await play();
    await page.clock.runFor(3_000);
    await page.waitForFunction(() => document.querySelector('[data-test="play-step-start"]')?.getAttribute('data-state') === 'ok');
    await page.evaluate(() => window.__korviTest.emit('game:state', { running: false }));
    await page.clock.runFor(18_100);
    await page.waitForFunction(() => document.querySelector('[data-test="play-step-join"]')?.getAttribute('data-state') === 'fail');
    assert((await stepText('join')).includes('FiveM se zatvorio'), await stepText('join'));
    assert(await page.locator('[data-test="play-action-support"]').isVisible(), 'support button');
    await shot('play-fivem-closed-bs');
    await page.keyboard.press('Escape');
  });

  for (const language of ['en', 'bs']) {
    await check(`home and library from fixtures (${language})`, async () => {
      await open('/home', { sessions: { en: true }, language });
      await page.locator('[data-test="jump-card"]').first().waitFor({ timeout: DEADLINE });
      await page.waitForFunction(() => document.querySelectorAll('[data-test="home-news"] li').length === 2);
      const kinds = await page.locator('[data-test="jump-card"]').evaluateAll((els) => els.map((e) => e.getAttribute('data-kind')));
      assert(JSON.stringify(kinds) === JSON.stringify(['character', 'gravlox', 'character', 'server']), kinds.join());
      assert(!(await page.content()).includes('evil.example'), 'foreign cover loaded');
      await shot(`home-${language}`);
      await page.goto(origin + '/#/library');
      await page.locator('[data-test="library-pc"]').waitFor();
      await page.waitForFunction(() => document.querySelector('.pc tr[data-game="rp"]')?.textContent?.includes('12'));
      await shot(`library-${language}`);
    });
  }

  await check('no policy violations and no console errors', async () => {
    const violations = await page.evaluate(() => window.__korviTest.violations);
    assert(violations.length === 0, JSON.stringify(violations));
    const real = errors.filter((e) => !e.includes('Failed to load resource'));
    assert(real.length === 0, real.join('\n'));
  });
} finally {
  await browser?.close();
  server.close();
}
report('play');
