// The page side of the arcade frame bench, bundled into one script by frames.mjs. It plays the bench
// scene (4 players driven by the built-in bot against the whole horde) through the real game loop
// and the real 2D or 3D view on a fixed-size canvas, the way a co-op match runs: the "server" is a
// stand-in that hands the loop one frame of the players' inputs per tick. `globalThis.ArcadeFrames`
// offers the measurements that frames.mjs runs in Chromium.
import { ArcadeControls } from '../../ui/src/arcade/play/controls';
import { GameLoop, TICK_MS, type ArcadeView, type FrameClock, type ViewQuality } from '../../ui/src/arcade/play/loop';
import { Renderer2D } from '../../ui/src/arcade/play/view2d';
import { Renderer3D } from '../../ui/src/arcade/play/view3d';
import { LockstepMatch, packInput, unpackInto, type CoopNet, type LockstepFrame } from '../../ui/src/arcade/lockstep';
import { idleInput, type LockstepGame, type PlayerInput } from '../../ui/src/arcade/sim';
import { benchHold, benchScene, botInput } from '../../ui/src/arcade/sim/replay';
import type { ArcadeSim } from '../../ui/src/arcade/sim/sim';
import type { SimEvent } from '../../ui/src/arcade/sim/types';

export type ViewKind = '2d' | '3d';

export const WIDTH = 1280;
export const HEIGHT = 720;
const PLAYERS = 4;
const WARM_MS = 1500;

const labels = {
  station: (kind: string, id: string) => (kind === 'wall' ? id : kind).toUpperCase(),
  price: (n: number) => String(n),
  downed: (s: number) => `DOWN ${Math.ceil(s)}`,
};

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Lets a match settle before it is measured: at least `WARM_MS`, 20 frames drawn (the first frames
 * of the 3D view compile its shaders) and no backlog of frames from the slow start, within 20 s.
 */
async function warmUp(m: Match): Promise<void> {
  const t0 = performance.now();
  while ((performance.now() - t0 < WARM_MS || m.clock.frames < 20 || m.play.pending() > 4) && performance.now() - t0 < 20000) await sleep(50);
}

/** A fresh canvas of the bench size, replacing whatever the body held. */
function stage(): { game: HTMLCanvasElement; overlay: HTMLCanvasElement } {
  document.body.replaceChildren();
  document.body.style.cssText = 'margin:0;background:#000;overflow:hidden';
  const box = document.createElement('div');
  box.style.cssText = `position:relative;width:${WIDTH}px;height:${HEIGHT}px`;
  const make = () => {
    const c = document.createElement('canvas');
    c.width = WIDTH;
    c.height = HEIGHT;
    c.style.cssText = `position:absolute;inset:0;width:${WIDTH}px;height:${HEIGHT}px`;
    box.appendChild(c);
    return c;
  };
  const game = make();
  const overlay = make();
  overlay.style.pointerEvents = 'none';
  document.body.appendChild(box);
  return { game, overlay };
}

/** The animation frames as the loop sees them, with the script time of each callback and its time stamp. */
class TimedClock implements FrameClock {
  frames = 0;
  /** [start of the loop's callback, ms spent in it, ticks the loop ran] of every frame. */
  readonly log: [number, number, number][] = [];
  constructor(private readonly ticks: () => number) {}
  request(fn: (now: number) => void): number {
    return requestAnimationFrame((t) => {
      const t0 = performance.now();
      fn(t);
      this.frames++;
      this.log.push([t0, performance.now() - t0, this.ticks()]);
    });
  }
  cancel(handle: number): void {
    cancelAnimationFrame(handle);
  }
  now(): number {
    return performance.now();
  }
}

/** The lockstep game of a bench scene: every tick keeps the scene's load the same. */
function benchGame(sim: ArcadeSim): LockstepGame {
  return {
    setup: sim.setup,
    players: sim.players,
    step(inputs: PlayerInput[]) {
      benchHold(sim);
      sim.step(inputs);
    },
    command: (c, p) => sim.command(c, p),
    checksum: () => sim.checksum(),
    isOver: () => sim.isOver(),
  };
}

