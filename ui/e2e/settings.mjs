// Browser test of the settings page and the animated background in Debian's Chromium: the built
// interface under the production content security policy, with a stand-in for the shell's command
// channel that keeps the preferences the way the core does (whole records, refused paths).
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert, check, DEADLINE, PICTURE_DEADLINE, dist, frames, launch, originOf, out, preflight, report, results, serve, ui, watchErrors, withBridge,
} from './harness.mjs';

/** A page of its own that shows only the animated background, built like the interface. */
async function buildSceneHarness() {
  const root = join(out, 'scene-harness');
  rmSync(root, { recursive: true, force: true });
  mkdirSync(root, { recursive: true });
  writeFileSync(
    join(root, 'index.html'),
    '<!doctype html><html lang="en-GB"><head><meta charset="utf-8"><title>Scene</title></head>' +
      '<body><div id="app"></div><script type="module" src="./main.ts"></script></body></html>',
  );
  writeFileSync(
    join(root, 'main.ts'),
    `import { createApp, h } from 'vue';
import { createPinia } from 'pinia';
import SceneArt from '${join(ui, 'src/components/SceneArt.vue')}';
import '${join(root, 'harness.css')}';
const game = new URLSearchParams(location.search).get('game') || 'rp';
createApp({ render: () => h('div', { class: 'stage' }, [h(SceneArt, { game, interval: 1500 })]) })
  .use(createPinia()).mount('#app');
`,
  );
  writeFileSync(join(root, 'harness.css'), 'html,body{margin:0;height:100%}.stage{position:relative;width:100vw;height:100vh}');
  const { build } = await import('vite');
  const vue = (await import('@vitejs/plugin-vue')).default;
  await build({
    root,
    configFile: false,
    logLevel: 'error',
    plugins: [vue()],
    base: '/',
    build: {
      outDir: join(root, 'dist'),
      emptyOutDir: true,
      target: 'es2022',
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
    },
  });
  return join(root, 'dist');
}

/**
 * The stand-in for the core: the whole preferences record, set_prefs checks and the settings commands.
 * A test breaks saving through window.__korviTest: `refuseSaves` (a command error every set_prefs answers)
 * or `autostartBroken` (the start-up entry cannot be written, so a change of "startWithWindows" is refused).
 */
function installCore() {
  const accepted = JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 });
  localStorage.setItem('dvn.legal.accepted', accepted);
  let prefs = {
    language: 'en', region: 'en', launchMode: 'protocol', fivemPath: null, startWithWindows: false,
    startMinimised: true, closeToTray: true, minimiseOnPlay: true, discordPresence: true, discordShowCharacter: false,
    updateOnStart: true, crashReports: true, onboarded: true, notifyEnabled: true, notifyMode: 'tabbed_out',
    notifySound: true, notifyDnd: false, notifyQuietFrom: null, notifyQuietTo: null, gravlox: { level: 3 },
    approvalsHello: true, phoneOn: false, phoneCharacterEn: null, phoneCharacterBs: null, phoneCharacterVc: null,
    phoneToasts: true, chatNotify: { dm: false, group: true }, clips: { enabled: true, seconds: 60 },
  };
  const approvals = { enabled: false, ready: false, minAgeHours: 24 };
  const answers = {
    app_info: () => ({ version: '0.21.2', os: 'linux', arch: 'x86_64', debug: false }),
    get_prefs: () => prefs,
    set_prefs: (a) => {
      const test = window.__korviTest;
      if (test.refuseSaves) throw test.refuseSaves;
      if (test.autostartBroken && a.prefs.startWithWindows !== prefs.startWithWindows) {
        throw { kind: 'local', message: 'Windows did not accept the start-up setting' };
      }
      const p = a.prefs.fivemPath;
      if (typeof p === 'string' && p.trim() && !/(^|[\\/])fivem\.exe$/i.test(p.trim())) {
        throw { kind: 'invalid', message: 'The path must point at FiveM.exe' };
      }
      prefs = { ...a.prefs, approvalsHello: prefs.approvalsHello };
      return prefs;
    },
    session_info: () =>
      ['en', 'bs', 'vc'].map((region) => ({
        region, signedIn: region === 'en', username: region === 'en' ? 'ana' : '', issuedAtMs: region === 'en' ? 1 : 0,
        persisted: region === 'en', idleDays: 30, maxDays: 90,
      })),
    public_feed: () => ({}),
    server_status_all: () => ({}),
    update_state: () => ({ current: '0.21.2', phase: 'up_to_date', mandatory: true, lastCheckMs: Date.now() - 600000,
      nextCheckMs: Date.now() + 3600000, waitingForGame: false }),
    presence_screen: () => null,
    fivem_info: () => ({ supported: true, installed: prefs.launchMode === 'direct',
      exePath: prefs.launchMode === 'direct' ? 'C:\\Games\\FiveM\\FiveM.exe' : null, protocolRegistered: true }),
    ac_status: () => ({ fivemRunning: false, processList: ['cheatengine', 'stand'], windowList: ['Eulen'],
      detections: 0, reportsSent: 0 }),
    approval_hello_status: () => 'unavailable',
    api_request: (a) => {
      if (a.path === '/api/launcher/me') return { username: 'ana', playerId: 7 };
      if (a.path === '/api/launcher/approvals/settings') return approvals;
      if (a.path === '/api/launcher/approvals/recent') {
        return { recent: [{ status: 'approved', source: 'game', browser: 'Firefox', location: 'Sarajevo', ip: '203.0.113.9',
          createdAt: Date.now() - 3600000, decidedAt: Date.now() - 3590000, thisLauncher: true }] };
      }
      if (a.path === '/api/launcher/approvals/enable') {
        Object.assign(approvals, { enabled: true, ready: false, readyAt: Date.now() + 5 * 3600000 });
        return approvals;
      }
      return {};
    },
  };
  const calls = [];
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push({ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample });
  });
  window.__korviTest = { calls, violations };
  window.__KORVI_IPC__ = korviBridge(answers, calls);
}

