// Browser test of the playable arcade in Debian's Chromium: the built interface under the production
// content security policy, in the arcade window, with a stand-in core that keeps the preferences. A
// solo match is played with the keyboard and the mouse, an idle match runs until the player is
// overrun, the result reaches the stored profile once, the 3D view draws a lit picture (through its
// post chain on medium) and gives way to the 2D view when its WebGL context is lost, the shop leaves
// the match running, and a chosen 3D view falls back to 2D on a machine without WebGL.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert, check, DEADLINE, PICTURE_DEADLINE, checkCleanRun, dist, frames, launch, originOf, out, preflight, recordedCalls, report, serve, until, watchErrors, withBridge,
} from './harness.mjs';

function installCore() {
  localStorage.setItem('dvn.legal.accepted', JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 }));
  if (!localStorage.getItem('__korvi_gx_main')) window.__KORVI_WINDOW__ = 'gravlox';
  let scenario = {};
  try {
    scenario = JSON.parse(localStorage.getItem('__korvi_gx') || '{}') || {};
  } catch {
    scenario = {};
  }
  const calls = [];
  const listeners = new Map();
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push({ directive: e.violatedDirective, blocked: e.blockedURI }));
  let prefs = {
    language: 'en', region: 'en',
    // The 3D view runs on software GL here: the low tier keeps the match moving; the post chain has its own check.
    gravlox: { v: 1, xp: 0, bones: 0, items: { phoenix: { count: 1, armed: true } }, settings: scenario.settings || { quality: 'low' } },
  };
  const answers = {
    app_info: () => ({ version: '0.21.2', os: 'linux', arch: 'x86_64', debug: false }),
    get_prefs: () => prefs,
    set_prefs: (a) => {
      prefs = a.prefs;
      return prefs;
    },
    presence_screen: () => null,
    session_info: () => ['en', 'bs', 'vc'].map((region) => ({
      region, signedIn: region === 'en', username: region === 'en' ? 'ana' : '', issuedAtMs: 1, persisted: true, idleDays: 30, maxDays: 90,
    })),
    session_touch: () => null,
    api_request: (a) => (a.path === '/api/launcher/me' ? { username: 'ana', playerId: 7 } : {}),
    update_state: () => ({ current: '0.21.2', phase: 'up_to_date', mandatory: false, lastCheckMs: 0, nextCheckMs: 0, waitingForGame: false }),
    server_status_all: () => ({}),
    public_feed: () => ({}),
    // No arcade window here: the game page opens the arcade in this window.
    gravlox_window: () => Promise.reject({ kind: 'local', message: 'no window' }),
    ac_status: () => ({ fivemRunning: scenario.fivemRunning === true }),
  };
  window.__korviTest = {
    calls, violations,
    emit: (event, payload) => {
      for (const h of listeners.get(event) ?? []) h(payload);
    },
  };
  window.__KORVI_IPC__ = korviBridge(answers, calls, { listeners });
}

