#!/usr/bin/env node
// Frames per second of the arcade with 4 scripted players against the full horde of 96 zombies, in
// the 2D and the 3D view of Debian's Chromium (WebGL 2 on SwiftShader), beside a same-run reference
// page that only clears a canvas of the same size each frame, A B A B, median of five; and the
// longest animation frame while the game loop catches up 1,500 ticks at once, beside the same ticks
// stepped directly on the simulation. The page plays through the real game loop, views and co-op
// pacing (frames-page.ts). Frames are not capped at the display rate, so the figures show what the
// machine can draw. Goal: at most 2 ms per tick (the catch-up); the frame rates have no goal of
// their own and are printed against 60 fps.
//
//   node bench/arcade/frames.mjs [--runs N] [--seconds S] [--steps N] [--quality low,medium,high]
//
// The quality defaults to "medium", where a match on "auto" starts.
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, '..', '..', 'ui');
const { bundlePage } = await import(join(ui, 'tools', 'arcade-bundle.mjs'));
const { chromium } = createRequire(join(ui, 'package.json'))('playwright-core');

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const runs = arg('--runs', 5);
const seconds = arg('--seconds', 4);
const steps = arg('--steps', 1500);
const qi = process.argv.indexOf('--quality');
const qualities = qi > 0 ? process.argv[qi + 1].split(',') : ['medium'];
if (!qualities.every((q) => ['low', 'medium', 'high'].includes(q))) throw new Error('--quality takes low, medium and high, comma-separated');

const CHROMIUM = '/usr/bin/chromium';
const ARGS = [
  '--headless', '--no-sandbox', '--no-first-run', '--disable-sync', '--disable-background-networking',
  '--disable-component-update',
  // WebGL 2 through ANGLE on SwiftShader, the software GPU every machine here has.
  '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
  // Frames as fast as the page can make them, not at the display's rate, and never throttled.
  '--disable-gpu-vsync', '--disable-frame-rate-limit', '--disable-background-timer-throttling',
  '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows',
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const f1 = (x) => x.toFixed(1);

const dir = mkdtempSync(join(tmpdir(), 'arcade-frames-'));
let browser = null;
try {
  const bundle = await bundlePage(join(here, 'frames-page.ts'), join(dir, 'page.js'));
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1 });
  // Nothing leaves this machine: the pages are made in place and ask for nothing.
  await context.route('**/*', (route) => route.abort());

  /** Runs `call` (with `args`) in a fresh page that holds the bench script (`ArcadeFrames`). */
  const inPage = async (call, args) => {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    try {
      await page.setContent('<!doctype html><meta charset="utf-8"><title>arcade frames</title><body></body>');
      await page.addScriptTag({ content: bundle });
      const result = await page.evaluate(call, args);
      if (errors.length) throw new Error(`the page reported errors: ${errors.slice(0, 3).join(' | ')}`);
      return result;
    } finally {
      await page.close();
    }
  };

  const gpu = await inPage(() => {
    const gl = document.createElement('canvas').getContext('webgl2');
    if (!gl) return null;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
  });
  console.log(`Chromium ${browser.version()}, canvas 1280x720 at pixel ratio 1, frames uncapped, ${runs} runs each; WebGL 2: ${gpu ?? 'none'}`);
  const views = gpu ? ['2d', '3d'] : ['2d'];
  if (!gpu) console.log('3D view: no WebGL 2 in this Chromium, so its figures are left out');

  /** The catch-up line of one view and quality. */
  const catchUpLine = async (kind, quality) => {
    const c = { frame: [], script: [], bare: [], steady: [] };
    for (let k = 0; k < runs; k++) {
      const r = await inPage((a) => globalThis.ArcadeFrames.catchUp(a.kind, a.quality, a.steps), { kind, quality, steps });
      c.frame.push(r.frameMs);
      c.script.push(r.scriptMs);
      c.bare.push(r.bareMs);
      c.steady.push(r.steadyMs);
    }
    const frame = median(c.frame), bare = median(c.bare), perTick = frame / steps;
    return `catch-up of ${steps} ticks in one frame: longest animation frame ${f1(frame)} ms `
      + `(the loop's part ${f1(median(c.script))} ms; longest of the 10 frames before it ${f1(median(c.steady))} ms), `
      + `${perTick.toFixed(3)} ms per tick; reference: the same ticks stepped directly on the simulation ${f1(bare)} ms, `
      + `ratio ${(frame / bare).toFixed(2)}; goal <= 2 ms per tick: ${perTick <= 2 ? 'met' : 'MISSED'}`;
  };

  /** The frame-rate line of one view and quality: the scene and the reference page, A B A B. */
  const frameLine = async (kind, quality) => {
    const s = { fps: [], tps: [], draw: [], longest: [], zombies: [] }, ref = [];
    for (let k = 0; k < runs; k++) {
      const a = await inPage((x) => globalThis.ArcadeFrames.scene(x.kind, x.quality, x.ms), { kind, quality, ms: seconds * 1000 });
      s.fps.push(a.fps);
      s.tps.push(a.tps);
      s.draw.push(a.drawMs);
      s.longest.push(a.longestMs);
      s.zombies.push(a.zombies);
      const b = await inPage((x) => globalThis.ArcadeFrames.reference(x.kind, x.ms), { kind, ms: seconds * 1000 });
      ref.push(b.fps);
    }
    const fps = median(s.fps), rf = median(ref);
    return `${f1(fps)} fps (4 players, ${Math.min(...s.zombies)} to ${Math.max(...s.zombies)} zombies in play, `
      + `${f1(median(s.tps))} ticks/s, the view drawing in ${median(s.draw).toFixed(2)} ms a frame, longest frame ${f1(median(s.longest))} ms), `
      + `reference page ${f1(rf)} fps (the same canvas ${kind === '3d' ? 'in WebGL 2 ' : ''}only cleared each frame), `
      + `ratio ${(fps / rf).toFixed(2)}; at least 60 fps: ${fps >= 60 ? 'yes' : 'NO'}`;
  };

  // The catch-up lines first, the frame rates (with their ratios) last.
  const lines = [];
  for (const quality of qualities) {
    for (const kind of views) {
      const name = `${kind === '2d' ? '2D' : '3D'} view, "${quality}"`;
      for (const [list, measure] of [[null, catchUpLine], [lines, frameLine]]) {
        let line;
        try {
          line = `${name}, ${await measure(kind, quality)}`;
        } catch (e) {
          process.exitCode = 1;
          line = `${name}: FAILED, ${e.message}`;
        }
        if (list) list.push(line);
        else console.log(line);
      }
    }
  }
  for (const l of lines) console.log(l);
} finally {
  await browser?.close().catch(() => {});
  rmSync(dir, { recursive: true, force: true });
}
