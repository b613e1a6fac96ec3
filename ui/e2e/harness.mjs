// What the browser tests share: a loopback server for a built interface folder that sends the
// production content security policy, named checks and their report, and Debian's Chromium started
// through playwright-core on a fresh profile with a stand-in for the shell's command channel.
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, dirname, extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { listFiles, productionPolicy } from './csp.mjs';

export const here = dirname(fileURLToPath(import.meta.url));
export const ui = join(here, '..');
// KORVI_UI_DIST names an interface build made elsewhere (the launcher's build tree makes one).
export const dist = process.env.KORVI_UI_DIST || join(ui, 'dist');
// Each script leaves its pictures in a folder of its own, so scripts that run at once share no file.
export const out = join(here, 'out', basename(process.argv[1] ?? 'e2e', '.mjs'));
export const CHROMIUM = '/usr/bin/chromium';
/** How long one wait may last on a slow or busy machine before its check fails (every wait of a page by default). */
export const DEADLINE = Number(process.env.KORVI_E2E_DEADLINE) || 60_000;
/**
 * For a picture of a page that draws in 3D: the picture waits for a new frame, and in software on a busy
 * machine one frame of the arcade's lit view can take longer than a minute.
 */
export const PICTURE_DEADLINE = 4 * DEADLINE;

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.webp': 'image/webp', '.png': 'image/png',
  '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.woff': 'font/woff', '.json': 'application/json',
  '.ico': 'image/x-icon',
};