/** One tick's frame of the scripted players: what the bot does for each of them in `sim`'s state. */
function botFrame(sim: ArcadeSim): LockstepFrame {
  return [sim.players.map((_, i) => packInput({ ...idleInput(), ...botInput(sim, i) }))];
}

interface Match {
  sim: ArcadeSim;
  view: ArcadeView;
  loop: GameLoop;
  clock: TimedClock;
  play: LockstepMatch;
  /** While true, the stand-in server sends one frame per tick of time passed. */
  feeding: { on: boolean; from: number; sent: number };
  /** Milliseconds each of the view's frames took to draw. */
  draws: number[];
}

async function makeView(kind: ViewKind, sim: ArcadeSim): Promise<ArcadeView> {
  const { game, overlay } = stage();
  // The 3D view draws the screen overlay on its own canvas on top.
  const view: ArcadeView = kind === '3d' ? new Renderer3D(game, overlay, labels) : new Renderer2D(game, labels);
  await view.init(sim);
  view.resize(WIDTH, HEIGHT, 1);
  return view;
}

/** Records how long each of the view's frames takes to draw. */
function timeDraws(view: ArcadeView): number[] {
  const draws: number[] = [];
  const draw = view.frame.bind(view);
  view.frame = (sim, info) => {
    const t0 = performance.now();
    try {
      draw(sim, info);
    } finally {
      draws.push(performance.now() - t0);
    }
  };
  return draws;
}

async function startMatch(kind: ViewKind, sim: ArcadeSim, quality: ViewQuality, feed = true): Promise<Match> {
  const view = await makeView(kind, sim);
  const draws = timeDraws(view);
  const play = new LockstepMatch(sim.setup, 0, () => benchGame(sim));
  const feeding = { on: feed, from: performance.now(), sent: 0 };
  const net: CoopNet = {
    play,
    offer() {
      if (!feeding.on) return;
      const due = Math.floor((performance.now() - feeding.from) / TICK_MS) + 1;
      for (; feeding.sent < due; feeding.sent++) play.push(play.received, [botFrame(sim)]);
    },
    drift() {},
    rtt: () => 20,
  };
  const controls = new ArcadeControls(null, () => {});
  let loop: GameLoop | null = null;
  const clock = new TimedClock(() => loop?.lastTicks ?? 0);
  loop = new GameLoop(sim, view, controls, null, { hud() {}, event() {} },
    { quality, shake: 1, damageNumbers: true }, () => '', clock);
  loop.setNet(net);
  loop.start();
  return { sim, view, loop, clock, play, feeding, draws };
}

function endMatch(m: Match): void {
  m.loop.stop();
  m.view.dispose();
  document.body.replaceChildren();
}

/** Frames per second of the bench scene in a view, after a warm-up, over `ms`. */
async function scene(kind: ViewKind, quality: ViewQuality, ms: number): Promise<{ fps: number; tps: number; drawMs: number; longestMs: number; zombies: number }> {
  const m = await startMatch(kind, benchScene(PLAYERS, true), quality);
  try {
    await warmUp(m);
    const f0 = m.clock.frames, p0 = m.play.played, d0 = m.draws.length, l0 = m.clock.log.length, t0 = performance.now();
    await sleep(ms);
    const dt = performance.now() - t0;
    const draws = m.draws.slice(d0).sort((a, b) => a - b);
    const starts = m.clock.log.slice(Math.max(0, l0 - 1)).map(([t]) => t);
    return {
      fps: ((m.clock.frames - f0) * 1000) / dt,
      tps: ((m.play.played - p0) * 1000) / dt,
      drawMs: draws[Math.floor(draws.length / 2)] ?? NaN,
      longestMs: Math.max(0, ...starts.slice(1).map((t, i) => t - starts[i]!)),
      zombies: m.sim.zombies.filter((z) => z.live && !z.dead).length,
    };
  } finally {
    endMatch(m);
  }
}

