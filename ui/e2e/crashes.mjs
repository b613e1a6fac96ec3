// Browser test of the crash dialog and the crash radar in Debian's Chromium: the built interface under
// the production content security policy, "crash:found" sent through the stand-in channel, and a mock
// chat client answering the radar's two routes (the harness's channel, in front of the shared stand-in).
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assert, check, DEADLINE, dist, launch, mockBridge, originOf, out, preflight, report, serve, watchErrors } from './harness.mjs';

preflight();
const server = await serve(dist);
const origin = originOf(server);
const ACCEPTED = JSON.stringify({ tos: 1, privacy: 2, software: 1, at: 1 });
const SINCE = '2026-12-16T12:00:00Z';
const RADAR = {
  since: SINCE, hours: 24, reports: 101, players: 40, hourly: [0, 1, 100, 3, ...Array(20).fill(0)],
  signatures: [
    {
      signature: 'GTA5_b2944.exe+1A2B3C', new: true, players: 1, reports: 80, regions: { vo: 70, en: 10 },
      first_at: '2026-12-16T13:00:00Z', last_at: '2026-12-17T11:00:00Z', hints: ['Script error in foo', 'Could not load asset'],
      from_launcher: 60, from_server: 20, launcher_versions: ['0.21.2', '0.21.1'], sample_id: '9001',
    },
    {
      signature: 'citizen-resources-core.dll+4F00', new: false, players: 7, reports: 21, regions: { bs: 21 },
      first_at: '2026-12-16T12:30:00Z', last_at: '2026-12-17T09:00:00Z', hints: [], from_launcher: 21, from_server: 0,
      launcher_versions: [], sample_id: '',
    },
  ],
};

// The crash commands and the chat routes of the radar, answered from window.__crashTest.
const crashMock = `(() => {
  const test = (window.__crashTest = { radar: ${JSON.stringify(RADAR)}, forbidden: false, sendFails: null });
  const base = window.__KORVI_IPC__;
  const answers = {
    crashes_send: () => {
      if (test.sendFails) throw test.sendFails;
      return true;
    },
    crashes_open_folder: () => null,
    korvichat_request: (a) => {
      if (test.forbidden) throw { kind: 'forbidden', message: 'Missing permissions', status: 403, code: 'forbidden' };
      if (a.routeId === 'crashes.radar') return { ...test.radar, hours: Number(a.query?.hours ?? 24) };
      if (a.routeId === 'crashes.get') return { id: a.params[0], log_excerpt: '[ 1] [net] Main/ Connecting to <ip>:30150\\n[ 2] Script error in foo' };
      throw { kind: 'not_found', message: 'Not found', status: 404, code: 'not_found' };
    },
  };
  // The harness's shared channel answers these; everything else goes to the page's stand-in.
  const mine = korviBridge(answers, window.__korviTest.calls);
  window.__KORVI_IPC__ = {
    invoke: (cmd, args) => (cmd in answers ? mine.invoke(cmd, args) : base.invoke(cmd, args)),
    listen: (event, handler) => base.listen(event, handler),
  };
})();`;

