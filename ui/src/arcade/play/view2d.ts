// The top-down 2D view on a canvas: ground painted once per quality, effects from fixed pools, a light
// map at reduced resolution, and the shared screen overlay. It only reads the simulation.
import type { ArcadeSim } from '../sim/sim';
import type { SimEvent } from '../sim/types';
import type { Shape } from '../sim/map';
import type { ArcadeView, FrameInfo, ViewQuality } from './loop';
import { PLAYER_TAG_COLOURS, ScreenOverlay, type Labeller, type OverlayFrame } from './screen';
import { aged, EffectRing, tracerLook } from './effects';

export type { Labeller } from './screen';

export const QUALITY_2D: Record<ViewQuality, { ground: number; decals: number; light: number; particles: number; dpr: number; smoke: boolean }> = {
  low: { ground: 10, decals: 5, light: 0.25, particles: 260, dpr: 1, smoke: false },
  medium: { ground: 14, decals: 7, light: 0.35, particles: 600, dpr: 1.25, smoke: true },
  high: { ground: 16, decals: 8, light: 0.5, particles: 1100, dpr: 2, smoke: true },
};

export const VIEW_METRES = 19;
export const PLAYER_COLOURS = PLAYER_TAG_COLOURS;
const OUTFIT_SHIRTS = ['#5b6b4a', '#6a4a3a', '#3a4a6a', '#7a6a4a', '#4a5a5a', '#6a3a4a', '#4a4a3a', '#5a4a6a', '#3a5a4a', '#7a7a7a', '#4a3a2a', '#2a3a4a', '#5a5a3a', '#6a5a5a'];
const OUTFIT_WEIGHTS = [30, 8, 6, 6, 5, 6, 6, 6, 5, 5, 4, 4, 4, 3];

/** A zombie's outfit index from its variant, walked through the outfit weights (total 98). */
export function outfitOf(variant: number): number {
  let v = ((Math.floor(variant) % 98) + 98) % 98;
  for (let i = 0; i < OUTFIT_WEIGHTS.length; i++) {
    if (v < OUTFIT_WEIGHTS[i]) return i;
    v -= OUTFIT_WEIGHTS[i];
  }
  return 0;
}

/** Fixed-size particle pool: a new particle takes a free slot, else overwrites round-robin. */
export class ParticlePool {
  readonly size: number;
  readonly x: Float32Array; readonly y: Float32Array; readonly vx: Float32Array; readonly vy: Float32Array;
  readonly age: Float32Array; readonly life: Float32Array; readonly r: Float32Array; readonly drag: Float32Array;
  readonly shade: Uint32Array; readonly kind: Uint8Array;
  private cursor = 0;
  live = 0;
  constructor(size: number) {
    this.size = size;
    this.x = new Float32Array(size); this.y = new Float32Array(size); this.vx = new Float32Array(size); this.vy = new Float32Array(size);
    this.age = new Float32Array(size); this.life = new Float32Array(size); this.r = new Float32Array(size); this.drag = new Float32Array(size);
    this.shade = new Uint32Array(size); this.kind = new Uint8Array(size);
  }
  add(x: number, y: number, vx: number, vy: number, life: number, r: number, colour: number, kind: number, drag = 3): void {
    let i = -1;
    for (let n = 0; n < this.size; n++) {
      const j = (this.cursor + n) % this.size;
      if (this.life[j] <= 0) {
        i = j;
        break;
      }
    }
    if (i < 0) i = this.cursor;
    this.cursor = (i + 1) % this.size;
    if (this.life[i] <= 0) this.live++;
    this.x[i] = x; this.y[i] = y; this.vx[i] = vx; this.vy[i] = vy; this.age[i] = 0; this.life[i] = life;
    this.r[i] = r; this.shade[i] = colour; this.kind[i] = kind; this.drag[i] = drag;
  }
  burst(n: number, x: number, y: number, speed: number, life: number, r: number, colour: number, kind: number, base = 0, arc = Math.PI * 2): void {
    for (let k = 0; k < n; k++) {
      const a = base + (Math.random() - 0.5) * arc;
      const s = speed * (0.35 + Math.random() * 0.9);
      this.add(x, y, Math.cos(a) * s, Math.sin(a) * s, life * (0.6 + Math.random() * 0.7), r * (0.6 + Math.random() * 0.8), colour, kind);
    }
  }
  update(dt: number): void {
    for (let i = 0; i < this.size; i++) {
      if (this.life[i] <= 0) continue;
      this.age[i] += dt;
      if (this.age[i] >= this.life[i]) {
        this.life[i] = 0;
        this.live--;
        continue;
      }
      const d = Math.exp(-this.drag[i] * dt);
      this.vx[i] *= d; this.vy[i] *= d;
      if (this.kind[i] === 2 || this.kind[i] === 6) {
        this.vy[i] -= 0.15 * dt;
        this.r[i] += 0.45 * dt;
      }
      this.x[i] += this.vx[i] * dt; this.y[i] += this.vy[i] * dt;
    }
  }
}

