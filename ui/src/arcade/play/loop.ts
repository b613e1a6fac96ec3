// The game loop: on every animation frame it reads the controls, runs the ticks the elapsed time
// allows (or lets the co-op pacing step the match), hands the events on, draws one interpolated frame,
// adapts the view quality to the machine and gives the heads-up display a compact snapshot.
import { idleInput, type PlayerInput } from '../sim';
import type { SimEvent } from '../sim/types';
import type { ArcadeSim } from '../sim/sim';
import { newPaceState, paceFrame, type CoopNet, type PaceState } from '../lockstep';
import type { Quality } from '../profile/profile';
import type { ArcadeControls } from './controls';
import { buildSnapshot, type HudSnapshot, type NetLine } from './hud';

export const TICK_MS = 1000 / 60;
export const MAX_TICKS_PER_FRAME = 5;
export const MAX_FRAME_MS = 250;
export const HUD_EVERY_MS = 66;
export const HUD_MIN_GAP_MS = 30;
export const SLOW_STEP_DOWN_MS = 2500;
export const FAST_STEP_UP_MS = 10000;

export type ViewQuality = Exclude<Quality, 'auto'>;

export interface RenderSettings {
  quality: Quality;
  shake: number;
  damageNumbers: boolean;
}

export interface FrameInfo {
  alpha: number;
  dt: number;
  cursorX: number;
  cursorY: number;
  padAim: boolean;
}

/** What both views (2D and 3D) offer the loop. */
export interface ArcadeView {
  readonly kind: '2d' | '3d';
  init(sim: ArcadeSim): Promise<void> | void;
  reset(sim: ArcadeSim): void;
  resize(width: number, height: number, dpr: number): void;
  setSettings(settings: { quality: ViewQuality; shake: number; damageNumbers: boolean }): void;
  event(e: SimEvent, sim: ArcadeSim): void;
  frame(sim: ArcadeSim, info: FrameInfo): void;
  screenToWorld(x: number, y: number): { x: number; y: number };
  worldToScreen(x: number, y: number): { x: number; y: number };
  dispose(): void;
}

/** The sound director as the loop uses it. */
export interface SoundDirector {
  event(e: SimEvent, sim: ArcadeSim): void;
  tick(sim: ArcadeSim, seconds: number): void;
  pause(on: boolean): void;
}

export interface LoopCallbacks {
  hud(snapshot: HudSnapshot): void;
  event(e: SimEvent): void;
}

/** The browser's frame clock; tests drive frames by hand. */
export interface FrameClock {
  request(fn: (now: number) => void): number;
  cancel(handle: number): void;
  now(): number;
}

const browserClock: FrameClock = {
  request: (fn) => requestAnimationFrame(fn),
  cancel: (h) => cancelAnimationFrame(h),
  now: () => performance.now(),
};

/** Events about one player that only the view hears when they concern a teammate. */
export const MUTED_FOR_TEAMMATES = new Set([
  'bledOut', 'respawned', 'chain', 'streak', 'hurt', 'downed', 'revived', 'over', 'bought', 'denied', 'crateReady',
  'crateTeddy', 'overclockStart', 'overclocked', 'godly', 'perk', 'armor', 'lowAmmo', 'reload', 'empty', 'swap',
  'draft', 'card', 'item', 'achievement', 'heal', 'hit', 'kill',
]);

export interface NetLink {
  net: CoopNet;
}

export class GameLoop {
  readonly sim: ArcadeSim;
  view: ArcadeView;
  readonly controls: ArcadeControls;
  readonly sound: SoundDirector | null;
  private readonly cb: LoopCallbacks;
  private readonly clock: FrameClock;
  private readonly keyLabel: (action: string) => string;
  raf = 0;
  running = false;
  last = -1;
  acc = 0;
  paused = false;
  readonly input: PlayerInput = idleInput();
  private readonly buf: SimEvent[] = [];
  hudAt = -1e9;
  frames = 0;
  frameTime = 0;
  fps = 60;
  fpsAt = -1;
  slowFor = 0;
  fastFor = 0;
  wanted: Quality = 'auto';
  quality: ViewQuality = 'medium';
  renderSettings: RenderSettings;
  renderMs = 0;
  net: CoopNet | null = null;
  private pace: PaceState = newPaceState();
  private netLine: NetLine | null = null;
  /** Ticks run by the last frame (for tests and the benchmark). */
  lastTicks = 0;

  constructor(
    sim: ArcadeSim, view: ArcadeView, controls: ArcadeControls, sound: SoundDirector | null, cb: LoopCallbacks,
    render: RenderSettings, keyLabel: (action: string) => string = () => '', clock: FrameClock = browserClock,
  ) {
    this.sim = sim;
    this.view = view;
    this.controls = controls;
    this.sound = sound;
    this.cb = cb;
    this.clock = clock;
    this.keyLabel = keyLabel;
    this.renderSettings = { ...render };
    this.setRender(render);
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    this.last = this.clock.now();
    this.raf = this.clock.request((t) => this.frame(t));
  }

  stop(): void {
    this.running = false;
    if (this.raf) this.clock.cancel(this.raf);
    this.raf = 0;
  }

  pause(on: boolean): void {
    if (this.paused === on) return;
    this.paused = on;
    this.controls.reset();
    if (!this.net) {
      if (on) this.acc = 0;
      this.sound?.pause(on);
    }
    this.pushHud(this.clock.now(), true);
  }

  isPaused(): boolean {
    return this.paused;
  }

  setRender(render: RenderSettings): void {
    this.renderSettings = { ...render };
    this.wanted = render.quality;
    this.quality = render.quality === 'auto' ? 'medium' : render.quality;
    this.slowFor = 0;
    this.fastFor = 0;
    this.pushView();
  }