/** Frames per second of the reference page: a canvas of the same size cleared every frame, nothing more. */
async function reference(kind: ViewKind, ms: number): Promise<{ fps: number }> {
  const { game } = stage();
  let clear: () => void;
  let gl: WebGL2RenderingContext | null = null;
  if (kind === '3d') {
    gl = game.getContext('webgl2', { antialias: true, powerPreference: 'high-performance', alpha: false });
    if (!gl) throw new Error('no WebGL 2 here');
    const g = gl;
    g.clearColor(5 / 255, 7 / 255, 13 / 255, 1);
    clear = () => g.clear(g.COLOR_BUFFER_BIT | g.DEPTH_BUFFER_BIT);
  } else {
    const g = game.getContext('2d')!;
    clear = () => {
      g.fillStyle = '#050608';
      g.fillRect(0, 0, WIDTH, HEIGHT);
    };
  }
  let frames = 0, running = true;
  const tick = () => {
    if (!running) return;
    clear();
    frames++;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  try {
    await sleep(WARM_MS);
    const f0 = frames, t0 = performance.now();
    await sleep(ms);
    return { fps: ((frames - f0) * 1000) / (performance.now() - t0) };
  } finally {
    running = false;
    gl?.getExtension('WEBGL_lose_context')?.loseContext();
    document.body.replaceChildren();
  }
}

/**
 * The longest animation frame while the loop catches up `steps` ticks: the match waits for frames,
 * then `steps` + 2 arrive at once (the loop catches up until 2 are left). Beside it, the time the
 * same ticks take on a twin of the simulation stepped directly, which also makes the frames.
 */
async function catchUp(kind: ViewKind, quality: ViewQuality, steps: number): Promise<{
  steps: number; frameMs: number; scriptMs: number; bareMs: number; steadyMs: number;
}> {
  // A throwaway twin first, so the timed one runs on warmed-up code like the match later does.
  twinFrames(steps);
  const { frames, bareMs } = twinFrames(steps);

  // The match waits for its first frames from the start, so it meets them in the twin's state.
  const m = await startMatch(kind, benchScene(PLAYERS, true), quality, false);
  try {
    await warmUp(m);
    const at = m.clock.log.length;
    const before = m.clock.log.slice(Math.max(1, at - 10), at).map(([t]) => t);
    const steadyMs = Math.max(0, ...before.slice(1).map((t, i) => t - before[i]!));
    m.play.push(m.play.received, frames);
    const log = m.clock.log;
    const found = () => log.findIndex(([, , n], j) => j >= at && n >= steps);
    for (let waited = 0; (found() < 0 || log.length <= found() + 1) && waited < 20000; waited += 50) await sleep(50);
    const i = found();
    if (i < 0) throw new Error(`the loop never caught up ${steps} ticks in one frame`);
    // The frame as the player sees it: from the catching-up frame's start to the next frame's.
    const frameMs = log[i + 1]![0] - log[i]![0];
    return { steps: log[i]![2], frameMs, scriptMs: log[i]![1], bareMs, steadyMs };
  } finally {
    endMatch(m);
  }
}

/**
 * `steps` + 2 frames of the scripted players made on a twin of the bench scene, and the time the
 * twin's first `steps` ticks took, stepped directly with exactly the inputs those frames carry.
 */
function twinFrames(steps: number): { frames: LockstepFrame[]; bareMs: number } {
  const twin = benchScene(PLAYERS, true);
  const frames: LockstepFrame[] = [];
  const inputs = twin.players.map(() => idleInput());
  const events: SimEvent[] = [];
  let bareMs = 0;
  for (let k = 0; k < steps + 2; k++) {
    const frame = botFrame(twin);
    frames.push(frame);
    (frame[0] as number[][]).forEach((packed, i) => unpackInto(packed, inputs[i]!));
    benchHold(twin);
    const t0 = performance.now();
    twin.step(inputs);
    if (k < steps) bareMs += performance.now() - t0;
    events.length = 0;
    twin.drain(events);
  }
  return { frames, bareMs };
}

(globalThis as unknown as { ArcadeFrames: unknown }).ArcadeFrames = { scene, reference, catchUp, WIDTH, HEIGHT };