interface Tracer { x1: number; y1: number; x2: number; y2: number; colour: string; width: number; age: number; life: number }

const hex = (c: number) => '#' + c.toString(16).padStart(6, '0');

export class Renderer2D implements ArcadeView {
  readonly kind = '2d' as const;
  private readonly canvas: HTMLCanvasElement;
  private readonly ctx: CanvasRenderingContext2D;
  /** The overlay shared with the 3D view. */
  readonly screen: ScreenOverlay;
  private readonly overlayFrame: OverlayFrame;
  private quality: ViewQuality = 'medium';
  private shake = 1;
  private ground: HTMLCanvasElement | OffscreenCanvas | null = null;
  private groundQuality: ViewQuality | null = null;
  private light: HTMLCanvasElement | OffscreenCanvas | null = null;
  particles = new ParticlePool(QUALITY_2D.medium.particles);
  private readonly tracers = new EffectRing<Tracer>(Array.from({ length: 96 }, () => ({ x1: 0, y1: 0, x2: 0, y2: 0, colour: '', width: 0, age: 0, life: 0 })));
  private w = 1;
  private h = 1;
  private dpr = 1;
  private camX = 0;
  private camY = 0;
  private camSet = false;
  private trauma = 0;
  private flash = 0;
  private clock = 0;
  private sim: ArcadeSim | null = null;

  constructor(canvas: HTMLCanvasElement, labels: Labeller) {
    this.canvas = canvas;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('no 2D canvas');
    this.ctx = ctx;
    this.screen = new ScreenOverlay(labels);
    this.overlayFrame = {
      width: 1, height: 1, dt: 0, alpha: 1, cursorX: 0, cursorY: 0, padAim: false,
      // top-down: height above the ground shows as distance towards the top of the screen
      project: (x, y, up = 0) => this.worldToScreen(x, y - up),
    };
  }

  async init(sim: ArcadeSim): Promise<void> {
    this.sim = sim;
    try {
      await (document as Document & { fonts?: { ready: Promise<unknown> } }).fonts?.ready;
    } catch {
      // fonts are a nicety
    }
    this.paintGround(sim);
  }

  reset(sim: ArcadeSim): void {
    this.sim = sim;
    this.camSet = false;
    this.trauma = 0;
    this.screen.reset();
  }

  resize(width: number, height: number, dpr: number): void {
    this.w = Math.max(1, width);
    this.h = Math.max(1, height);
    this.dpr = Math.min(dpr || 1, QUALITY_2D[this.quality].dpr);
    this.canvas.width = Math.round(this.w * this.dpr);
    this.canvas.height = Math.round(this.h * this.dpr);
    this.light = null;
  }

  setSettings(s: { quality: ViewQuality; shake: number; damageNumbers: boolean }): void {
    const changed = s.quality !== this.quality;
    this.quality = s.quality;
    this.shake = s.shake;
    this.screen.setSettings({ damageNumbers: s.damageNumbers });
    if (changed) {
      this.particles = new ParticlePool(QUALITY_2D[s.quality].particles);
      if (this.sim) this.paintGround(this.sim);
      this.resize(this.w, this.h, typeof devicePixelRatio === 'number' ? devicePixelRatio : 1);
    }
  }

  private makeCanvas(w: number, h: number): HTMLCanvasElement {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    return c;
  }

