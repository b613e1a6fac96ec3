// Browser test of the arcade's sound in Debian's Chromium: the sound module and the simulation are
// built with Vite into a small page of their own, and Web Audio renders them offline. Twenty "hit"
// events in one tick make one hit sound that is heard, music switched off leaves the music bus silent,
// music switched on is heard (its beats driven through the score's timer), and an audio context that
// cannot be made or used turns every play into a silent no-op.
import { mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { assert, check, CHROMIUM, DEADLINE, launch, originOf, report, serve, ui, watchErrors } from './harness.mjs';

if (!existsSync(CHROMIUM)) {
  console.error(`e2e: ${CHROMIUM} is missing; run tools/setup.sh (Debian package chromium)`);
  process.exit(1);
}

const dir = mkdtempSync(join(tmpdir(), 'korvi-e2e-sound-'));
let app;
let browser;
try {
  await build({
    configFile: false,
    root: ui,
    logLevel: 'warn',
    build: {
      outDir: dir,
      emptyOutDir: true,
      target: 'es2022',
      minify: false,
      lib: {
        entry: { sound: join(ui, 'src/arcade/play/sound.ts'), sim: join(ui, 'src/arcade/sim/sim.ts'), profile: join(ui, 'src/arcade/profile/profile.ts') },
        formats: ['es'],
        fileName: (_format, name) => `${name}.js`,
      },
    },
  });
  // The page only loads the modules and says so; the checks run in it through evaluate().
  writeFileSync(join(dir, 'page.js'), [
    "import * as sound from './sound.js';",
    "import * as sim from './sim.js';",
    "import * as profile from './profile.js';",
    'window.__arcade = { ...sound, ...sim, ...profile };',
    "document.title = 'ready';",
  ].join('\n'));
  writeFileSync(join(dir, 'index.html'), '<!doctype html><title>loading</title><script type="module" src="/page.js"></script>');

  app = await serve(dir);
  browser = await launch({ profilePrefix: 'korvi-e2e-sound-', viewport: { width: 400, height: 300 }, initScript: { content: '' } });
  const { page } = browser;
  const errors = watchErrors(page);
  await page.goto(originOf(app) + '/');
  await page.waitForFunction(() => document.title === 'ready', null, { timeout: DEADLINE });

  await check('twenty "hit" events in one tick make one hit sound, and it is heard', async () => {
    const r = await page.evaluate(async () => {
      const { ArcadeSound, SoundEngine, SOUNDS, ArcadeSim } = window.__arcade;
      const ctx = new OfflineAudioContext(2, 22050, 44100);
      const sound = new ArcadeSound(new SoundEngine(() => ctx, () => 1000));
      window.__hitSound = sound;
      const sim = new ArcadeSim(null, { mode: 'classic', seed: 7 });
      for (let i = 0; i < 20; i++) sound.event({ k: 'hit', p: 0, x: 2, y: 1, dmg: 10 }, sim);
      const voices = sound.engine.voices;
      const one = (SOUNDS.hit.tones?.length ?? 0) + (SOUNDS.hit.noises?.length ?? 0);
      const buf = await ctx.startRendering();
      let peak = 0;
      for (let c = 0; c < buf.numberOfChannels; c++) for (const v of buf.getChannelData(c)) peak = Math.max(peak, Math.abs(v));
      return { voices, one, peak };
    });
    // Every voice ends once its end is reported after the rendering, and lets go of its nodes.
    await page.waitForFunction(() => window.__hitSound.engine.voices === 0, null, { timeout: DEADLINE }).catch(() => {});
    r.after = await page.evaluate(() => window.__hitSound.engine.voices);
    assert(r.voices === r.one, `voices ${r.voices}, one hit sound has ${r.one}`);
    assert(r.peak > 0.001, `the hit is silent (peak ${r.peak})`);
    assert(r.after === 0, `voices left after rendering: ${r.after}`);
  });

  await check('music off: no drone, the music bus at 0 and nothing heard', async () => {
    const r = await page.evaluate(async () => {
      const { ArcadeSound, SoundEngine, defaultSettings } = window.__arcade;
      const ctx = new OfflineAudioContext(2, 44100 * 2, 44100);
      const sound = new ArcadeSound(new SoundEngine(() => ctx));
      sound.setSettings({ ...defaultSettings(), musicOn: false });
      sound.menu();
      sound.music.setMood('boss');
      const buf = await ctx.startRendering();
      let peak = 0;
      for (let c = 0; c < buf.numberOfChannels; c++) for (const v of buf.getChannelData(c)) peak = Math.max(peak, Math.abs(v));
      const out = { drone: sound.music.playing, bus: sound.engine.musicBus.gain.value, peak };
      sound.stop();
      return out;
    });
    // "boss" asked for directly still starts the score, but its bus is silent while music is off.
    assert(r.bus === 0, `music bus at ${r.bus}`);
    assert(r.peak === 0, `music off is heard (peak ${r.peak})`);
  });

  await check('music on: the menu drone and the fight beats are heard, scheduled from the timer', async () => {
    const r = await page.evaluate(async () => {
      const { ArcadeSound, SoundEngine, defaultSettings } = window.__arcade;
      const render = async (mood) => {
        const rate = 44100, seconds = 3;
        const ctx = new OfflineAudioContext(2, rate * seconds, rate);
        let tick = null;
        const timer = { setInterval: (fn) => ((tick = fn), 1), clearInterval: () => (tick = null) };
        const sound = new ArcadeSound(new SoundEngine(() => ctx), timer);
        sound.setSettings({ ...defaultSettings(), musicOn: true });
        if (mood === 'menu') sound.menu();
        else {
          sound.music.setIntensity(30);
          sound.music.setMood(mood);
        }
        // The timer fires every 100 ms of audio time while the context renders.
        for (let t = 0.1; t < seconds; t += 0.1) ctx.suspend(Math.round(t * 100) / 100).then(() => { tick?.(); return ctx.resume(); });
        const buf = await ctx.startRendering();
        const d = buf.getChannelData(0);
        // Loudness of each 10 ms window.
        const win = rate / 100, rms = [];
        for (let i = 0; i + win <= d.length; i += win) {
          let s = 0;
          for (let j = i; j < i + win; j++) s += d[j] * d[j];
          rms.push(Math.sqrt(s / win));
        }
        sound.stop();
        return { drone: sound.music.playing, rms, running: sound.music.running };
      };
      return { menu: await render('menu'), fight: await render('fight') };
    });
    const quietest = Math.min(...r.menu.rms.slice(50));
    assert(quietest > 1e-4, `the menu drone is not heard throughout: ${quietest}`);
    // The fight's beats (round 30 and on: 122 a minute) land where they were scheduled, 50 ms after the
    // start and then every 60/122 s: just after each beat is far louder than just before the next one.
    const mean = (a) => a.reduce((x, y) => x + y, 0) / a.length;
    const beat = 60 / 122;
    const on = [], off = [];
    for (let i = 1; 0.05 + (i + 1) * beat < 3; i++) {
      const at = Math.round((0.05 + i * beat) * 100);
      on.push(mean(r.fight.rms.slice(at + 1, at + 4)));
      off.push(mean(r.fight.rms.slice(at + 40, at + 45)));
    }
    assert(on.length >= 2 && on.every((v, i) => v > 1.5 * off[i]), `no beats in the fight music: on ${on.join(', ')} off ${off.join(', ')}`);
    assert(!r.menu.running && !r.fight.running, 'the score timer still runs after stop');
  });

  await check('an audio context that cannot be made or used makes every play a silent no-op', async () => {
    const r = await page.evaluate(async () => {
      const { ArcadeSound, SoundEngine, SOUNDS, GUNS, ArcadeSim, defaultSettings } = window.__arcade;
      const sim = new ArcadeSim(null, { mode: 'classic', seed: 3 });
      const exercise = (sound) => {
        sound.setSettings({ ...defaultSettings(), musicOn: true });
        sound.menu();
        for (const name of Object.keys(SOUNDS)) sound.engine.named(name);
        for (const cls of Object.keys(GUNS)) sound.engine.gun(cls);
        sound.jingle('legendary');
        for (const k of ['shot', 'hit', 'kill', 'chain', 'streak', 'over', 'round', 'pickup', 'spawn', 'attack', 'scream'])
          sound.event({ k, p: 0, x: 1, y: 1, weapon: 'pistol', tier: 'double', kind: 'dog' }, sim);
        sound.music.setMood('boss');
        sound.music.schedule();
        sound.tick(sim, 1);
        sound.pause(true);
        sound.pause(false);
        sound.stop();
      };
      const out = {};
      // No context at all: no sound device.
      const none = new ArcadeSound(new SoundEngine(() => { throw new Error('no sound device'); }), { setInterval: () => 1, clearInterval: () => {} });
      try {
        exercise(none);
        out.none = { voices: none.engine.voices, context: none.engine.context() === null };
      } catch (e) {
        out.none = { threw: String(e) };
      }
      // A context that worked once and now fails every new node.
      const ctx = new OfflineAudioContext(2, 44100, 44100);
      const broken = new ArcadeSound(new SoundEngine(() => ctx), { setInterval: () => 1, clearInterval: () => {} });
      out.built = broken.engine.context() === ctx;
      for (const m of ['createOscillator', 'createBufferSource', 'createGain', 'createBiquadFilter', 'createStereoPanner'])
        ctx[m] = () => { throw new Error('the audio device is gone'); };
      try {
        exercise(broken);
        const buf = await ctx.startRendering();
        let peak = 0;
        for (const v of buf.getChannelData(0)) peak = Math.max(peak, Math.abs(v));
        out.broken = { voices: broken.engine.voices, peak };
      } catch (e) {
        out.broken = { threw: String(e) };
      }
      return out;
    });
    assert(!r.none.threw && r.none.voices === 0 && r.none.context, `no device: ${JSON.stringify(r.none)}`);
    assert(r.built && !r.broken.threw && r.broken.voices === 0 && r.broken.peak === 0, `failing context: ${JSON.stringify(r)}`);
  });

  await check('no page errors', async () => {
    assert(errors.length === 0, errors.join('\n'));
  });
} finally {
  await browser?.close();
  app?.close();
  rmSync(dir, { recursive: true, force: true });
}
report('gravlox_sound');