preflight();
mkdirSync(out, { recursive: true });
const app = await serve(dist);
const origin = originOf(app);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-gravlox-', viewport: { width: 1280, height: 760 }, initScript: withBridge(installCore), webgl: true });
  const { page } = browser;
  const errors = watchErrors(page);
  const { calls } = recordedCalls(page);
  const text = (sel) => page.locator(sel).first().textContent().then((s) => s?.replace(/\s+/g, ' ').trim());
  const profileWrites = async () => (await calls('set_prefs')).map((a) => a.prefs.gravlox);
  /** Waits until the match has run `n` more ticks of its own time (60 a second). */
  const matchTicks = async (n) => {
    const from = Number(await page.locator('[data-test="gx-game"]').getAttribute('data-tick'));
    await page.waitForFunction(([f, k]) => Number(document.querySelector('[data-test="gx-game"]')?.dataset.tick) >= f + k, [from, n]);
  };
  /**
   * Waits until `selector` shows, for as long as the match's time moves: it fails only once the match's
   * tick has stood still for DEADLINE. A frame moves the match on by five ticks at most, so where software
   * GL draws a frame every few seconds on a busy machine, its 8 s of "get ready" take minutes.
   */
  const whileTicking = async (selector) => {
    for (;;) {
      const from = Number(await page.locator('[data-test="gx-game"]').getAttribute('data-tick'));
      const seen = await page
        .waitForFunction(([sel, f]) => {
          const el = document.querySelector(sel);
          if (el && el.getClientRects().length > 0) return 'shown';
          return Number(document.querySelector('[data-test="gx-game"]')?.dataset.tick) > f && 'moved';
        }, [selector, from], { timeout: DEADLINE })
        .catch(() => {
          throw new Error(`waited in vain for ${selector}: the match stood still at tick ${from}`);
        });
      if ((await seen.jsonValue()) === 'shown') return;
    }
  };
  /** Leaves the arcade for home, and waits until the arcade window has taken the address back. */
  const leave = async () => {
    await page.evaluate(() => { location.hash = '#/home'; });
    await page.waitForFunction(() => location.hash.startsWith('#/gravlox'));
  };
  /** The mean brightness (0 to 255) of the 3D canvas's next frame, read at 64 x 64. */
  const brightness3d = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
    const gl = document.querySelector('[data-test="gx-canvas-3d"]');
    const c = document.createElement('canvas');
    c.width = c.height = 64;
    const g = c.getContext('2d');
    g.drawImage(gl, 0, 0, 64, 64);
    const d = g.getImageData(0, 0, 64, 64).data;
    let sum = 0;
    for (let i = 0; i < d.length; i += 4) sum += d[i] + d[i + 1] + d[i + 2];
    resolve(sum / (64 * 64 * 3));
  })));

  await check('the game page shows a fresh profile and its Play opens the arcade with the mode', async () => {
    await page.goto(origin + '/#/home');
    await page.evaluate(() => localStorage.setItem('__korvi_gx_main', '1'));
    await page.reload();
    await page.waitForFunction(() => location.hash.length > 2 && !location.hash.startsWith('#/login') && location.hash !== '#/');
    await page.evaluate(() => { location.hash = '#/games/gravlox'; });
    await page.locator('[data-test="game-gravlox"]').waitFor({ timeout: DEADLINE }).catch(async (e) => {
      await page.evaluate(() => localStorage.removeItem('__korvi_gx_main'));
      throw new Error(`${e.message}\n${errors.join('\n')}\n${(await page.locator('body').innerText()).slice(0, 400)}\n${await page.evaluate(() => location.hash)}`);
    });
    assert((await text('[data-test="gx-page-rank-title"]')) === 'Recruit', await text('[data-test="gx-page-rank-title"]'));
    assert((await text('[data-test="gx-page-next"]')) === '4 levels to Survivor', await text('[data-test="gx-page-next"]'));
    assert((await page.locator('[data-test="gx-page-best"]', { hasText: 'Not played yet' }).count()) === 2, 'bests');
    assert((await page.locator('[data-test="gx-page-stats"]').count()) === 0, 'lifetime stats before a match');
    await page.screenshot({ path: join(out, 'gravlox-page.png'), timeout: PICTURE_DEADLINE });
    await page.locator('[data-test="gx-page-play-hardcore"]').click();
    await page.locator('[data-test="gx-menu"]').waitFor({ timeout: DEADLINE });
    assert((await page.evaluate(() => location.hash)) === '#/gravlox?mode=hardcore', await page.evaluate(() => location.hash));
    assert((await calls('gravlox_window')).at(-1).mode === 'hardcore', 'window asked without the mode');
    assert((await page.locator('[data-test="gx-mode-hardcore"].on').count()) === 1, 'hardcore not chosen');
    await page.evaluate(() => localStorage.removeItem('__korvi_gx_main'));
  });

  await check('Play starts a solo match at once and writes the profile without the used item', async () => {
    await page.goto(origin + '/#/gravlox');
    await page.reload();
    await page.locator('[data-test="gx-mode-classic"]').click();
    await page.locator('[data-test="gx-play"]').click();
    await page.locator('[data-test="gx-hud"]').waitFor({ timeout: DEADLINE });
    const writes = await profileWrites();
    assert(writes.length === 1, `writes: ${writes.length}`);
    assert(!writes[0].items.phoenix, JSON.stringify(writes[0].items));
    assert((await page.locator('[data-test="gx-canvas"]').count()) === 1, 'no canvas');
    const presence = (await calls('presence_screen')).map((a) => JSON.stringify(a.screen));
    assert(presence.includes('{"gravlox":{"round":0}}'), presence.join());
  });

  await check('WASD and the mouse play the match: the round starts, shots spend ammo', async () => {
    const game = page.locator('[data-test="gx-game"]');
    const box = await game.boundingBox();
    await page.mouse.move(box.x + box.width / 2 - 200, box.y + box.height / 2);
    const before = await text('[data-test="gx-ammo"]');
    await whileTicking('[data-test="gx-hud"][data-phase="active"]');
    // Each key and the button held for 0.6 s of the match.
    for (const key of ['w', 'a', 's', 'd']) {
      await page.keyboard.down(key);
      await page.mouse.down();
      await matchTicks(36);
      await page.mouse.up();
      await page.keyboard.up(key);
    }
    await page.mouse.click(box.x + box.width / 2 + 150, box.y + box.height / 2 + 60);
    const after = await text('[data-test="gx-ammo"]');
    assert(before !== after, `ammo ${before} -> ${after}`);
    assert((await text('[data-test="gx-round"]')) === '1', 'round');
    await page.screenshot({ path: join(out, 'gravlox-solo.png'), timeout: PICTURE_DEADLINE });
    const presence = (await calls('presence_screen')).map((a) => JSON.stringify(a.screen));
    assert(presence.includes('{"gravlox":{"round":1}}'), presence.join());
  });

  await check('the match draws in 3D where WebGL 2 exists, and the picture is not black', async () => {
    await page.locator('[data-test="gx-canvas-3d"]').waitFor({ state: 'visible', timeout: DEADLINE });
    const light = await until(page, brightness3d, (v) => v > 4);
    await page.screenshot({ path: join(out, 'gravlox-3d.png'), timeout: PICTURE_DEADLINE });
    assert(light > 4, `mean brightness ${light}`);
  });

  await check('a lost WebGL context hands the match to the 2D view, silently, and the match runs on', async () => {
    const overlay = await page.evaluate(() => {
      const c = document.querySelector('[data-test="gx-overlay-3d"]');
      return c ? [c.width, c.height] : null;
    });
    assert(overlay && overlay[0] > 0 && overlay[1] > 0, `overlay canvas ${overlay}`);
    const lost = await page.evaluate(() => {
      const gl = document.querySelector('[data-test="gx-canvas-3d"]').getContext('webgl2');
      const ext = gl && gl.getExtension('WEBGL_lose_context');
      if (!ext) return false;
      ext.loseContext();
      return true;
    });
    assert(lost, 'WEBGL_lose_context is missing');
    await page.locator('[data-test="gx-canvas"]').waitFor({ state: 'visible', timeout: DEADLINE });
    assert(!(await page.locator('[data-test="gx-canvas-3d"]').isVisible()), 'the 3D canvas is still shown');
    const ammo = await text('[data-test="gx-ammo"]');
    const game = await page.locator('[data-test="gx-game"]').boundingBox();
    await page.mouse.click(game.x + game.width / 2 + 150, game.y + game.height / 2 + 60);
    await page.waitForFunction((before) => document.querySelector('[data-test="gx-ammo"]')?.textContent !== before, ammo, { timeout: DEADLINE });
    assert((await page.locator('[data-test="gx-game"][data-paused="false"]').count()) === 1, 'the match paused');
    assert((await page.locator('[data-test="gx-toast"]', { hasText: '3D is not available' }).count()) === 0, 'a note for a view the player did not choose');
    const light = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => {
      const c = document.querySelector('[data-test="gx-canvas"]');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let sum = 0;
      for (let i = 0; i < d.length; i += 4 * 97) sum += d[i] + d[i + 1] + d[i + 2];
      resolve(sum / ((d.length / (4 * 97)) * 3));
    })));
    await page.screenshot({ path: join(out, 'gravlox-3d-lost.png'), timeout: PICTURE_DEADLINE });
    assert(light > 2, `2D mean brightness ${light}`);
  });

  await check('the shop opens over the running match without pausing it, and its clicks stay out of the game', async () => {
    const ammo = await text('[data-test="gx-ammo"]');
    await page.keyboard.press('b');
    await page.locator('[data-test="gx-shop"]').waitFor({ timeout: DEADLINE });
    assert((await page.locator('[data-test="gx-game"][data-paused="false"]').count()) === 1, 'the shop paused the match');
    await page.locator('[data-test="gx-shop-tab-survival"]').click();
    await page.locator('[data-test="gx-shop-tab-combat"]').click();
    // A shot would have been fired within a few ticks of the match.
    await matchTicks(10);
    assert((await text('[data-test="gx-ammo"]')) === ammo, 'a click on the shop fired');
    await page.keyboard.press('Escape');
    await page.locator('[data-test="gx-shop"]').waitFor({ state: 'detached', timeout: DEADLINE });
    assert((await page.locator('[data-test="gx-pause"]').count()) === 0, 'Escape paused instead of closing the shop');
  });

  await check('Escape pauses the solo match and a running game pauses it too', async () => {
    await page.keyboard.press('Escape');
    await page.locator('[data-test="gx-pause"]').waitFor({ timeout: DEADLINE });
    await page.locator('[data-test="gx-resume"]').click();
    await page.locator('[data-test="gx-pause"]').waitFor({ state: 'detached', timeout: DEADLINE });
    await page.evaluate(() => window.__korviTest.emit('game:state', { running: true }));
    await page.locator('[data-test="gx-pause"]').waitFor({ timeout: DEADLINE });
    await page.locator('[data-test="gx-resume"]').click();
  });

  await check('the pause menu opens the settings, and a match left and opened again comes back paused at its round', async () => {
    await page.keyboard.press('Escape');
    await page.locator('[data-test="gx-pause"]').waitFor({ timeout: DEADLINE });
    await page.locator('[data-test="gx-pause-settings"]').click();
    await page.locator('[data-test="gx-pause"] [data-test="gx-settings"]').waitFor({ timeout: DEADLINE });
    await page.locator('[data-test="gx-pause-back"]').click();
    const round = await text('[data-test="gx-round"]');
    await leave();
    await page.evaluate(() => { location.hash = '#/gravlox'; });
    await page.locator('[data-test="gx-pause"]').waitFor({ timeout: DEADLINE });
    assert((await text('[data-test="gx-round"]')) === round, `round ${round} -> ${await text('[data-test="gx-round"]')}`);
    await page.locator('[data-test="gx-resume"]').click();
    await page.locator('[data-test="gx-pause"]').waitFor({ state: 'detached', timeout: DEADLINE });
  });

  await check('an idle match ends in "Overrun" and banks its result once', async () => {
    await whileTicking('[data-test="gx-over"]');
    assert((await text('[data-test="gx-outcome"]')) === 'Overrun', await text('[data-test="gx-outcome"]'));
    // The result is written, and a second write would follow within frames.
    await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'set_prefs' && c.args.prefs?.gravlox?.stats?.games === 1));
    await frames(page, 30);
    const banked = (await profileWrites()).filter((g) => g.stats && g.stats.games === 1);
    assert(banked.length === 1, `banked writes: ${banked.length}`);
    await page.screenshot({ path: join(out, 'gravlox-over.png'), timeout: PICTURE_DEADLINE });
    const presence = (await calls('presence_screen')).map((a) => JSON.stringify(a.screen));
    assert(presence.at(-1) === '{"gravlox":{"round":0}}', presence.at(-1));
  });

  await check('the finished match shown again after leaving the page is not banked twice', async () => {
    await leave();
    await page.evaluate(() => { location.hash = '#/gravlox'; });
    await page.locator('[data-test="gx-over"]').waitFor({ timeout: DEADLINE });
    // A second write would follow within frames of the result shown again.
    await frames(page, 30);
    const banked = (await profileWrites()).filter((g) => g.stats && g.stats.games >= 1);
    assert(banked.length === 1, `banked writes: ${banked.length}`);
    await page.locator('[data-test="gx-menu"]').click();
    await page.locator('[data-test="gx-play"]').waitFor({ timeout: DEADLINE });
    assert((await text('[data-test="gx-mode-classic"]')).includes('Your best: round'), await text('[data-test="gx-mode-classic"]'));
  });

  await check('rebinding reload to the key of interact swaps the two, and the change is saved', async () => {
    await page.locator('[data-test="gx-tab-settings"]').click();
    await page.locator('[data-test="gx-settings-controls"]').click();
    await page.locator('[data-test="gx-bind-reload"]').click();
    await page.locator('[data-test="gx-settings"][data-capturing="reload"]').waitFor({ timeout: DEADLINE });
    await page.keyboard.press('e');
    assert((await text('[data-test="gx-bind-reload"] kbd')) === 'E', await text('[data-test="gx-bind-reload"] kbd'));
    assert((await text('[data-test="gx-bind-interact"] kbd')) === 'R', await text('[data-test="gx-bind-interact"] kbd'));
    await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'set_prefs' && c.args.prefs.gravlox.settings.keys.reload === 'KeyE'), null, { timeout: DEADLINE });
  });

  await check('on medium quality the 3D view draws through its post chain, lit, with the overlay canvas above', async () => {
    await page.evaluate(() => localStorage.setItem('__korvi_gx', JSON.stringify({ settings: { quality: 'medium' } })));
    await page.reload();
    await page.locator('[data-test="gx-play"]').click();
    await page.locator('[data-test="gx-canvas-3d"]').waitFor({ state: 'visible', timeout: 120000 });
    await page.locator('[data-test="gx-hud"]').waitFor({ timeout: 120000 });
    const light = await until(page, brightness3d, (v) => v > 4);
    await page.screenshot({ path: join(out, 'gravlox-3d-post.png'), timeout: PICTURE_DEADLINE });
    assert(light > 4, `mean brightness ${light}`);
    assert(await page.locator('[data-test="gx-overlay-3d"]').isVisible(), 'no overlay canvas');
    await page.evaluate(() => localStorage.removeItem('__korvi_gx'));
  });

  await checkCleanRun(page, errors);

  await check('3D chosen without WebGL falls back to the 2D view with a note', async () => {
    await page.evaluate(() => localStorage.setItem('__korvi_gx', JSON.stringify({ settings: { renderer: '3d', viewPicked: true } })));
    // This machine without WebGL: every WebGL context is refused from now on.
    await page.addInitScript(() => {
      const get = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return /webgl/.test(kind) ? null : get.call(this, kind, ...rest);
      };
    });
    await page.reload();
    await page.locator('[data-test="gx-play"]').click();
    await page.locator('[data-test="gx-toast"]', { hasText: '3D is not available on this PC, so the 2D view is used.' }).waitFor({ timeout: DEADLINE });
    const has2d = await page.evaluate(() => {
      const c = document.querySelector('[data-test="gx-canvas"]');
      return !!c && c.width > 0;
    });
    assert(has2d, 'no 2D canvas');
    await frames(page, 30);
    await page.screenshot({ path: join(out, 'gravlox-2d.png'), timeout: PICTURE_DEADLINE });
  });

  await check('a match started while FiveM already runs begins paused', async () => {
    await page.evaluate(() => localStorage.setItem('__korvi_gx', JSON.stringify({ settings: { renderer: '2d', viewPicked: true }, fivemRunning: true })));
    await page.reload();
    await page.locator('[data-test="gx-play"]').click();
    await page.locator('[data-test="gx-game"][data-paused="true"] [data-test="gx-pause"]').waitFor({ timeout: DEADLINE });
  });
} finally {
  await browser?.close();
  app.close();
}
report('gravlox');