  /** The ground: earth with noise, the props and fences, the boundary and the darkness beyond it. */
  private paintGround(sim: ArcadeSim): void {
    const ppm = QUALITY_2D[this.quality].ground;
    const R = sim.map.radius + 6;
    const size = Math.ceil(R * 2 * ppm);
    const c = this.makeCanvas(size, size);
    const g = c.getContext('2d')!;
    g.fillStyle = '#1b1d16';
    g.fillRect(0, 0, size, size);
    // seeded speckle so the ground looks the same every time
    let s = 0x9e3779b9 ^ (sim.map.props.length * 2654435761);
    const rnd = () => {
      s = (Math.imul(s ^ (s >>> 15), 2246822507) + 0x6d2b79f5) | 0;
      return ((s >>> 0) % 100000) / 100000;
    };
    for (let i = 0; i < size * size * 0.004; i++) {
      g.fillStyle = rnd() < 0.5 ? 'rgba(60,56,40,0.35)' : 'rgba(20,26,16,0.4)';
      g.fillRect(rnd() * size, rnd() * size, 1 + rnd() * ppm * 0.4, 1 + rnd() * ppm * 0.4);
    }
    const toPx = (v: number) => (v + R) * ppm;
    const drawShape = (sh: Shape, fill: string) => {
      g.fillStyle = fill;
      if (sh.kind === 'circle') {
        g.beginPath();
        g.arc(toPx(sh.x), toPx(sh.y), sh.r * ppm, 0, Math.PI * 2);
        g.fill();
      } else {
        g.save();
        g.translate(toPx(sh.x), toPx(sh.y));
        g.rotate(sh.a);
        g.fillRect(-sh.hw * ppm, -sh.hh * ppm, sh.hw * 2 * ppm, sh.hh * 2 * ppm);
        g.restore();
      }
    };
    g.fillStyle = 'rgba(120,110,80,0.25)';
    for (const p of sim.map.pad) g.fillRect(toPx(p.x) - ppm, toPx(p.y) - ppm, ppm * 2, ppm * 2);
    for (const prop of sim.map.props) {
      const shade = 60 + (prop.seed % 40);
      for (const sh of prop.shapes) drawShape(sh, `rgb(${shade},${shade - 6},${shade - 14})`);
    }
    for (const f of sim.map.fences) drawShape(f, '#6d7278');
    g.setLineDash([ppm * 0.5, ppm * 0.5]);
    g.strokeStyle = 'rgba(200,190,150,0.5)';
    g.lineWidth = Math.max(1, ppm * 0.08);
    g.beginPath();
    g.arc(toPx(0), toPx(0), 52 * ppm, 0, Math.PI * 2);
    g.stroke();
    g.setLineDash([]);
    const edge = g.createRadialGradient(toPx(0), toPx(0), 52 * ppm, toPx(0), toPx(0), R * ppm);
    edge.addColorStop(0, 'rgba(5,6,8,0)');
    edge.addColorStop(1, 'rgba(5,6,8,0.95)');
    g.fillStyle = edge;
    g.fillRect(0, 0, size, size);
    this.ground = c;
    this.groundQuality = this.quality;
  }

  event(e: SimEvent, sim: ArcadeSim): void {
    const viewer = sim.viewer;
    const P = this.particles;
    const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
    switch (e.k) {
      case 'shot':
        this.trauma += e.p === viewer ? 0.03 : 0;
        P.add(n(e.x), n(e.y), 0, 0, 0.06, 0.35, 0xffe6a8, 11, 0);
        break;
      case 'tracer': {
        const t = this.tracers.next();
        Object.assign(t, { x1: n(e.x1), y1: n(e.y1), x2: n(e.x2), y2: n(e.y2), age: 0 }, tracerLook(e, n(e.tier)));
        if (!e.godly) P.burst(3, t.x2, t.y2, 3, 0.2, 0.05, 0xffd27a, 1);
        break;
      }
      case 'hit':
        if (e.godly) P.burst(6, n(e.x), n(e.y), 4, 0.4, 0.08, 0xd6a6ff, 8);
        else if (e.armour) P.burst(5, n(e.x), n(e.y), 4, 0.25, 0.05, 0xa9b9cc, 1);
        else P.burst(e.head ? 10 : 5, n(e.x), n(e.y), 3, 0.5, 0.09, 0x8a0f0f, 0, n(e.a), 1.6);
        break;
      case 'kill':
        if (e.godly) P.burst(26, n(e.x), n(e.y), 6, 0.8, 0.1, 0xd6a6ff, 8);
        else if (e.nuke) P.burst(12, n(e.x), n(e.y), 2, 1.2, 0.12, 0x555555, 5);
        else P.burst(14, n(e.x), n(e.y), 4, 0.7, 0.11, 0x7a0c0c, 0, n(e.a), 2);
        if (e.special === 'bloater') P.burst(16, n(e.x), n(e.y), 1.5, 2, 0.4, 0x6a8a2a, 6);
        if (e.big) this.trauma += 0.25;
        break;
      case 'hurt':
        if (e.p === viewer) this.trauma += 0.35;
        break;
      case 'downed': if (e.p === viewer) this.trauma += 0.6; break;
      case 'nuke': this.trauma += 1; this.flash = 1; break;
      case 'godly': this.trauma += 0.4; break;
      case 'gate': this.trauma += 0.35; P.burst(20, n(e.x), n(e.y), 4, 0.9, 0.12, 0x6b5a40, 9); break;
      case 'boss': this.trauma += 0.5; break;
      case 'bossDown': this.trauma += 0.9; break;
      case 'spawn': P.burst(e.boss ? 30 : 6, n(e.x), n(e.y), 2, 0.6, 0.1, 0x4a3a28, 3); break;
      default: break;
    }
    if (this.trauma > 1) this.trauma = 1;
    this.screen.event(e, sim);
  }

