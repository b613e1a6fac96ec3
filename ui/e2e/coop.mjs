// Browser test of the arcade window's co-op lobby in Debian's Chromium: the built interface under the
// production content security policy, in a page that the stand-in channel labels "gravlox", with a
// small co-op server in the page behind the relay's three commands and its two events.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assert, check, DEADLINE, dist, launch, originOf, out, preflight, recordedCalls, report, serve, watchErrors, withBridge } from './harness.mjs';

function installCore() {
  localStorage.setItem('dvn.legal.accepted', JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 }));
  window.__KORVI_WINDOW__ = 'gravlox';
  const calls = [];
  const listeners = new Map();
  const emit = (event, payload) => {
    for (const h of listeners.get(event) ?? []) h(payload);
  };
  // The co-op server as the relay passes it on: frames in as texts, frames out as "gravlox:net".
  const server = {
    lobby: null,
    refuseOpen: null,
    send(frame) {
      setTimeout(() => emit('gravlox:net', JSON.stringify(frame)), 5);
    },
    publish() {
      server.send({ t: 'lobby', lobby: server.lobby });
    },
    botJoins(ready) {
      server.lobby.players.push({ slot: 1, name: 'Bot', host: false, ready, online: true });
      server.publish();
    },
    botReady(on) {
      server.lobby.players[1].ready = on;
      server.publish();
    },
    drop() {
      setTimeout(() => emit('gravlox:net-closed', 1006), 5);
    },
  };
  const answers = {
    app_info: () => ({ version: '0.21.2', os: 'linux', arch: 'x86_64', debug: false }),
    get_prefs: () => ({ language: 'en', region: 'en', gravlox: { upgrades: { toughness: 2, pockets: 'x', warp: 1 }, prestige: 3, items: { lucky: true } } }),
    presence_screen: () => null,
    gravlox_net_open: () => {
      if (server.refuseOpen) throw server.refuseOpen;
      server.send({ t: 'welcome', name: 'Ana' });
      return null;
    },
    gravlox_net_close: () => null,
    gravlox_net_send: (a) => {
      const f = JSON.parse(a.text);
      if (f.t === 'create') {
        server.lobby = { code: 'QX7P2K', mode: f.mode, you: 0, players: [{ slot: 0, name: 'Ana', host: true, ready: false, online: true }] };
        server.publish();
      } else if (f.t === 'join') {
        server.send({ t: 'error', code: 'unknown' });
      } else if (f.t === 'mode') {
        server.lobby.mode = f.mode;
        server.publish();
      } else if (f.t === 'leave') {
        server.send({ t: 'gone' });
      }
      return null;
    },
  };
  window.__korviTest = { calls, server };
  window.__KORVI_IPC__ = korviBridge(answers, calls, { listeners });
}

