// Browser test of the clips page, its editor and the share panel in Debian's Chromium: the built
// interface under the production content security policy with a stand-in channel, and clip media
// through the development path "/__korviclip", proxied to the core's real loopback clip media endpoint
// (korvi-drive over a fixture home with ffmpeg-made clips).
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { assert, check, DEADLINE, dist, here, launch, originOf, out, preflight, recordedCalls, report, serve, watchErrors, withBridge } from './harness.mjs';

const DRIVE = join(here, '..', '..', 'build', 'bin', 'korvi-drive');

function installCore() {
  localStorage.setItem('dvn.legal.accepted', JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 }));
  // The media base the core injects, here the development path that the test's server proxies.
  window.__KORVI_CLIP_MEDIA__ = '/__korviclip';
  const calls = [];
  const listeners = new Map();
  const test = { calls, violations: [], progress: [], uploads: 0, rejectUpload: 0 };
  window.__korviTest = test;
  document.addEventListener('securitypolicyviolation', (e) => test.violations.push({ directive: e.violatedDirective, blocked: e.blockedURI }));
  const emit = (event, payload) => {
    for (const h of [...(listeners.get(event) || [])]) h(payload);
  };
  test.emit = emit;
  const item = (id, extra) => ({ id, title: null, region: 'en', createdMs: 1_765_000_000_000, durationMs: 4000, width: 320, height: 240,
    size: 300_000, favourite: false, hasThumb: false, highlight: null, ...extra });
  const status = { supported: true, state: 'waiting', error: null, encoder: 'libx264', hardware: false, width: 1280, height: 720, fps: 30,
    heldSeconds: 0, hotkeyTaken: false, soundError: null, folder: '/clips', defaultFolder: '/clips' };
  const later = (v, ms = 30) => new Promise((r) => setTimeout(() => r(v), ms));
  const answers = {
    app_info: () => ({ version: '0.21.2', os: 'linux', arch: 'x86_64', debug: false }),
    get_prefs: () => ({ language: 'en', region: 'en', clips: { enabled: true } }),
    set_prefs: (a) => a.prefs,
    presence_screen: () => null,
    session_info: () => ['en', 'bs', 'vc'].map((region) => ({ region, signedIn: region === 'en',
      username: region === 'en' ? 'ana' : '', issuedAtMs: region === 'en' ? 1 : 0, persisted: true, idleDays: 30, maxDays: 90 })),
    public_feed: () => ({}),
    api_request: (a) => (a.path === '/api/launcher/me' ? { username: 'ana', playerId: 7 } : {}),
    server_status_all: () => ({}),
    update_state: () => ({ current: '0.21.2', phase: 'up_to_date', mandatory: false, lastCheckMs: 0, nextCheckMs: 0, waitingForGame: false }),
    korvichat_status: () => ({ state: 'ready' }),
    clips_status: () => status,
    clips_list: () => [item('Three', { createdMs: 1_765_000_300_000, durationMs: 3000 }), item('Two', { createdMs: 1_765_000_200_000, durationMs: 6000 }),
      item('One', { hasThumb: true })],
    clips_thumb: () => null,
    clips_trim: (a) => item(`${a.id} trimmed`, { durationMs: Math.round((a.end - a.start) * 1000), createdMs: 1_765_000_400_000 }),
    clips_delete: () => null,
    clips_update: (a) => item(a.id, a.update),
    clips_share_upload: () => {
      test.uploads += 1;
      // The panel's progress line as it stands while this upload runs.
      setTimeout(() => test.progress.push(document.querySelector('[data-test="share-progress"]')?.textContent.trim() ?? null), 10);
      const rejected = test.uploads === test.rejectUpload;
      return later({ file: { id: `f${test.uploads}`, status: rejected ? 'rejected' : 'ready' } }, 60);
    },
    korvichat_request: (a) => {
      if (a.routeId === 'dms.open') return { id: `dm-${a.body.user_id}` };
      if (a.routeId === 'messages.create') return { id: 'm1' };
      throw { kind: 'invalid', message: 'That request is not available in the launcher' };
    },
  };
  window.__KORVI_IPC__ = korviBridge(answers, calls, { listeners });
}