let browser;
try {
  browser = await launch({
    profilePrefix: 'korvi-e2e-crashes-',
    viewport: { width: 1180, height: 760 },
    initScript: { content: `${mockBridge().content}\n${crashMock}` },
  });
  const { page } = browser;
  const consoleErrors = watchErrors(page);
  mkdirSync(out, { recursive: true });
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`) });
  const emit = (payload) => page.evaluate((p) => window.__korviTest.emit('crash:found', p), payload);
  const calls = (cmd) => page.evaluate((c) => window.__korviTest.calls.filter((x) => x.cmd === c), cmd);
  const text = (sel) => page.locator(sel).first().textContent().then((s) => s?.replace(/\s+/g, ' ').trim());
  const crash = (extra = {}) => ({ guid: 'crash-guid-0001', signature: 'GTA5_b2944.exe+1A2B3C', region: 'vo', sent: false, atMs: Date.now(), reporting: true, ...extra });

  // A page of the origin that starts no interface, so nothing moves the address meanwhile.
  await page.goto(origin + '/blank');
  await page.evaluate((accepted) => {
    localStorage.clear();
    localStorage.setItem('__korvi_e2e', JSON.stringify({ sessions: { en: true } }));
    localStorage.setItem('dvn.legal.accepted', accepted);
    localStorage.setItem('dvn.lastVersion', '0.21.2');
  }, ACCEPTED);
  await page.goto(origin + '/#/home');
  await page.reload();
  await page.locator('[data-test="content"]').waitFor({ timeout: DEADLINE });
  // The crashes store starts once the start-up is through.
  await page.waitForFunction(() => window.__korviTest.listening('crash:found'));

  await check('a crash the watcher could not send yet shows the dialog; "Send report" sends it', async () => {
    await emit(crash());
    await page.locator('[data-test="crash-dialog"]').waitFor({ timeout: DEADLINE });
    assert((await text('[data-test="crash-lead"]')) === 'The crash report could not be sent yet. The launcher tries again in a few minutes.', await text('[data-test="crash-lead"]'));
    assert((await text('[data-test="crash-signature"]')) === 'GTA5_b2944.exe+1A2B3C', 'signature');
    assert((await text('[data-test="crash-server"]'))?.includes('Vardel Voice'), 'server row');
    await shot('crash-dialog');
    await page.locator('[data-test="crash-send"]').click();
    await page.locator('[data-test="crash-close"]').waitFor({ timeout: DEADLINE });
    assert((await text('[data-test="crash-lead"]'))?.startsWith('We sent a short crash report to Korvi'), 'lead not changed');
    const sent = await calls('crashes_send');
    assert(sent.length === 1 && sent[0].args.guid === 'crash-guid-0001', JSON.stringify(sent));
    await page.locator('[data-test="crash-close"]').click();
    await page.locator('[data-test="crash-dialog"]').waitFor({ state: 'detached', timeout: DEADLINE });
  });

  await check('a failed send shows its sentence; crash files and "Get help" work', async () => {
    await page.evaluate(() => {
      window.__crashTest.sendFails = { kind: 'offline', message: 'The crash report could not be sent. Check that Korvi Chat is connected and try again.' };
    });
    await emit(crash({ guid: 'crash-guid-0002', region: null, reporting: false }));
    await page.locator('[data-test="crash-dialog"]').waitFor({ timeout: DEADLINE });
    assert((await page.locator('[data-test="crash-server"]').count()) === 0, 'server row without a region');
    assert((await text('[data-test="crash-lead"]')) === 'Sending a short crash report helps the team find and fix what went wrong.', 'lead');
    await page.locator('[data-test="crash-send"]').click();
    await page.locator('[data-test="crash-error"]').waitFor({ timeout: DEADLINE });
    assert((await text('[data-test="crash-error"]')) === 'The crash report could not be sent. Check that Korvi Chat is connected and try again.', 'error');
    await page.locator('[data-test="crash-files"]').click();
    await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'crashes_open_folder'));
    await page.locator('[data-test="crash-help"]').click();
    await page.locator('[data-test="crash-dialog"]').waitFor({ state: 'detached', timeout: DEADLINE });
    await page.waitForFunction(() => location.hash === '#/support', null, { timeout: DEADLINE });
  });

  await check('the crash radar shows figures, the chart with its tip and one open row with its log', async () => {
    await page.goto(origin + '/#/crash-radar');
    await page.locator('[data-test="radar-figure"]').first().waitFor({ timeout: DEADLINE });
    const figures = await page.locator('[data-test="radar-figure"]').evaluateAll((els) => els.map((e) => [...e.children].map((c) => c.textContent).join(' ')));
    assert(figures.join('|') === '101 Crashes|40 Players affected|2 Different crashes|1 New this week', figures.join('|'));
    const heights = await page.locator('[data-test="radar-bar"]').evaluateAll((bars) => bars.map((b) => b.style.height));
    assert(heights.join(',') === '4%,100%,4%', heights.join(','));
    await page.locator('.radar-bar-slot').nth(2).hover();
    await page.locator('[data-test="radar-tip"]').waitFor({ timeout: DEADLINE });
    assert((await text('[data-test="radar-tip"]'))?.startsWith('100 crashes'), await text('[data-test="radar-tip"]'));
    await shot('crash-radar-tip');
    await page.mouse.move(5, 5);
    await page.locator('[data-test="radar-tip"]').waitFor({ state: 'detached', timeout: DEADLINE });

    const heads = page.locator('[data-test="radar-row-head"]');
    await heads.nth(1).click();
    await heads.nth(0).click();
    assert((await page.locator('[data-test="radar-detail"]').count()) === 1, 'two rows open');
    assert((await text('[data-test="radar-detail"]'))?.includes('60 launchers, 20 game servers'), 'reported by');
    await page.locator('[data-test="radar-show-log"]').click();
    await page.locator('[data-test="radar-log"]').waitFor({ timeout: DEADLINE });
    const got = await calls('korvichat_request');
    assert(got.some((c) => c.args.routeId === 'crashes.get' && c.args.params[0] === '9001'), JSON.stringify(got));
    assert(got.every((c) => c.args.routeId !== 'crashes.radar' || c.args.query?.hours === '24'), 'radar query');
    await shot('crash-radar');
  });

  await check('a range chip reloads; a user without staff rights sees only the note', async () => {
    await page.locator('[data-test="radar-range"]').nth(1).click();
    await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'korvichat_request' && c.args.query?.hours === '72'));
    await page.evaluate(() => {
      window.__crashTest.forbidden = true;
    });
    await page.locator('[data-test="radar-refresh"]').click();
    await page.locator('[data-test="radar-forbidden"]').waitFor({ timeout: DEADLINE });
    assert((await text('[data-test="radar-forbidden"]')) === 'The crash radar is for Korvi staff.', 'note');
    assert((await page.locator('[data-test="radar-figure"]').count()) === 0, 'figures shown to non-staff');
    await shot('crash-radar-forbidden');
  });

  await check('no console errors and no policy violations', async () => {
    const violations = await page.evaluate(() => window.__korviTest.violations);
    assert(violations.length === 0, JSON.stringify(violations));
    assert(consoleErrors.length === 0, consoleErrors.join('\n'));
  });
} finally {
  await browser?.close();
  server.close();
}
report('e2e crashes');