  screenToWorld(x: number, y: number): { x: number; y: number } {
    const ppm = this.h / VIEW_METRES;
    return { x: this.camX + (x - this.w / 2) / ppm, y: this.camY + (y - this.h / 2) / ppm };
  }

  worldToScreen(x: number, y: number): { x: number; y: number } {
    const ppm = this.h / VIEW_METRES;
    return { x: (x - this.camX) * ppm + this.w / 2, y: (y - this.camY) * ppm + this.h / 2 };
  }

  frame(sim: ArcadeSim, f: FrameInfo): void {
    if (this.groundQuality !== this.quality) this.paintGround(sim);
    const dt = f.dt;
    this.clock += dt;
    const me = sim.players[sim.viewer];
    const a = f.alpha;
    const lerp = (p: number, c: number) => p + (c - p) * a;
    const vx = lerp(me.px, me.x), vy = lerp(me.py, me.y);
    // camera: towards the viewer plus a share of the way to the cursor
    const ppm = this.h / VIEW_METRES;
    let ox = 0, oy = 0;
    if (f.padAim) {
      const l = Math.hypot(me.aimX - me.x, me.aimY - me.y) || 1;
      ox = ((me.aimX - me.x) / l) * 2.5;
      oy = ((me.aimY - me.y) / l) * 2.5;
    } else {
      ox = ((f.cursorX - this.w / 2) / ppm) * 0.2;
      oy = ((f.cursorY - this.h / 2) / ppm) * 0.2;
      const l = Math.hypot(ox, oy);
      if (l > 3.5) {
        ox *= 3.5 / l;
        oy *= 3.5 / l;
      }
    }
    const tx = vx + ox, ty = vy + oy;
    if (!this.camSet) {
      this.camX = tx;
      this.camY = ty;
      this.camSet = true;
    } else {
      const k = 1 - Math.exp(-dt * 7);
      this.camX += (tx - this.camX) * k;
      this.camY += (ty - this.camY) * k;
    }
    this.trauma = Math.max(0, this.trauma - 1.7 * dt);
    const sh = this.trauma * this.trauma * 0.55 * this.shake;
    const sx = (Math.random() * 2 - 1) * sh, sy = (Math.random() * 2 - 1) * sh;

    const g = this.ctx;
    g.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
    g.fillStyle = '#050608';
    g.fillRect(0, 0, this.w, this.h);
    g.save();
    g.translate(this.w / 2, this.h / 2);
    g.scale(ppm, ppm);
    g.translate(-this.camX - sx, -this.camY - sy);
    if (this.ground) {
      const R = sim.map.radius + 6;
      g.drawImage(this.ground as CanvasImageSource, -R, -R, R * 2, R * 2);
    }
    // toxic gas
    for (const hz of sim.hazards) {
      g.fillStyle = 'rgba(110,160,40,0.22)';
      g.beginPath();
      g.arc(hz.x, hz.y, hz.r, 0, Math.PI * 2);
      g.fill();
    }
    if (sim.exfil && sim.exfil.stage !== 'offer') {
      g.strokeStyle = sim.exfil.held ? '#3fef7a' : '#ffaa28';
      g.lineWidth = 0.3;
      g.beginPath();
      g.arc(sim.exfil.lz.x, sim.exfil.lz.y, 7.8, 0, Math.PI * 2);
      g.stroke();
    }
    for (const gate of sim.map.gates) {
      if (sim.gatesOpen.has(gate.id)) continue;
      this.box(gate.box.x, gate.box.y, gate.box.hw, gate.box.hh, gate.box.a, '#8a6a3a');
    }
    for (const st of sim.stations) {
      const colour = st.kind === 'perk' ? '#c84fd8' : st.kind === 'crate' ? (sim.crate.index === st.index ? '#f2c14e' : '#6a5a30')
        : st.kind === 'bench' ? '#4fb3ff' : st.kind === 'armory' ? '#7a8a9a' : st.kind === 'ammo' ? '#b0a040' : '#d9d4c5';
      this.box(st.box.x, st.box.y, st.box.hw, st.box.hh, st.box.a, colour);
    }
    for (const pk of sim.pickups) {
      const blink = pk.until - sim.t < 6000 && Math.floor(this.clock * 6) % 2 === 0;
      if (blink) continue;
      g.fillStyle = pk.kind === 'medkit' ? '#ff4d4d' : pk.kind === 'ammo' ? '#f2c14e' : '#3fef7a';
      g.beginPath();
      g.arc(pk.x, pk.y, 0.35, 0, Math.PI * 2);
      g.fill();
    }
    for (const d of sim.devices) {
      g.fillStyle = d.kind === 'shock' ? '#4fb3ff' : '#ff5fa2';
      g.fillRect(d.x - 0.2, d.y - 0.2, 0.4, 0.4);
    }
    // lying zombies, then players, then standing zombies
    for (const z of sim.zombies) if (z.live && z.dead) this.zombie(z, a, true);
    for (const p of sim.players) {
      if (p.state === 'dead') continue;
      const x = lerp(p.px, p.x), y = lerp(p.py, p.y);
      g.fillStyle = p.state === 'downed' ? '#7a2a2a' : PLAYER_COLOURS[p.id % 4];
      g.beginPath();
      g.arc(x, y, p.r, 0, Math.PI * 2);
      g.fill();
      g.strokeStyle = '#e8e8e8';
      g.lineWidth = 0.12;
      g.beginPath();
      g.moveTo(x, y);
      g.lineTo(x + Math.cos(p.aim) * 0.7, y + Math.sin(p.aim) * 0.7);
      g.stroke();
    }
    for (const z of sim.zombies) if (z.live && !z.dead) this.zombie(z, a, false);
    for (const t of this.tracers.items) {
      if (!aged(t, dt)) continue;
      g.strokeStyle = t.colour;
      g.globalAlpha = 1 - t.age / t.life;
      g.lineWidth = t.width;
      g.beginPath();
      g.moveTo(t.x1, t.y1);
      g.lineTo(t.x2, t.y2);
      g.stroke();
    }
    g.globalAlpha = 1;
    const P = this.particles;
    P.update(dt);
    for (let i = 0; i < P.size; i++) {
      if (P.life[i] <= 0) continue;
      if (P.kind[i] === 2 && !QUALITY_2D[this.quality].smoke) continue;
      g.globalAlpha = 1 - P.age[i] / P.life[i];
      g.fillStyle = hex(P.shade[i]);
      g.fillRect(P.x[i] - P.r[i], P.y[i] - P.r[i], P.r[i] * 2, P.r[i] * 2);
    }
    g.globalAlpha = 1;
    g.restore();
    this.lightMap(sim, ppm, vx, vy);
    this.flash = Math.max(0, this.flash - dt / 0.8);
    const o = this.overlayFrame;
    o.width = this.w;
    o.height = this.h;
    o.dt = dt;
    o.alpha = a;
    o.cursorX = f.cursorX;
    o.cursorY = f.cursorY;
    o.padAim = f.padAim;
    this.screen.draw(g, sim, o);
  }