/** Fixture clips in a home of their own, made with ffmpeg: One (4 s), Two (6 s), Three (3 s). */
function makeClips(home) {
  const folder = join(home, 'Videos', 'Korvi Clips');
  mkdirSync(join(folder, '.korvi'), { recursive: true });
  for (const [id, seconds] of [['One', 4], ['Two', 6], ['Three', 3]]) {
    const made = spawnSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=30', '-t', String(seconds),
      '-c:v', 'libx264', '-profile:v', 'high', '-bf', '0', '-g', '30', '-pix_fmt', 'yuv420p', join(folder, `${id}.mp4`)]);
    if (made.status !== 0) throw new Error(`ffmpeg: ${made.stderr}`);
    writeFileSync(join(folder, '.korvi', `${id}.json`), JSON.stringify({ title: null, region: 'en', createdMs: 1, durationMs: seconds * 1000,
      width: 320, height: 240, favourite: false, from: null, highlight: null }));
  }
  const thumb = spawnSync('ffmpeg', ['-v', 'error', '-y', '-i', join(folder, 'One.mp4'), '-frames:v', '1', '-vf', 'scale=160:-1',
    join(folder, '.korvi', 'One.jpg')]);
  if (thumb.status !== 0) throw new Error(`ffmpeg: ${thumb.stderr}`);
}

/** korvi-drive over `home`; answers the process and its clip media base. */
function startDrive(home) {
  const child = spawn(DRIVE, ['--data-dir', join(home, 'data')], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, '.local', 'share'), XDG_CONFIG_HOME: join(home, '.config') },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      try {
        const v = JSON.parse(line);
        if (v.clipMedia) resolve({ child, base: v.clipMedia });
      } catch {
        // other lines
      }
    });
    child.on('exit', () => reject(new Error('korvi-drive ended before naming its clip media base')));
  });
}

/** The development path "/__korviclip/..." passed on to the core's endpoint, range and all. */
function proxyClips(server, base) {
  const [handler] = server.listeners('request');
  server.removeAllListeners('request');
  server.on('request', (req, res) => {
    if (!req.url.startsWith('/__korviclip/')) return handler(req, res);
    const headers = {};
    if (req.headers.range) headers.range = req.headers.range;
    const upstream = request(base + req.url.slice('/__korviclip'.length), { method: req.method, headers }, (r) => {
      res.writeHead(r.statusCode, r.headers);
      r.pipe(res);
    });
    upstream.on('error', () => res.writeHead(502).end());
    upstream.end();
  });
}

/** Width and height of a JPEG from its frame header. */
function jpegSize(bytes) {
  for (let i = 2; i < bytes.length - 9;) {
    if (bytes[i] !== 0xff) return null;
    const marker = bytes[i + 1];
    const len = bytes.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xc3) return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7) };
    i += 2 + len;
  }
  return null;
}