preflight();
mkdirSync(out, { recursive: true });
const harness = await buildSceneHarness();
const app = await serve(dist);
const scenes = await serve(harness);
const origin = originOf(app);
const sceneOrigin = originOf(scenes);
let browser;
try {
  browser = await launch({
    profilePrefix: 'korvi-e2e-settings-',
    viewport: { width: 1280, height: 900 },
    initScript: withBridge(installCore),
    webgl: true,
  });
  const { context, page } = browser;
  const errors = watchErrors(page);
  const calls = (cmd) => page.evaluate((c) => window.__korviTest.calls.filter((x) => x.cmd === c), cmd);
  const saved = page.locator('[data-test="saved"]');
  /** Waits for the "bad" toast with `text`, then clicks it away. */
  const badToast = async (text) => {
    const toast = page.locator('[data-test="toast"]', { hasText: text });
    await toast.waitFor({ timeout: DEADLINE });
    assert((await toast.getAttribute('class'))?.includes('bad'), `toast is not bad: ${await toast.getAttribute('class')}`);
    await toast.click();
    await toast.waitFor({ state: 'detached', timeout: DEADLINE });
  };

  await check('the settings page opens with the stored preferences', async () => {
    await page.goto(origin + '/#/settings');
    await page.locator('[data-test="settings"]').waitFor({ timeout: DEADLINE });
    assert((await page.locator('h1').first().textContent())?.trim() === 'Settings', 'heading');
    assert(await page.locator('[data-test="start-minimised"]').isDisabled(), 'tray start is not disabled');
    assert(await page.locator('[data-test="start-minimised"]').isChecked(), 'tray start does not show its value');
    await page.locator('[data-test="ac-session"]').waitFor({ timeout: DEADLINE });
    const hello = await page.locator('[data-test="hello-note"]').textContent();
    assert(hello?.includes('Windows Hello is not available on this computer'), `hello note: ${hello}`);
    await page.locator('[data-test="approval-region"] >> text=Off. Sign-ins on this server').waitFor({ timeout: DEADLINE });
    assert((await calls('fivem_info')).length === 1, 'fivem_info not asked once');
  });

  await check('a switch saves the whole record at once and shows Saved', async () => {
    await page.click('[data-test="close-to-tray"]');
    await saved.waitFor({ timeout: DEADLINE });
    const sent = (await calls('set_prefs')).at(-1).args.prefs;
    assert(sent.closeToTray === false, 'closeToTray not sent');
    assert(sent.clips?.seconds === 60 && sent.chatNotify?.dm === false && sent.gravlox?.level === 3, 'record not whole');
    await saved.waitFor({ state: 'hidden', timeout: DEADLINE });
  });

  await check('the launch mode asks FiveM again and shows the path field; a refused path is a bad toast', async () => {
    await page.click('[data-test="mode-direct"]');
    const field = page.locator('[data-test="fivem-path"]');
    await field.waitFor({ timeout: DEADLINE });
    await page.locator('[data-test="fivem-line"] >> text=FiveM found at C:\\Games\\FiveM\\FiveM.exe.').waitFor({ timeout: DEADLINE });
    assert((await field.getAttribute('placeholder')) === 'C:\\Games\\FiveM\\FiveM.exe', 'placeholder');
    await field.fill('C:\\Games\\tool.exe');
    await field.press('Tab');
    await badToast('The path must point at FiveM.exe');
    const stored = await page.evaluate(() => window.__KORVI_IPC__.invoke('get_prefs', {}));
    assert(stored.fivemPath === null && stored.launchMode === 'direct', 'refused path was stored');
    assert((await field.inputValue()) === '', `field shows ${await field.inputValue()} after the refusal`);
    await field.fill('  D:\\FiveM\\FiveM.exe  ');
    await field.press('Tab');
    await saved.waitFor({ timeout: DEADLINE });
    const sent = (await calls('set_prefs')).at(-1).args.prefs;
    assert(sent.fivemPath === 'D:\\FiveM\\FiveM.exe', `path sent: ${sent.fivemPath}`);
    assert((await field.inputValue()) === 'D:\\FiveM\\FiveM.exe', 'field does not show the saved path');
    // A refusal puts back the path that is stored, not the empty field.
    await field.fill('D:\\FiveM\\other.exe');
    await field.press('Tab');
    await badToast('The path must point at FiveM.exe');
    assert((await field.inputValue()) === 'D:\\FiveM\\FiveM.exe', `field shows ${await field.inputValue()}`);
    await page.click('[data-test="mode-protocol"]');
    await field.waitFor({ state: 'detached', timeout: DEADLINE });
    const last = (await calls('set_prefs')).at(-1).args.prefs;
    assert(last.launchMode === 'protocol' && last.fivemPath === 'D:\\FiveM\\FiveM.exe', 'path not kept');
  });

  await check('a refused save puts every control back to the stored preference', async () => {
    const box = page.locator('[data-test="start-with-windows"]');
    await saved.waitFor({ state: 'hidden', timeout: DEADLINE });
    const traySaves = (await calls('set_prefs')).length;
    await page.evaluate(() => {
      window.__korviTest.autostartBroken = true;
    });
    await box.click();
    await badToast('Windows did not accept the start-up setting');
    assert((await calls('set_prefs')).length === traySaves + 1, 'no save was tried');
    assert(!(await box.isChecked()), '"Start with Windows" stays ticked after the refusal');
    assert(await page.locator('[data-test="start-minimised"]').isDisabled(), 'tray start was enabled');
    assert(!(await saved.isVisible()), '"Saved" shown for a refused save');
    await page.evaluate(() => {
      window.__korviTest.autostartBroken = false;
      window.__korviTest.refuseSaves = { kind: 'local', message: 'Could not save settings' };
    });
    // A radio group: the stored choice is selected again and the path field stays hidden.
    await page.click('[data-test="mode-direct"]');
    await badToast('Could not save settings');
    assert(await page.locator('[data-test="mode-protocol"]').isChecked(), 'stored launch mode not selected again');
    assert(!(await page.locator('[data-test="mode-direct"]').isChecked()), 'refused launch mode still selected');
    assert((await page.locator('[data-test="fivem-path"]').count()) === 0, 'path field shown for a mode never saved');
    // A box whose stored value is ticked.
    await page.click('[data-test="close-to-tray"]');
    await badToast('Could not save settings');
    const stored = await page.evaluate(() => window.__KORVI_IPC__.invoke('get_prefs', {}));
    assert((await page.locator('[data-test="close-to-tray"]').isChecked()) === stored.closeToTray, 'close-to-tray box');
    await page.evaluate(() => {
      window.__korviTest.refuseSaves = null;
    });
    await box.click();
    await saved.waitFor({ timeout: DEADLINE });
    assert(await box.isChecked(), '"Start with Windows" not ticked once saved');
    assert(!(await page.locator('[data-test="start-minimised"]').isDisabled()), 'tray start still disabled');
  });

  await check('turning approvals on for a signed-in region', async () => {
    await page.click('[data-test="approval-region"] >> text=Turn on');
    await page.locator('[data-test="approval-region"] >> text=On. Ready in about 5 hours.').waitFor({ timeout: DEADLINE });
    const posts = (await calls('api_request')).filter((c) => c.args.path === '/api/launcher/approvals/enable');
    assert(posts.length === 1 && posts[0].args.method === 'POST' && posts[0].args.region === 'en', 'enable request');
  });

  await check('the language switch saves first and then shows Bosnian', async () => {
    await page.click('[data-test="lang-bs"]');
    await page.locator('h1 >> text=Postavke').waitFor({ timeout: DEADLINE });
    assert((await page.evaluate(() => document.documentElement.lang)) === 'bs', 'document language');
    assert((await calls('set_prefs')).at(-1).args.prefs.language === 'bs', 'language not saved');
    await page.screenshot({ path: join(out, 'settings.png'), fullPage: true });
    await page.click('[data-test="lang-en"]');
    await page.locator('h1 >> text=Settings').waitFor({ timeout: DEADLINE });
    assert((await page.evaluate(() => document.documentElement.lang)) === 'en-GB', 'document language back');
  });

  await check('the changes dialog of this version closes on Escape', async () => {
    await page.click('text=What changed in this version');
    const dialog = page.locator('[role="dialog"]');
    await dialog.waitFor({ timeout: DEADLINE });
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached', timeout: DEADLINE });
  });

  await check('nothing on the settings page breaks the content security policy', async () => {
    const violations = await page.evaluate(() => window.__korviTest.violations);
    assert(violations.length === 0, `violations: ${JSON.stringify(violations)}`);
  });

  // The animated background, in a page of its own.
  const scene = await context.newPage();
  watchErrors(scene, errors);
  const stillShown = async (p) => {
    const art = p.locator('[data-test="scene-art"]');
    await art.waitFor({ timeout: DEADLINE });
    await p.waitForFunction(() => {
      const img = document.querySelector('[data-test="scene-art"] img');
      return img && img.complete && img.naturalWidth > 0;
    }, null, { timeout: DEADLINE });
    return art.getAttribute('data-mode');
  };

  await check('without WebGL the background shows its still picture', async () => {
    await scene.addInitScript(() => {
      if (location.search.includes('nogl')) {
        const real = HTMLCanvasElement.prototype.getContext;
        window.__glRefused = 0;
        HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
          if (!String(kind).startsWith('webgl')) return real.call(this, kind, ...rest);
          window.__glRefused++;
          return null;
        };
      }
    });
    await scene.goto(sceneOrigin + '/?game=bm&nogl=1');
    const mode = await stillShown(scene);
    assert(mode === 'still', `mode ${mode}`);
    // The background has asked for WebGL and been refused; a switch to drawing would show within frames.
    await scene.waitForFunction(() => window.__glRefused > 0);
    await frames(scene, 10);
    assert((await scene.locator('[data-test="scene-art"]').getAttribute('data-mode')) === 'still', 'left the still picture');
    const violations = await scene.evaluate(() => window.__korviTest.violations);
    assert(violations.length === 0, `violations: ${JSON.stringify(violations)}`);
    await scene.screenshot({ path: join(out, 'scene-still.png'), timeout: PICTURE_DEADLINE });
  });

  await check('with reduced motion the background draws nothing', async () => {
    await scene.emulateMedia({ reducedMotion: 'reduce' });
    await scene.goto(sceneOrigin + '/?game=rp');
    assert((await stillShown(scene)) === 'still', 'drawing under reduced motion');
    await scene.emulateMedia({ reducedMotion: 'no-preference' });
  });

  let glNote = '';
  await check('where this Chromium offers WebGL the background draws in depth, else it stays still', async () => {
    await scene.goto(sceneOrigin + '/?game=rp');
    await stillShown(scene);
    const hasGl = await scene.evaluate(() => !!document.createElement('canvas').getContext('webgl'));
    if (!hasGl) {
      glNote = ' (no WebGL in this Chromium: still picture)';
      assert((await scene.locator('[data-test="scene-art"]').getAttribute('data-mode')) === 'still', 'mode');
      return;
    }
    await scene.waitForSelector('[data-test="scene-art"][data-mode="webgl"]', { timeout: DEADLINE });
    // The picture rotates with a cross-fade; the page keeps drawing without errors.
    await scene.mouse.move(1200, 100);
    const first = await scene.locator('[data-test="scene-art"] img').getAttribute('src');
    await scene.waitForFunction((src) => document.querySelector('[data-test="scene-art"] img')?.getAttribute('src') !== src, first);
    // Frames enough for the cross-fade to end, whatever the frame rate (a frame moves it 60 ms at most).
    await frames(scene, 90);
    const size = await scene.evaluate(() => {
      const c = document.querySelector('[data-test="scene-art"] canvas');
      return [c.width, c.height];
    });
    assert(size[0] === 1280 && size[1] === 900, `canvas ${size}`);
    await scene.screenshot({ path: join(out, 'scene-webgl.png'), timeout: PICTURE_DEADLINE });
    glNote = ' (WebGL present: drew in depth)';
  });
  if (glNote) results[results.length - 1][0] += glNote;

  await check('no page errors', async () => {
    assert(errors.length === 0, errors.join('\n'));
  });
} finally {
  await browser?.close();
  app.close();
  scenes.close();
}

report('e2e settings');