  private box(x: number, y: number, hw: number, hh: number, a: number, fill: string): void {
    const g = this.ctx;
    g.save();
    g.translate(x, y);
    g.rotate(a);
    g.fillStyle = fill;
    g.fillRect(-hw, -hh, hw * 2, hh * 2);
    g.restore();
  }

  private zombie(z: ArcadeSim['zombies'][number], a: number, lying: boolean): void {
    const g = this.ctx;
    const x = z.px + (z.x - z.px) * a, y = z.py + (z.y - z.py) * a;
    if (lying) g.globalAlpha = 0.55;
    else if (z.special === 'stalker') g.globalAlpha = 55 / 255 + 0.06 * Math.sin(9 * this.clock + z.id);
    g.fillStyle = z.hitFlash > 0 ? '#ffffff' : z.boss ? '#4a2422' : z.brute ? '#3b3f33' : z.special === 'bloater' ? '#6a7a3a'
      : z.special === 'screamer' ? '#5a2f6e' : z.special === 'armored' ? '#1f2a3a' : z.dog ? '#6b4a26' : OUTFIT_SHIRTS[outfitOf(z.variant)];
    g.beginPath();
    if (lying) g.ellipse(x, y, z.r * 1.3, z.r * 0.6, z.face, 0, Math.PI * 2);
    else g.arc(x, y, z.r, 0, Math.PI * 2);
    g.fill();
    if (!lying && z.special !== 'stalker') {
      g.fillStyle = z.boss || z.dog ? '#ff3b1f' : z.special === 'screamer' ? '#e08bff' : z.special === 'bloater' ? '#b6ff5a' : '#ffcf6a';
      g.fillRect(x + Math.cos(z.face) * z.r * 0.6 - 0.05, y + Math.sin(z.face) * z.r * 0.6 - 0.05, 0.1, 0.1);
    }
    g.globalAlpha = 1;
  }