preflight();
mkdirSync(out, { recursive: true });
const home = mkdtempSync(join(tmpdir(), 'korvi-e2e-clips-home-'));
let browser;
let drive;
try {
  makeClips(home);
  drive = await startDrive(home);
  const app = await serve(dist);
  proxyClips(app, drive.base);
  const origin = originOf(app);
  browser = await launch({ profilePrefix: 'korvi-e2e-clips-', viewport: { width: 1400, height: 900 }, initScript: withBridge(installCore) });
  const { page } = browser;
  const errors = watchErrors(page);
  const { calls } = recordedCalls(page);
  await page.goto(`${origin}/#/clips`);

  await check('the grid shows the clips and the stored thumbnail through the clip media path', async () => {
    await page.waitForSelector('[data-test="clip-card"][data-id="One"] img[data-test="clip-thumb"]', { timeout: DEADLINE });
    await page.waitForFunction(() => {
      const img = document.querySelector('[data-test="clip-card"][data-id="One"] img[data-test="clip-thumb"]');
      return img && img.complete && img.naturalWidth === 160;
    }, null, { timeout: DEADLINE });
    assert((await page.locator('[data-test="clip-card"]').count()) === 3, 'three tiles');
  });

  await check('thumbnails are made for the clips without one and sent as 640-pixel JPEGs', async () => {
    await page.waitForFunction(() => window.__korviTest.calls.filter((c) => c.cmd === 'clips_thumb').length >= 2, null, { timeout: DEADLINE });
    const sent = await calls('clips_thumb');
    assert(JSON.stringify(sent.map((a) => a.id).sort()) === '["Three","Two"]', JSON.stringify(sent.map((a) => a.id)));
    for (const a of sent) {
      assert(!a.jpeg.startsWith('data:'), 'the bare base64 is sent');
      const size = jpegSize(Buffer.from(a.jpeg, 'base64'));
      assert(size && size.width === 640 && size.height === 480, `${a.id}: ${JSON.stringify(size)}`);
    }
    await page.screenshot({ path: join(out, 'clips-grid.png') });
  });

  await check('I and O in the editor, then "Save as a new clip", send the selection and open the new clip', async () => {
    await page.click('[data-test="clip-card"][data-id="Two"] [data-test="clip-open"]');
    await page.waitForFunction(() => (document.querySelector('[data-test="editor-video"]')?.readyState ?? 0) >= 1, null, { timeout: DEADLINE });
    const seekTo = (s) => page.evaluate((t) => new Promise((r) => {
      const v = document.querySelector('[data-test="editor-video"]');
      v.addEventListener('seeked', () => r(), { once: true });
      v.currentTime = t;
    }), s);
    await seekTo(1);
    await page.keyboard.press('i');
    await seekTo(4);
    await page.keyboard.press('o');
    await page.screenshot({ path: join(out, 'clips-editor.png') });
    await page.click('[data-test="trim-new"]');
    await page.waitForSelector('[data-test="clip-editor"][data-id="Two trimmed"]');
    const [args] = await calls('clips_trim');
    assert(args.id === 'Two' && args.replace === false && Math.abs(args.start - 1) < 0.05 && Math.abs(args.end - 4) < 0.05, JSON.stringify(args));
    assert((await page.textContent('[data-test="toast"]'))?.includes('Saved as a new clip'), 'the toast');
  });

  await check('deleting a clip moves the editor to the next one', async () => {
    await page.click('[data-test="editor-delete"]');
    await page.click('[data-test="delete-confirm"]');
    await page.waitForSelector('[data-test="clip-editor"][data-id="Three"]');
    assert(JSON.stringify(await calls('clips_delete')) === '[{"id":"Two trimmed"}]', 'one delete');
    assert((await page.locator('[data-test="clip-card"]').count()) === 3, 'the tile left the grid');
  });

  await check('sharing to three friends uploads three times and reports each step', async () => {
    await page.evaluate(() => window.__korviTest.emit('korvichat:event', { t: 'READY', d: {
      user: { id: '1', username: 'me' },
      relationships: [['ana', 'Ana'], ['ivo', 'Ivo'], ['mia', '<b>Mia</b>']].map(([u, n], i) => ({ type: 'friend', user: { id: String(2 + i), username: u, display_name: n } })),
    } }));
    await page.waitForSelector('[data-test="share-recipient"]');
    assert((await page.locator('.share-name b').count()) === 0, 'a name with markup is shown as text');
    for (const key of ['u:2', 'u:3', 'u:4']) await page.click(`[data-test="share-recipient"][data-key="${key}"]`);
    await page.fill('[data-test="share-note"]', '  look at this  ');
    await page.click('[data-test="share-send"]');
    await page.waitForSelector('[data-test="share-done"]', { timeout: DEADLINE });
    const progress = await page.evaluate(() => window.__korviTest.progress);
    assert(JSON.stringify(progress) === '["Sending 1 of 3","Sending 2 of 3","Sending 3 of 3"]', JSON.stringify(progress));
    assert((await calls('clips_share_upload')).every((a) => a.id === 'Three') && (await calls('clips_share_upload')).length === 3, 'three uploads');
    const sent = (await calls('korvichat_request')).filter((a) => a.routeId === 'messages.create');
    assert(JSON.stringify(sent.map((a) => [a.params[0], a.body])) === JSON.stringify([
      ['dm-2', { content: 'look at this', attachment_ids: ['f1'] }], ['dm-3', { content: 'look at this', attachment_ids: ['f2'] }],
      ['dm-4', { content: 'look at this', attachment_ids: ['f3'] }]]), JSON.stringify(sent));
    assert((await page.textContent('[data-test="share-done"]')).includes('Sent to Ana and 2 more.'), 'the done line');
  });

  await check('a rejected second upload stops the share with its sentence after the first was sent', async () => {
    await page.click('[data-test="share-again"]');
    await page.evaluate(() => { window.__korviTest.rejectUpload = 5; });
    for (const key of ['u:2', 'u:3', 'u:4']) await page.click(`[data-test="share-recipient"][data-key="${key}"]`);
    await page.click('[data-test="share-send"]');
    await page.waitForSelector('[data-test="share-done"] [data-test="share-error"]', { timeout: DEADLINE });
    assert((await page.textContent('[data-test="share-error"]')).trim() === 'Korvi Chat could not take this clip.', 'the rejection');
    assert((await page.textContent('[data-test="share-done"]')).includes('Sent to Ana.'), 'the first recipient got it');
    assert((await calls('clips_share_upload')).length === 5, 'no third upload');
    await page.screenshot({ path: join(out, 'clips-share.png') });
  });

  await check('no console errors and no policy violations', async () => {
    const violations = await page.evaluate(() => window.__korviTest.violations);
    assert(violations.length === 0, JSON.stringify(violations));
    const real = errors.filter((e) => !/Failed to load resource/.test(e));
    assert(real.length === 0, real.join('\n'));
  });
  app.close();
} finally {
  await browser?.close();
  drive?.child.stdin.end();
  drive?.child.kill();
  rmSync(home, { recursive: true, force: true });
}
report('clips');