preflight();
mkdirSync(out, { recursive: true });
const app = await serve(dist);
const origin = originOf(app);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-coop-', viewport: { width: 1280, height: 760 }, initScript: withBridge(installCore) });
  const { page } = browser;
  const errors = watchErrors(page);
  const { calls } = recordedCalls(page);
  // The frames sent, less the keep-alive pings, whose number depends on how long the page took.
  const frames = async () => (await calls('gravlox_net_send')).map((a) => JSON.parse(a.text)).filter((f) => f.t !== 'ping');
  const server = (fn, ...args) => page.evaluate(([f, a]) => window.__korviTest.server[f](...a), [fn, args]);
  const panel = page.locator('[data-test="coop-panel"]');
  const text = (sel) => page.locator(sel).first().textContent().then((s) => s?.replace(/\s+/g, ' ').trim());

  await check('the arcade window opens on its route with the co-op panel', async () => {
    await page.goto(origin + '/#/home');
    await panel.waitFor({ timeout: DEADLINE });
    assert((await page.evaluate(() => location.hash)).startsWith('#/gravlox'), 'not on the arcade route');
    await page.locator('[data-test="coop-tab-coop"]').click();
    assert(await page.locator('[data-test="coop-join"]').isDisabled(), 'join enabled without a code');
  });

  await check('creating a lobby opens the relay with the profile setup and sends create after welcome', async () => {
    await page.locator('[data-test="coop-mode-hardcore"]').click();
    await page.locator('[data-test="coop-create"]').click();
    await page.locator('[data-test="coop-lobby-code"]').waitFor({ timeout: DEADLINE });
    const opens = await calls('gravlox_net_open');
    assert(opens.length === 1, `opens: ${opens.length}`);
    assert(JSON.stringify(opens[0].setup) === JSON.stringify({ upgrades: { toughness: 2 }, items: {}, prestige: 3 }), JSON.stringify(opens[0].setup));
    const sent = await frames();
    assert(JSON.stringify(sent[0]) === '{"t":"create","mode":"hardcore"}', JSON.stringify(sent));
    assert((await text('[data-test="coop-lobby-code"]')) === 'QX7P2K', 'code');
    assert(await page.locator('[data-test="coop-tab-solo"]').isDisabled(), 'solo can be chosen in a lobby');
    assert((await page.locator('[data-test="coop-open-slot"]').count()) === 3, 'open slots');
  });

  await check('the host starts only once the bot is ready', async () => {
    await server('botJoins', false);
    await page.locator('[data-test="coop-member"]', { hasText: 'Bot' }).waitFor({ timeout: DEADLINE });
    const start = page.locator('[data-test="coop-start"]');
    assert(await start.isDisabled(), 'start enabled before everyone is ready');
    assert((await text('[data-test="coop-start"]')) === 'Waiting for everyone to be ready', 'start text');
    await server('botReady', true);
    await page.locator('[data-test="coop-start"]:not([disabled])').waitFor({ timeout: DEADLINE });
    assert((await text('[data-test="coop-start"]')) === 'Start the match', 'start text when ready');
    await page.locator('[data-test="coop-mode-classic"]').click();
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'gravlox_net_send' && c.args.text === '{"t":"start"}'));
    const sent = (await frames()).map((f) => f.t);
    assert(JSON.stringify(sent) === '["create","mode","start"]', JSON.stringify(sent));
    await page.screenshot({ path: join(out, 'coop-lobby.png') });
  });

  await check('leaving drops the lobby and closes the relay', async () => {
    await page.locator('[data-test="coop-leave"]').click();
    await page.locator('[data-test="coop-create"]').waitFor({ timeout: DEADLINE });
    assert((await frames()).at(-1).t === 'leave', 'no leave frame');
    assert((await calls('gravlox_net_close')).length === 1, 'relay not closed');
  });

  await check('a join sends the code in upper case and shows the server refusal', async () => {
    await page.locator('[data-test="coop-code"]').fill(' qx7p');
    assert(await page.locator('[data-test="coop-join"]').isDisabled(), 'join enabled for 4 characters');
    await page.locator('[data-test="coop-code"]').fill('qx7p2z');
    await page.locator('[data-test="coop-join"]').click();
    await page.locator('[data-test="coop-error"]', { hasText: 'There is no lobby with that code.' }).waitFor({ timeout: DEADLINE });
    assert(JSON.stringify((await frames()).at(-1)) === '{"t":"join","code":"QX7P2Z"}', 'join frame');
  });

  await check('a lost connection with a lobby shown says so', async () => {
    await page.locator('[data-test="coop-create"]').click();
    await page.locator('[data-test="coop-lobby-code"]').waitFor({ timeout: DEADLINE });
    await server('drop');
    await page.locator('[data-test="coop-error"]', { hasText: 'The connection to the lobby was lost.' }).waitFor({ timeout: DEADLINE });
  });

  await check('a refused open asks the player to sign in to Korvi Chat', async () => {
    await page.evaluate(() => { window.__korviTest.server.refuseOpen = { kind: 'session_expired', message: 'Korvi Chat is not signed in' }; });
    await page.locator('[data-test="coop-create"]').click();
    await page.locator('[data-test="coop-error"]', { hasText: 'Sign in to Korvi Chat in the launcher to play co-op.' }).waitFor({ timeout: DEADLINE });
  });

  await check('no page errors', async () => {
    assert(errors.length === 0, errors.join('\n'));
  });
} finally {
  await browser?.close();
  app.close();
}
report('coop');