  /** Darkness with lights cut out, drawn small and stretched. */
  private lightMap(sim: ArcadeSim, ppm: number, vx: number, vy: number): void {
    const share = QUALITY_2D[this.quality].light;
    const lw = Math.max(1, Math.round(this.w * share)), lh = Math.max(1, Math.round(this.h * share));
    if (!this.light || this.light.width !== lw || this.light.height !== lh) this.light = this.makeCanvas(lw, lh);
    const l = (this.light as HTMLCanvasElement).getContext('2d')!;
    const fog = sim.mutators.includes('fog');
    const reach = fog ? 0.6 : 1;
    l.globalCompositeOperation = 'source-over';
    l.clearRect(0, 0, lw, lh);
    l.fillStyle = fog ? 'rgba(16,18,22,0.86)' : 'rgba(6,10,24,0.6)';
    l.fillRect(0, 0, lw, lh);
    l.globalCompositeOperation = 'destination-out';
    const cut = (x: number, y: number, r: number, strength = 1) => {
      const s = this.worldToScreen(x, y);
      const px = s.x * share, py = s.y * share, pr = r * reach * ppm * share;
      if (px < -pr || py < -pr || px > lw + pr || py > lh + pr) return;
      const grad = l.createRadialGradient(px, py, 0, px, py, pr);
      grad.addColorStop(0, `rgba(0,0,0,${Math.min(1, strength)})`);
      grad.addColorStop(1, 'rgba(0,0,0,0)');
      l.fillStyle = grad;
      l.fillRect(px - pr, py - pr, pr * 2, pr * 2);
    };
    const me = sim.players[sim.viewer];
    if (me.state === 'alive') {
      cut(vx, vy, 7);
      cut(vx + Math.cos(me.aim) * 9, vy + Math.sin(me.aim) * 9, 8, 0.8);
    }
    for (const li of sim.map.lights) cut(li.x, li.y, li.r, (0.85 + Math.sin(this.clock * 7 + li.x) * 0.15 * li.flicker) * Math.min(1, li.intensity));
    for (const st of sim.stations) if (st.kind === 'perk' || (st.kind === 'crate' && sim.crate.index === st.index)) cut(st.x, st.y, st.kind === 'crate' ? 4.5 : 3.2);
    for (const pk of sim.pickups) cut(pk.x, pk.y, 2.6);
    const boss = sim.boss();
    if (boss) cut(boss.x, boss.y, 4);
    if (this.flash > 0) {
      l.fillStyle = `rgba(0,0,0,${this.flash})`;
      l.fillRect(0, 0, lw, lh);
    }
    l.globalCompositeOperation = 'source-over';
    this.ctx.drawImage(this.light as CanvasImageSource, 0, 0, this.w, this.h);
  }

  dispose(): void {
    this.ground = null;
    this.light = null;
    this.sim = null;
  }
}
