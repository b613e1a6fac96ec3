// Browser test of the update bar and the "What's new" dialog in Debian's Chromium: the built interface
// under the production content security policy, with the core's update events sent through the
// stand-in channel. The countdown's end is tested with fake timers in Vitest; here it runs for real.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assert, check, DEADLINE, dist, frames, launch, mockBridge, originOf, out, preflight, report, serve, watchErrors } from './harness.mjs';

preflight();
const server = await serve(dist);
const origin = originOf(server);
const ACCEPTED = JSON.stringify({ tos: 1, privacy: 2, software: 1, at: 1 });
const READY = {
  current: '0.21.2', phase: 'ready', latest: '0.22.0', notes: '### Fixed\n- Voice chat reconnects', pubDate: null,
  mandatory: true, progress: 100, error: null, lastCheckMs: 1, nextCheckMs: 2, waitingForGame: false,
};
let browser;
try {
  browser = await launch({
    profilePrefix: 'korvi-e2e-updates-',
    viewport: { width: 1180, height: 760 },
    initScript: mockBridge(),
  });
  const { page } = browser;
  const consoleErrors = watchErrors(page);
  mkdirSync(out, { recursive: true });
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`) });
  const emit = (event, payload) => page.evaluate(([e, p]) => window.__korviTest.emit(e, p), [event, payload]);
  const barText = () => page.locator('[data-test="update-bar-text"]').textContent().then((s) => s?.trim());
  const calls = (cmd) => page.evaluate((c) => window.__korviTest.calls.filter((x) => x.cmd === c).length, cmd);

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

  await check('no bar while the launcher is up to date; a download shows its progress', async () => {
    assert((await page.locator('[data-test="update-bar"]').count()) === 0, 'bar shown without a release');
    await emit('update:state', { ...READY, phase: 'downloading', progress: null });
    await page.locator('.ubar').waitFor({ timeout: DEADLINE });
    assert((await barText()) === 'Downloading version 0.22.0 in the background: 0%', await barText());
    assert((await page.locator('.ubar [role], .ubar').first().getAttribute('role')) === 'status', 'no status role');
    await emit('update:state', { ...READY, phase: 'downloading', progress: 57 });
    await page.waitForFunction(() => document.querySelector('[data-test="update-bar-text"]')?.textContent?.includes('57%'));
    await shot('update-downloading');
  });

  await check('a required update opens its notes with the notice, once', async () => {
    await emit('update:state', READY);
    const dialog = page.locator('[data-test="whats-new"]');
    await dialog.waitFor({ timeout: DEADLINE });
    assert((await page.locator('[data-test="whats-new-notice"]').textContent())?.includes('Every launcher update is required.'), 'no notice');
    assert((await dialog.textContent())?.includes('Voice chat reconnects'), 'notes not shown');
    await shot('update-whats-new');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached', timeout: DEADLINE });
    await emit('update:state', { ...READY, nextCheckMs: 3 });
    // The event is handled as it arrives; a dialog it opened would be drawn within a few frames.
    await frames(page, 5);
    assert((await dialog.count()) === 0, 'notes opened again for the same version');
  });

  await check('the bar counts down from 60 seconds', async () => {
    assert((await page.locator('.ubar.must').count()) === 1, 'no "must" class');
    const first = await barText();
    assert(/^Update 0\.22\.0 is ready\. The launcher restarts to install it in (60|59) s\.$/.test(first ?? ''), first);
    await shot('update-ready');
    await page.waitForFunction(
      () => /in (5[0-7]) s\.$/.test(document.querySelector('[data-test="update-bar-text"]')?.textContent ?? ''),
      null,
      { timeout: DEADLINE },
    );
    assert((await calls('apply_update')) === 0, 'installed early');
  });

  await check('the running game holds the update back and disables the button', async () => {
    await emit('game:state', { running: true });
    await page.waitForFunction(() => document.querySelector('[data-test="update-bar-text"]')?.textContent?.includes('FiveM has closed'));
    const button = page.locator('[data-test="update-bar-install"]');
    assert((await button.textContent())?.trim() === 'Close FiveM to update', 'button text');
    assert(await button.isDisabled(), 'button enabled while FiveM runs');
    await shot('update-waiting-for-game');
    await emit('game:state', { running: false });
    await page.waitForFunction(() => document.querySelector('[data-test="update-bar-text"]')?.textContent?.match(/in (60|59) s\.$/));
  });

  await check('Restart now asks the core to install', async () => {
    await page.click('[data-test="update-bar-install"]');
    await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'apply_update'));
  });

  await check('no errors in the console', async () => {
    const real = consoleErrors.filter((e) => !e.includes('The test has no answer'));
    assert(real.length === 0, real.join('\n'));
  });
} finally {
  await browser?.close();
  server.close();
}
report('updates e2e');