/** Serves the files of `dir` on 127.0.0.1 at a free port; HTML pages carry the production policy. */
export function serve(dir) {
  const files = new Set(listFiles(dir));
  const policy = productionPolicy(dir);
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://127.0.0.1').pathname;
    const file = path === '/' ? '/index.html' : path;
    // An empty page of the same origin: a test sets local storage there before the interface starts.
    if (path === '/blank') {
      res.writeHead(200, { 'Content-Type': 'text/html', 'Content-Security-Policy': policy }).end('<!doctype html><title>blank</title>');
      return;
    }
    if (!files.has(file)) {
      res.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' };
    if (file.endsWith('.html')) headers['Content-Security-Policy'] = policy;
    res.writeHead(200, headers).end(readFileSync(join(dir, file)));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/** "http://127.0.0.1:<port>" of a server from serve(). */
export function originOf(server) {
  return `http://127.0.0.1:${server.address().port}`;
}

/**
 * The init script of the mock bridge (mockIpc.js) with the core's status table in front, for launch().
 * A page's answers come from its scenario in local storage; see portal/README.md.
 */
export function mockBridge() {
  const statuses = readFileSync(join(here, 'portal', 'statuses.json'), 'utf8');
  return { content: `window.__KORVI_STATUSES__ = ${statuses};\n${korviBridge};\n${readFileSync(join(here, 'mockIpc.js'), 'utf8')}` };
}

/**
 * The stand-in for the shell's command channel, defined in the page by withBridge() and mockBridge():
 * every call is recorded in `calls` (with its time when `stamp`), "plugin:" calls answer null, a
 * command in `failing` fails with its error, and the rest answer from `answers`. Events reach the
 * handlers `listen` registered in `listeners` (none are kept without that map).
 */
function korviBridge(answers, calls, { listeners = null, failing = {}, stamp = false } = {}) {
  return {
    invoke(cmd, args) {
      const call = { cmd, args: JSON.parse(JSON.stringify(args ?? {})) };
      if (stamp) call.at = Date.now();
      calls.push(call);
      if (cmd.startsWith('plugin:')) return Promise.resolve(null);
      if (failing[cmd]) return Promise.reject(failing[cmd]);
      if (!(cmd in answers)) return Promise.reject({ kind: 'local', message: 'The test has no answer for ' + cmd });
      try {
        return Promise.resolve(answers[cmd](args ?? {}));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      if (!listeners) return () => {};
      const set = listeners.get(event) || new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
}

/**
 * Installed after the mock bridge: the backend can be cut off ("offline") and single requests held back
 * ("hold": {"GET /path": ms}, or true to hold them until the test calls release("GET /path")), as set in
 * local storage under `key`; the page keeps the setting in window[name], where a test can change it.
 * `answered` lists the held requests whose answer has reached the page, in order.
 */
function networkControl(key, name) {
  let setup = {};
  try {
    setup = JSON.parse(localStorage.getItem(key) || '{}') || {};
  } catch {
    setup = {};
  }
  const waiting = new Map();
  const net = (window[name] = {
    offline: setup.offline === true,
    hold: setup.hold || {},
    answered: [],
    /** Lets the requests held for `request` go on; gives how many there were. */
    release(request) {
      const held = waiting.get(request) || [];
      waiting.delete(request);
      for (const go of held) go();
      return held.length;
    },
    /** How many requests for `request` are held. */
    held: (request) => (waiting.get(request) || []).length,
  });
  const ipc = window.__KORVI_IPC__;
  const invoke = ipc.invoke.bind(ipc);
  ipc.invoke = (cmd, args) => {
    if (cmd !== 'api_request') return invoke(cmd, args);
    if (net.offline) return Promise.reject({ kind: 'offline', message: 'Could not reach the server' });
    const request = `${args.method} ${args.path}`;
    const wait = net.hold[request];
    if (!wait) return invoke(cmd, args);
    const held = new Promise((go) => {
      if (wait === true) waiting.set(request, [...(waiting.get(request) || []), go]);
      else setTimeout(go, wait);
    });
    const answer = held.then(() => invoke(cmd, args));
    const done = () => net.answered.push(request);
    answer.then(done, done);
    return answer;
  };
}

/**
 * An init script that writes down the text of every toast as it shows in window.__toastsShown: a toast
 * leaves by itself after a few seconds, which a busy machine can let pass before a test looks.
 */
export const toastRecord = {
  content: `(${() => {
    const shown = (window.__toastsShown = []);
    const seen = new WeakMap();
    new MutationObserver(() => {
      for (const el of document.querySelectorAll('[data-test="toast"]')) {
        const text = el.textContent.trim();
        if (seen.get(el) !== text) {
          seen.set(el, text);
          shown.push(text);
        }
      }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  }})();`,
};

/** networkControl() as an init script for context.addInitScript. */
export function withNetworkControl(key, name) {
  return { content: `(${networkControl})(${JSON.stringify(key)}, ${JSON.stringify(name)});` };
}

/**
 * What the page's stand-in channel recorded: calls(cmd) gives the arguments of each call of `cmd`, and
 * requests(method, path) the api_request calls of that method (and path, when given).
 */
export function recordedCalls(page) {
  const calls = (cmd) => page.evaluate((c) => window.__korviTest.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
  const requests = async (method, path) =>
    (await calls('api_request')).filter((a) => a.method === method && (path === undefined || a.path === path));
  return { calls, requests };
}

/** An init script for launch(): `install` runs in the page before its scripts, with korviBridge() defined. */
export function withBridge(install) {
  return { content: `${korviBridge};\n(${install})();` };
}

/** Ends the run at once when the built interface or Chromium is missing. */
export function preflight() {
  if (!existsSync(join(dist, 'index.html'))) {
    console.error('e2e: ui/dist/index.html is missing; run "npm run build" first');
    process.exit(1);
  }
  if (!existsSync(CHROMIUM)) {
    console.error(`e2e: ${CHROMIUM} is missing; run tools/setup.sh (Debian package chromium)`);
    process.exit(1);
  }
}

/** [name, error or null] of every check, in order. */
export const results = [];

export async function check(name, fn) {
  try {
    await fn();
    results.push([name, null]);
  } catch (e) {
    results.push([name, e]);
  }
}

export function assert(cond, message) {
  if (!cond) throw new Error(message);
}

/** Prints every check and the "<label>: N passed, M failed" line, then ends the process. */
export function report(label) {
  let failed = 0;
  for (const [name, error] of results) {
    if (error) {
      failed++;
      console.error(`FAIL ${name}\n  ${error.message ?? error}`);
    } else {
      console.log(`ok   ${name}`);
    }
  }
  console.log(`${label}: ${results.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

/**
 * The closing check of a page run: no content-policy violation was recorded in `page`, and `errors`
 * (from watchErrors) holds nothing but failed resource loads, which the runs provoke on purpose.
 */
export async function checkCleanRun(page, errors) {
  await check('no console errors and no policy violations', async () => {
    const violations = await page.evaluate(() => window.__korviTest.violations);
    assert(violations.length === 0, JSON.stringify(violations));
    const real = errors.filter((e) => !/Failed to load resource/.test(e));
    assert(real.length === 0, real.join('\n'));
  });
}

/**
 * The look of the launcher's own text fields (the support, account and dev-hub forms): padding, corners,
 * border, fill, text colour and type, as fieldLook() reads them.
 */
export const LAUNCHER_FIELD = {
  padding: '8px 10px', radius: '8px', border: '1px solid rgb(42, 44, 49)', background: 'rgb(34, 36, 40)', color: 'rgb(230, 232, 235)',
  font: 'Archivo', fontSize: '14px',
};

/** The computed look of the element `locator` points at, in the terms of LAUNCHER_FIELD. */
export function fieldLook(locator) {
  return locator.evaluate((el) => {
    const s = getComputedStyle(el);
    return {
      padding: `${s.paddingTop} ${s.paddingRight}`, radius: s.borderTopLeftRadius,
      border: `${s.borderTopWidth} ${s.borderTopStyle} ${s.borderTopColor}`, background: s.backgroundColor, color: s.color,
      font: s.fontFamily.split(',')[0].trim().replace(/^["']|["']$/g, ''), fontSize: s.fontSize,
    };
  });
}

/**
 * The names of the fonts Chromium drew the glyphs of the first element matching `selector` with, its
 * ::before and ::after included (asked of the browser's own font matching, so a missing emoji font or
 * icon font shows as the font that stood in).
 */
export async function renderedFonts(page, selector) {
  await page.evaluate(() => document.fonts.ready);
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    if (!nodeId) throw new Error(`nothing matches ${selector}`);
    const find = (node) => (node.nodeId === nodeId ? node : [...(node.children ?? []), ...(node.pseudoElements ?? [])].map(find).find(Boolean));
    const ids = [];
    const walk = (node) => {
      if (node.nodeType === 1) ids.push(node.nodeId);
      for (const child of [...(node.pseudoElements ?? []), ...(node.children ?? [])]) walk(child);
    };
    walk(find(root));
    const names = new Set();
    for (const id of ids) {
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId: id });
      for (const f of fonts) names.add(f.familyName);
    }
    return [...names];
  } finally {
    await cdp.detach().catch(() => {});
  }
}

/** Collects the console errors and uncaught errors of `page` into `errors`. */
export function watchErrors(page, errors = []) {
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  return errors;
}

/**
 * Starts Chromium on a fresh profile that only reaches loopback, with `initScript` (a function or
 * { path }) installed before every page's own scripts. Gives the context, its first page and close(),
 * which ends the browser and removes the profile.
 * WebGL is there only when `webgl` is true, for the scripts that check the views drawn with it. Elsewhere
 * the pages run as on a machine without it (the sign-in background shows its still picture): drawn in
 * software, that background alone took most of the processor time of a script that passes through it.
 */
export async function launch({ profilePrefix, viewport, initScript, webgl = false }) {
  const profile = mkdtempSync(join(tmpdir(), profilePrefix));
  let context;
  const close = async () => {
    await context?.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  };
  try {
    context = await chromium.launchPersistentContext(profile, {
      // Through browser.sh when the test run asks for a lower priority (tools/test.sh).
      executablePath: process.env.KORVI_BROWSER_PRIORITY ? join(here, 'browser.sh') : CHROMIUM,
      headless: true,
      args: [
        '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
        '--disable-sync', '--no-first-run', ...(webgl ? [] : ['--disable-3d-apis']),
      ],
      viewport,
    });
    // Only loopback traffic: anything else the page asks for is refused here too.
    await context.route(/^(?!http:\/\/127\.0\.0\.1:)/, (route) => route.abort());
    context.setDefaultTimeout(DEADLINE);
    await context.addInitScript(initScript);
    const page = context.pages()[0] ?? (await context.newPage());
    return { context, page, close };
  } catch (e) {
    await close();
    throw e;
  }
}

/** Ends with `promise`, or fails once DEADLINE has passed (page.evaluate alone waits without end). */
async function withinDeadline(promise, what) {
  let timer;
  const late = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`${what}: nothing after ${DEADLINE} ms`)), DEADLINE);
  });
  // A page that answers only after the deadline (or never, as it closes) must not end the process.
  promise.catch(() => {});
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Waits until `page` has drawn `n` more animation frames: the moment a frame-driven change (a game
 * tick, an animation step, a render after an event) would have shown has passed. A page on a paused
 * fake clock draws none: use turns() there. Each frame drawn starts the deadline again, so a machine
 * that draws a frame a second only makes the wait longer; a page that stops drawing fails it.
 */
export async function frames(page, n = 3) {
  await withinDeadline(page.evaluate((count) => {
    window.__korviFramesDrawn = 0;
    const next = () => {
      if (++window.__korviFramesDrawn < count) requestAnimationFrame(next);
    };
    requestAnimationFrame(next);
  }, n), `${n} animation frames`);
  for (let drawn = 0; drawn < n;) {
    const seen = drawn;
    const more = await page
      .waitForFunction((before) => window.__korviFramesDrawn > before && window.__korviFramesDrawn, seen, { polling: 'raf', timeout: DEADLINE })
      .catch(() => {
        throw new Error(`${n} animation frames: ${seen} drawn, then nothing for ${DEADLINE} ms`);
      });
    drawn = await more.jsonValue();
  }
}

/**
 * Waits until the event loop of `page` has run `n` tasks queued one after another behind everything
 * already queued, without its clock (real or fake) having to move: the work that an event or a moved
 * fake clock set off without a timer has run.
 */
export function turns(page, n = 5) {
  const ran = page.evaluate((count) => new Promise((done) => {
    const { port1, port2 } = new MessageChannel();
    let left = count;
    port1.onmessage = () => {
      if (--left > 0) port2.postMessage(0);
      else {
        port1.close();
        done();
      }
    };
    port2.postMessage(0);
  }), n);
  return withinDeadline(ran, `${n} event loop turns`);
}

/**
 * Waits until `page` holds still for a picture: its fonts loaded, its images decoded or failed, every
 * animation and transition that ends has ended, and a frame drawn after that.
 */
export async function settled(page) {
  await page.waitForFunction(() => document.fonts.status === 'loaded' &&
    [...document.images].every((img) => img.complete) &&
    document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity));
  await frames(page, 2);
}

/**
 * Reads `read()` a frame apart until `ok(value)` holds or DEADLINE passes, and gives the last value for
 * the check's own assert to judge (a value that only shows after some drawing, like a picture's light).
 */
export async function until(page, read, ok) {
  const end = Date.now() + DEADLINE;
  for (;;) {
    const value = await read();
    if (ok(value) || Date.now() >= end) return value;
    await frames(page, 1);
  }
}