  /** Puts another view in place (the 3D view lost its context): same settings, the match runs on. */
  setView(view: ArcadeView): void {
    this.view = view;
    this.pushView();
  }

  setNet(net: CoopNet | null): void {
    this.net = net;
    this.pace = newPaceState();
  }

  private pushView(): void {
    try {
      this.view.setSettings({ quality: this.quality, shake: this.renderSettings.shake, damageNumbers: this.renderSettings.damageNumbers });
    } catch (e) {
      console.error('the view refused its settings', e);
    }
  }

  snapshot(): HudSnapshot {
    return buildSnapshot(this.sim, {
      fps: this.fps, quality: this.quality, net: this.net ? this.netLine ?? { rtt: 0, waiting: false, drift: false } : null,
      keyLabel: this.keyLabel,
    });
  }

  private pushHud(now: number, force: boolean): void {
    if (!force && now - this.hudAt < HUD_MIN_GAP_MS) return;
    this.hudAt = now;
    try {
      this.cb.hud(this.snapshot());
    } catch (e) {
      console.error('the heads-up display failed', e);
    }
  }

  private fillInput(): void {
    const sim = this.sim;
    const me = sim.players[sim.viewer];
    this.controls.fill(this.input, me, (x, y) => this.view.screenToWorld(x, y), sim.zombies);
  }

  private idleWithAim(): void {
    const me = this.sim.players[this.sim.viewer];
    Object.assign(this.input, idleInput());
    this.input.aimX = me.aimX;
    this.input.aimY = me.aimY;
  }

  /** One animation frame at time `now` (ms). */
  frame(now: number): void {
    if (!this.running) return;
    this.raf = this.clock.request((t) => this.frame(t));
    try {
      this.step(now);
    } catch (e) {
      // A fault in one frame must not end the match's animation.
      console.error('arcade frame failed', e);
    }
  }

  /** The work of one frame, without scheduling the next (the tests' seam). */
  step(now: number): void {
    const elapsed = this.last < 0 ? 0 : Math.max(0, Math.min(MAX_FRAME_MS, now - this.last));
    this.last = now;
    this.controls.pollPad();
    const sim = this.sim;
    let ticks = 0;
    let catchUp = false;
    if (!this.net) {
      if (!this.paused && !sim.isOver()) {
        this.acc += elapsed;
        while (this.acc >= TICK_MS && ticks < MAX_TICKS_PER_FRAME) {
          this.fillInput();
          sim.step(this.input);
          this.acc -= TICK_MS;
          ticks++;
        }
        if (ticks >= MAX_TICKS_PER_FRAME) this.acc = 0;
      }
    } else {
      if (this.paused || sim.isOver()) this.idleWithAim();
      else this.fillInput();
      const r = paceFrame(this.pace, this.net, elapsed, this.input);
      ticks = r.steps;
      catchUp = r.catchUp;
      this.netLine = { rtt: r.rtt, waiting: r.waiting, drift: r.drift };
    }
    this.lastTicks = ticks;

    const buf = this.buf;
    buf.length = 0;
    sim.drain(buf);
    const many = sim.players.length > 1;
    let delivered = 0;
    for (let i = 0; i < buf.length; i++) {
      const e = buf[i];
      if (catchUp && e.k !== 'over') continue;
      try {
        this.view.event(e, sim);
      } catch (err) {
        console.error('the view failed on an event', err);
      }
      if (many && e.p !== sim.viewer && MUTED_FOR_TEAMMATES.has(e.k)) continue;
      try {
        this.sound?.event(e, sim);
      } catch {
        // sound never stops the game
      }
      this.cb.event(e);
      delivered++;
    }
    buf.length = 0;

    const soloPaused = !this.net && this.paused;
    const drawStart = this.clock.now();
    try {
      this.view.frame(sim, {
        alpha: soloPaused ? 1 : Math.min(1, this.acc / TICK_MS),
        dt: soloPaused ? 0 : elapsed / 1000,
        cursorX: this.controls.mouseX,
        cursorY: this.controls.mouseY,
        padAim: this.controls.padAims,
      });
    } catch (e) {
      console.error('the view failed to draw', e);
    }
    if (!soloPaused) {
      try {
        this.sound?.tick(sim, elapsed / 1000);
      } catch {
        // ignored
      }
    }
    const drawMs = this.clock.now() - drawStart;
    this.renderMs += (drawMs - this.renderMs) * 0.05;
    this.adapt(now, elapsed, drawMs);

    if (delivered > 0 || now - this.hudAt >= HUD_EVERY_MS) this.pushHud(now, false);
  }

  /** Automatic quality: steps down after lasting slowness, up from medium after lasting speed. */
  adapt(now: number, frameMs: number, drawMs: number): void {
    if (this.wanted !== 'auto' || this.paused) return;
    this.frames++;
    if (this.fpsAt < 0) this.fpsAt = now;
    if (now - this.fpsAt >= 1000) {
      this.fps = Math.round((this.frames * 1000) / (now - this.fpsAt));
      this.frames = 0;
      this.fpsAt = now;
    }
    this.frameTime = frameMs;
    if (frameMs > 22 && drawMs > 8) this.slowFor += frameMs;
    else this.slowFor = Math.max(0, this.slowFor - frameMs / 2);
    if (drawMs < 4 && frameMs < 18) this.fastFor += frameMs;
    else this.fastFor = 0;
    if (this.slowFor > SLOW_STEP_DOWN_MS && this.quality !== 'low') {
      this.quality = this.quality === 'high' ? 'medium' : 'low';
      this.slowFor = 0;
      this.pushView();
    } else if (this.fastFor > FAST_STEP_UP_MS && this.quality === 'medium') {
      this.quality = 'high';
      this.fastFor = -1e12;
      this.pushView();
    }
  }
}
