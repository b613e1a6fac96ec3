// The 3D view: a lit night scene seen from above and behind, built entirely in code with three.js
// (no model or texture files). It reads the simulation only, keeps fixed instance budgets, draws the
// shared screen overlay on a transparent canvas above, and stops drawing if the WebGL context goes.
import * as THREE from 'three';
import type { ArcadeSim } from '../sim/sim';
import type { Shape, Station } from '../sim/map';
import type { SimEvent } from '../sim/types';
import type { ArcadeView, FrameInfo, ViewQuality } from './loop';
import { weapon, type WeaponClass } from '../sim/weapons';
import { perk } from '../sim/economy';
import { ScreenOverlay, type Labeller, type OverlayFrame } from './screen';
import { LightProbeGenerator } from 'three/examples/jsm/lights/LightProbeGenerator.js';
import { PostChain, mutatorTint, newGradeLevels, passesFor, stepGrade } from './view3dPost';
import { aged, EffectRing, tracerLook } from './effects';

export interface Quality3D {
  dpr: number; samples: number; fireLights: number; particles: number; ground: number; shadow: number; grass: number;
}

export const QUALITY_3D: Record<ViewQuality, Quality3D> = {
  low: { dpr: 0.75, samples: 0, fireLights: 2, particles: 260, ground: 8, shadow: 0, grass: 0 },
  medium: { dpr: 1, samples: 4, fireLights: 4, particles: 600, ground: 10, shadow: 1024, grass: 2600 },
  high: { dpr: 1.5, samples: 4, fireLights: 6, particles: 1100, ground: 12, shadow: 2048, grass: 5600 },
};

export const BUDGETS = {
  zombies: 96, bloaters: 16, heads: 96, legs: 192, arms: 192, eyes: 192, hounds: 32, houndLegs: 128, players: 4,
  tracers: 96, pickups: 40, gas: 12, devices: 8, rings: 24, fireLights: 6, markers: 24,
} as const;
export const PLAYER_COLOURS = ['#3fef7a', '#4fb3ff', '#ffb03a', '#ff5fa2'];
const PLAYER_SECONDS = ['#2b3530', '#2c3340', '#3a3328', '#3a2c34'];
const HOUND_COATS = ['#1c1814', '#6b4a26', '#7d8189'];
const LEG_TONES = ['#1f2126', '#2a241d', '#23291f', '#2b2a2e', '#1a1f26', '#30261f', '#242424'];
const SHIRTS = ['#3a3f2c', '#43372b', '#2f3a40', '#4a3b3b', '#35402f'];
const FOG_DENSITY = 0.02;
const FOG_THICK = 0.065;
const TREES = 190;
const EDGE_RADIUS = 51.8;
/** Zombies further than this from the camera target on either axis are not drawn. */
export const DRAW_REACH = 32;
/** The overlay canvas never uses more than twice the layout size. */
export const OVERLAY_MAX_RATIO = 2;
/** Metres added to overlay labels' heights: the 3D models stand taller than the 2D sprites. */
const LABEL_LIFT = 1.3;
const CORPSE_MS = 4500;
const FALL_MS = 420;
const FADE_MS = 1500;

/** A zombie's drawn size: its kind's base times a small per-variant spread. */
export function zombieScale(z: { boss: boolean; brute: boolean; special: string | null; variant: number }): number {
  const base = z.boss ? 2.3 : z.brute ? 1.6 : z.special === 'bloater' ? 1.15 : 1;
  return base * (0.94 + ((z.variant * 37) % 13) / 100);
}

/** Eye colour by kind. */
export function eyeColour(z: { boss: boolean; dog: boolean; special: string | null }): string {
  if (z.boss || z.dog) return '#ff3b1f';
  if (z.special === 'screamer') return '#e08bff';
  if (z.special === 'bloater') return '#b6ff5a';
  if (z.special === 'armored') return '#7fd3ff';
  return '#ffcf6a';
}

/** Fire-coloured map lights (warm: strong red, weaker green, little blue) get the flickering fire lights. */
export function isFireColour(colour: string): boolean {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour.trim());
  if (!m) return false;
  const [r, g, b] = [m[1], m[2], m[3]].map((x) => parseInt(x!, 16)) as [number, number, number];
  return r >= 0xc0 && g < r && b < 0x90;
}

/** Green map lights (the egg clusters) glow but get no lamp. */
export function isGreenColour(colour: string): boolean {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour.trim());
  if (!m) return false;
  const [r, g, b] = [m[1], m[2], m[3]].map((x) => parseInt(x!, 16)) as [number, number, number];
  return g > r + 0x30 && g > b + 0x30;
}

/** The camera's place for a target: 17 m up and 8.5 m towards the viewer's back (world +y). */
export function cameraPlace(tx: number, ty: number): { x: number; y: number; z: number } {
  return { x: tx, y: 17, z: ty + 8.5 };
}

/** Normalised device coordinates to canvas pixels; points behind the camera or past its far plane are not visible. */
export function ndcToScreen(v: { x: number; y: number; z: number }, w: number, h: number): { x: number; y: number; visible: boolean } {
  return { x: ((v.x + 1) / 2) * w, y: ((1 - v.y) / 2) * h, visible: v.z > -1 && v.z < 1 };
}

/** The overlay canvas's pixel size for a layout size. */
export function overlayPixels(w: number, h: number, dpr: number): { width: number; height: number; ratio: number } {
  const ratio = Math.min(Math.max(dpr || 1, 0.5), OVERLAY_MAX_RATIO);
  return { width: Math.max(1, Math.round(w * ratio)), height: Math.max(1, Math.round(h * ratio)), ratio };
}

/** How a corpse lies `ms` after death: tipped 0..1 over 0.42 s, then sunk away 0..1 in its last 1.5 s. */
export function corpsePose(ms: number): { tip: number; gone: number } {
  const tip = Math.min(1, Math.max(0, ms / FALL_MS));
  const gone = Math.min(1, Math.max(0, (ms - (CORPSE_MS - FADE_MS)) / FADE_MS));
  return { tip, gone };
}

/** A small seeded generator for decoration, so the scene looks the same every time. */
function seeded(seed: number): () => number {
  let s = seed | 0;
  return () => {
    s = (s + 0x6d2b79f5) | 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function makeCanvas(w: number, h: number): HTMLCanvasElement {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

/** The minimal renderer surface the view uses (the real one is three's WebGL renderer). */
export interface Renderer3DOptions {
  /** Called once when the WebGL context is lost; the view then draws nothing more. */
  onLost?: () => void;
}

interface Particle3 { x: Float32Array; y: Float32Array; z: Float32Array; vx: Float32Array; vy: Float32Array; vz: Float32Array; age: Float32Array; life: Float32Array; col: Float32Array; at: number }

/** A fixed pool of particles for one point layer (normal, glowing or smoke). */
class PointLayer {
  readonly points: THREE.Points;
  readonly geo: THREE.BufferGeometry;
  readonly mat: THREE.PointsMaterial;
  readonly p: Particle3;
  readonly size: number;
  private readonly pos: Float32Array;
  private readonly colours: Float32Array;
  private readonly rise: number;
  limit: number;

  constructor(size: number, pointSize: number, additive: boolean, opacity: number, rise: number) {
    this.size = size;
    this.limit = size;
    this.rise = rise;
    this.p = {
      x: new Float32Array(size), y: new Float32Array(size), z: new Float32Array(size), vx: new Float32Array(size),
      vy: new Float32Array(size), vz: new Float32Array(size), age: new Float32Array(size), life: new Float32Array(size),
      col: new Float32Array(size * 3), at: 0,
    };
    this.pos = new Float32Array(size * 3);
    this.colours = new Float32Array(size * 3);
    this.geo = new THREE.BufferGeometry();
    this.geo.setAttribute('position', new THREE.BufferAttribute(this.pos, 3).setUsage(THREE.DynamicDrawUsage));
    this.geo.setAttribute('color', new THREE.BufferAttribute(this.colours, 3).setUsage(THREE.DynamicDrawUsage));
    this.geo.setDrawRange(0, 0);
    this.mat = new THREE.PointsMaterial({
      size: pointSize, vertexColors: true, transparent: true, opacity, depthWrite: false,
      blending: additive ? THREE.AdditiveBlending : THREE.NormalBlending,
    });
    this.points = new THREE.Points(this.geo, this.mat);
    this.points.frustumCulled = false;
  }

  burst(n: number, x: number, y: number, h: number, speed: number, life: number, colour: THREE.Color, base = 0, arc = Math.PI * 2, up = 1.5): void {
    const p = this.p;
    for (let k = 0; k < n; k++) {
      const i = p.at;
      p.at = (p.at + 1) % this.limit;
      const a = base + (Math.random() - 0.5) * arc;
      const s = speed * (0.35 + Math.random() * 0.9);
      p.x[i] = x; p.z[i] = y; p.y[i] = h;
      p.vx[i] = Math.cos(a) * s; p.vz[i] = Math.sin(a) * s; p.vy[i] = up * (0.3 + Math.random());
      p.age[i] = 0; p.life[i] = life * (0.6 + Math.random() * 0.7);
      p.col[i * 3] = colour.r; p.col[i * 3 + 1] = colour.g; p.col[i * 3 + 2] = colour.b;
    }
  }

  update(dt: number): void {
    const p = this.p;
    let n = 0;
    const drag = Math.exp(-3 * dt);
    for (let i = 0; i < this.limit; i++) {
      if (p.life[i]! <= 0) continue;
      p.age[i]! += dt;
      if (p.age[i]! >= p.life[i]!) {
        p.life[i] = 0;
        continue;
      }
      p.vx[i]! *= drag; p.vz[i]! *= drag;
      p.vy[i] = this.rise !== 0 ? this.rise : p.vy[i]! - 9 * dt;
      p.x[i]! += p.vx[i]! * dt; p.y[i] = Math.max(0.03, p.y[i]! + p.vy[i]! * dt); p.z[i]! += p.vz[i]! * dt;
      const fade = 1 - p.age[i]! / p.life[i]!;
      this.pos[n * 3] = p.x[i]!; this.pos[n * 3 + 1] = p.y[i]!; this.pos[n * 3 + 2] = p.z[i]!;
      this.colours[n * 3] = p.col[i * 3]! * fade; this.colours[n * 3 + 1] = p.col[i * 3 + 1]! * fade; this.colours[n * 3 + 2] = p.col[i * 3 + 2]! * fade;
      n++;
    }
    this.geo.setDrawRange(0, n);
    (this.geo.attributes.position as THREE.BufferAttribute).needsUpdate = true;
    (this.geo.attributes.color as THREE.BufferAttribute).needsUpdate = true;
  }

  setLimit(n: number): void {
    this.limit = Math.max(1, Math.min(this.size, n));
    for (let i = this.limit; i < this.size; i++) this.p.life[i] = 0;
    this.p.at %= this.limit;
  }
}

interface Ring { mesh: THREE.Mesh; mat: THREE.MeshBasicMaterial; age: number; life: number; radius: number }
interface Tracer3 { x1: number; y1: number; x2: number; y2: number; width: number; age: number; life: number; colour: THREE.Color }

export class Renderer3D implements ArcadeView {
  readonly kind = '3d' as const;
  private readonly canvas: HTMLCanvasElement;
  private readonly overlayCanvas: HTMLCanvasElement | null;
  private overlayCtx: CanvasRenderingContext2D | null = null;
  private overlayRatio = 1;
  private readonly screen: ScreenOverlay;
  private readonly labels: Labeller;
  private readonly onLost: (() => void) | null;
  private renderer: THREE.WebGLRenderer | null = null;
  private post: PostChain | null = null;
  private readonly scene = new THREE.Scene();
  private readonly camera = new THREE.PerspectiveCamera(46, 1, 0.5, 220);
  private readonly owned: { dispose(): void }[] = [];
  private quality: ViewQuality = 'medium';
  private shake = 1;
  private damageNumbers = true;
  private trauma = 0;
  private readonly levels = newGradeLevels();
  /** True once the WebGL context is gone: nothing more is drawn. */
  lost = false;
  private readonly lostListener = (): void => this.contextLost();
  private tx = 0;
  private ty = 0;
  private targetSet = false;
  private w = 1;
  private h = 1;
  private dpr = 1;
  private clock = 0;
  private sim: ArcadeSim | null = null;
  private readonly raycaster = new THREE.Raycaster();
  private readonly groundPlane = new THREE.Plane(new THREE.Vector3(0, 1, 0), 0);
  private readonly scratch = new THREE.Vector3();
  private readonly ndc = new THREE.Vector2();
  private readonly matrix = new THREE.Matrix4();
  private readonly colour = new THREE.Color();
  private readonly q = new THREE.Quaternion();
  private readonly q2 = new THREE.Quaternion();
  private readonly q3 = new THREE.Quaternion();
  private readonly pos = new THREE.Vector3();
  private readonly scl = new THREE.Vector3();
  private readonly up = new THREE.Vector3(0, 1, 0);
  private readonly side = new THREE.Vector3(1, 0, 0);
  private fog: THREE.FogExp2 | null = null;
  private moon: THREE.DirectionalLight | null = null;
  private aura: THREE.PointLight | null = null;
  private flashlight: THREE.SpotLight | null = null;
  private beam: THREE.Mesh | null = null;
  private muzzle: THREE.PointLight | null = null;
  private muzzleLeft = 0;
  /** The boss's red pulse, or the landing zone's flare once the extraction is called (one light serves both). */
  private accent: THREE.PointLight | null = null;
  /** Pooled lights on the nearest fire and lamp lights of the map, as many as the tier allows. */
  private fireLights: THREE.PointLight[] = [];
  private flames: THREE.Sprite[] = [];
  private ground: THREE.Mesh | null = null;
  private groundTex: THREE.CanvasTexture | null = null;
  private groundAt: ViewQuality | null = null;
  private decals: { canvas: HTMLCanvasElement; g: CanvasRenderingContext2D; tex: THREE.CanvasTexture; plane: THREE.Mesh; dirty: boolean; at: number; scale: number; R: number } | null = null;
  private torsos: THREE.InstancedMesh | null = null;
  private bloaters: THREE.InstancedMesh | null = null;
  private heads: THREE.InstancedMesh | null = null;
  private legs: THREE.InstancedMesh | null = null;
  private arms: THREE.InstancedMesh | null = null;
  private eyes: THREE.InstancedMesh | null = null;
  private hounds: THREE.InstancedMesh | null = null;
  private houndLegs: THREE.InstancedMesh | null = null;
  private markers: THREE.InstancedMesh | null = null;
  private pickups: THREE.InstancedMesh | null = null;
  private tracerMesh: THREE.InstancedMesh | null = null;
  private readonly tracers = new EffectRing<Tracer3>(Array.from({ length: BUDGETS.tracers }, () => ({ x1: 0, y1: 0, x2: 0, y2: 0, width: 0, age: 0, life: 0, colour: new THREE.Color() })));
  private rings: Ring[] = [];
  private ringAt = 0;
  private gas: THREE.Mesh[] = [];
  private devices: THREE.Mesh[] = [];
  private layers: { normal: PointLayer; glow: PointLayer; smoke: PointLayer } | null = null;
  private grass: THREE.InstancedMesh | null = null;
  private grassTime: { value: number } = { value: 0 };
  private grassBuilt = 0;
  private mist: THREE.Mesh | null = null;
  private mistTex: THREE.Texture | null = null;
  private motes: THREE.Points | null = null;
  private rigs: { group: THREE.Group; legs: THREE.Mesh[]; arms: THREE.Mesh[]; gun: THREE.Group; guns: Map<WeaponClass, THREE.Object3D>; flash: THREE.Sprite }[] = [];
  private gates = new Map<number, THREE.Object3D>();
  private crates: { station: Station; glyph: THREE.MeshBasicMaterial; group: THREE.Group }[] = [];
  private crateBeam: THREE.Mesh | null = null;
  private tower: { materials: THREE.MeshStandardMaterial[]; x: number; y: number } | null = null;
  private flag: { geo: THREE.PlaneGeometry; base: Float32Array } | null = null;
  private zone: THREE.Mesh | null = null;

  constructor(canvas: HTMLCanvasElement, overlay: HTMLCanvasElement | null, labels: Labeller, opts: Renderer3DOptions = {}) {
    this.canvas = canvas;
    this.overlayCanvas = overlay;
    this.screen = new ScreenOverlay(labels);
    this.labels = labels;
    this.onLost = opts.onLost ?? null;
    canvas.addEventListener('webglcontextlost', this.lostListener);
  }

  /** The context went (driver reset, too many contexts, a forced loss): stop drawing and tell the page once. */
  private contextLost(): void {
    if (this.lost) return;
    this.lost = true;
    try {
      this.onLost?.();
    } catch (e) {
      console.error('switching away from the lost 3D view failed', e);
    }
  }

  private own<T extends { dispose(): void }>(thing: T): T {
    this.owned.push(thing);
    return thing;
  }

  private mat(colour: string, extra: THREE.MeshStandardMaterialParameters = {}): THREE.MeshStandardMaterial {
    return this.own(new THREE.MeshStandardMaterial({ color: colour, roughness: 0.85, metalness: 0.05, ...extra }));
  }

  private basic(colour: string, extra: THREE.MeshBasicMaterialParameters = {}): THREE.MeshBasicMaterial {
    return this.own(new THREE.MeshBasicMaterial({ color: colour, ...extra }));
  }

  private texture(c: HTMLCanvasElement, srgb = true): THREE.CanvasTexture {
    const t = this.own(new THREE.CanvasTexture(c));
    if (srgb) t.colorSpace = THREE.SRGBColorSpace;
    return t;
  }

  async init(sim: ArcadeSim): Promise<void> {
    this.sim = sim;
    try {
      await (document as Document & { fonts?: { ready: Promise<unknown> } }).fonts?.ready;
    } catch {
      // fonts are a nicety
    }
    const r = new THREE.WebGLRenderer({ canvas: this.canvas, antialias: true, powerPreference: 'high-performance', alpha: false });
    this.renderer = r;
    r.setClearColor('#05070d', 1);
    r.toneMapping = THREE.ACESFilmicToneMapping;
    r.toneMappingExposure = 1.25;
    // PCF filtering is this three.js's soft shadow map (its older soft type is folded into it).
    r.shadowMap.type = THREE.PCFShadowMap;
    this.overlayCtx = this.overlayCanvas?.getContext('2d') ?? null;
    this.build(sim);
    this.setSettings({ quality: this.quality, shake: this.shake, damageNumbers: this.damageNumbers });
    // A first draw here surfaces a broken context before the match starts.
    this.warmUp(() => {
      if (this.post) this.post.render(0, this.levels, 0, [1, 1, 1]);
      else r.render(this.scene, this.camera);
    });
    const gl = r.getContext();
    if (this.lost || gl.isContextLost()) throw new Error('the WebGL context was lost');
  }

  /**
   * One draw with every pooled and instanced thing shown, so that all shaders are compiled while the
   * match is still loading rather than in the middle of it.
   */
  private warmUp(draw: () => void): void {
    const shown: THREE.Object3D[] = [];
    const counts = new Map<THREE.InstancedMesh, number>();
    this.scene.traverse((o) => {
      if (o instanceof THREE.InstancedMesh) {
        counts.set(o, o.count);
        if (!o.instanceColor) {
          o.setColorAt(0, this.colour.set('#ffffff'));
        }
        o.count = Math.max(1, o.count);
      } else if (!o.visible && !(o instanceof THREE.Light) && o !== this.mist && o !== this.motes) {
        shown.push(o);
        o.visible = true;
      }
    });
    const sample = this.tracers.items[0]!;
    this.aimCamera(0, 0);
    try {
      draw();
    } finally {
      for (const [m, n] of counts) m.count = n;
      for (const o of shown) o.visible = false;
      sample.life = 0;
    }
  }

  /** Builds the whole scene from the map. */
  private build(sim: ArcadeSim): void {
    const s = this.scene;
    this.fog = new THREE.FogExp2('#05070d', FOG_DENSITY);
    s.fog = this.fog;
    this.buildSky();
    this.buildLights();
    this.paintGround(sim);
    this.buildDecals(sim);
    this.buildProps(sim);
    this.buildEdge(sim);
    this.buildFires(sim);
    this.buildStations(sim);
    this.buildPlayers();
    this.buildZombies();
    this.buildEffects();
  }

  /** A generated night sky: a gradient dome with stars, also lighting the scene as its environment. */
  private buildSky(): void {
    const geo = this.own(new THREE.SphereGeometry(200, 24, 12));
    const mat = this.own(new THREE.ShaderMaterial({
      side: THREE.BackSide, depthWrite: false, fog: false,
      uniforms: { top: { value: new THREE.Color('#0d1630') }, bottom: { value: new THREE.Color('#05070d') } },
      vertexShader: 'varying vec3 vPos; void main(){ vPos = position; gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0); }',
      fragmentShader: `uniform vec3 top; uniform vec3 bottom; varying vec3 vPos;
        float h(vec3 p){ return fract(sin(dot(floor(p), vec3(12.9898, 78.233, 37.719))) * 43758.5453); }
        void main(){ float k = clamp(normalize(vPos).y * 1.6, 0.0, 1.0); vec3 c = mix(bottom, top, k);
          float star = step(0.9975, h(normalize(vPos) * 300.0)) * k; gl_FragColor = vec4(c + star * 0.8, 1.0); }`,
    }));
    const sky = new THREE.Mesh(geo, mat);
    sky.renderOrder = -1;
    this.scene.add(sky);
    // The environment lighting comes from the same gradient, as a light probe: the sky painted into
    // a small cube map and reduced to its irradiance (cheap on every machine, software GL included).
    try {
      const cube = new THREE.CubeTexture(skyFaces(16) as unknown as HTMLImageElement[]);
      cube.colorSpace = THREE.SRGBColorSpace;
      const probe = LightProbeGenerator.fromCubeTexture(cube);
      probe.intensity = 0.55;
      this.scene.add(probe);
    } catch {
      // no environment lighting on this machine; the lights carry the scene
    }
  }

  private buildLights(): void {
    const s = this.scene;
    s.add(new THREE.HemisphereLight('#7a8cc4', '#1d1c14', 2.1));
    const moon = new THREE.DirectionalLight('#9fb4ff', 1.45);
    moon.position.set(-20, 40, 10);
    moon.shadow.camera.left = moon.shadow.camera.bottom = -30;
    moon.shadow.camera.right = moon.shadow.camera.top = 30;
    s.add(moon, moon.target);
    this.moon = moon;
    this.aura = new THREE.PointLight('#c8d4ff', 10, 9);
    this.flashlight = new THREE.SpotLight('#fff2dd', 115, 30, 0.52, 0.5, 1.5);
    this.muzzle = new THREE.PointLight('#ffcf8a', 0, 8);
    this.accent = new THREE.PointLight('#ff2a1a', 0, 14);
    s.add(this.aura, this.flashlight, this.flashlight.target, this.muzzle, this.accent);
    // The flashlight's faint visible beam: an open cone pointing along the light.
    const beamGeo = this.own(new THREE.ConeGeometry(Math.tan(0.52) * 7, 7, 20, 1, true));
    beamGeo.translate(0, -3.5, 0);
    beamGeo.rotateX(-Math.PI / 2);
    this.beam = new THREE.Mesh(beamGeo, this.basic('#fff2dd', { transparent: true, opacity: 0.018, depthWrite: false, blending: THREE.AdditiveBlending }));
    s.add(this.beam);
    for (let i = 0; i < BUDGETS.fireLights; i++) {
      const l = new THREE.PointLight('#ff8a3c', 0, 8, 1.6);
      this.fireLights.push(l);
      s.add(l);
    }
  }

  /** The ground: the same kind of painting as the 2D view, at the tier's resolution, with a procedural bump map. */
  private paintGround(sim: ArcadeSim): void {
    const q = QUALITY_3D[this.quality];
    const R = sim.map.radius + 6;
    const c = groundCanvas(sim, Math.min(2048, Math.ceil(R * 2 * q.ground)));
    const tex = new THREE.CanvasTexture(c);
    tex.colorSpace = THREE.SRGBColorSpace;
    tex.anisotropy = 4;
    if (!this.ground) {
      const bump = this.texture(noiseCanvas(256, 7), false);
      bump.wrapS = bump.wrapT = THREE.RepeatWrapping;
      bump.repeat.set(24, 24);
      const m = this.mat('#ffffff', { map: tex, bumpMap: bump, bumpScale: 2 });
      this.ground = new THREE.Mesh(this.own(new THREE.PlaneGeometry(R * 2, R * 2)), m);
      this.ground.rotation.x = -Math.PI / 2;
      this.ground.receiveShadow = true;
      this.scene.add(this.ground);
      const far = new THREE.Mesh(this.own(new THREE.CircleGeometry(180, 48)), this.mat('#0b0d0a'));
      far.rotation.x = -Math.PI / 2;
      far.position.y = -0.02;
      this.scene.add(far);
    } else {
      (this.ground.material as THREE.MeshStandardMaterial).map = tex;
      (this.ground.material as THREE.MeshStandardMaterial).needsUpdate = true;
    }
    this.groundTex?.dispose();
    this.groundTex = tex;
    this.groundAt = this.quality;
  }

  /** A transparent plane just above the ground for blood splats, uploaded at most three times a second. */
  private buildDecals(sim: ArcadeSim): void {
    const R = sim.map.radius + 6;
    const size = 1024;
    const canvas = makeCanvas(size, size);
    const g = canvas.getContext('2d')!;
    const tex = this.texture(canvas);
    const plane = new THREE.Mesh(this.own(new THREE.PlaneGeometry(R * 2, R * 2)), this.basic('#ffffff', { map: tex, transparent: true, depthWrite: false }));
    plane.rotation.x = -Math.PI / 2;
    plane.position.y = 0.02;
    plane.visible = false;
    this.scene.add(plane);
    this.decals = { canvas, g, tex, plane, dirty: false, at: -1, scale: size / (R * 2), R };
  }

  private splat(x: number, y: number, r: number, colour: string): void {
    const d = this.decals;
    if (!d) return;
    const px = (x + d.R) * d.scale, py = (y + d.R) * d.scale, pr = r * d.scale;
    const grad = d.g.createRadialGradient(px, py, 0, px, py, pr);
    grad.addColorStop(0, colour);
    grad.addColorStop(1, 'rgba(60,0,0,0)');
    d.g.fillStyle = grad;
    d.g.fillRect(px - pr, py - pr, pr * 2, pr * 2);
    d.dirty = true;
  }

  /** Props as models from primitives in material families, each prop's seed driving its details. */
  private buildProps(sim: ArcadeSim): void {
    const s = this.scene;
    const box = this.own(new THREE.BoxGeometry(1, 1, 1));
    const cyl = this.own(new THREE.CylinderGeometry(1, 1, 1, 14));
    const grain = this.texture(noiseCanvas(128, 3));
    grain.wrapS = grain.wrapT = THREE.RepeatWrapping;
    const fam = {
      painted: this.mat('#56604e', { map: grain, metalness: 0.35, roughness: 0.6 }),
      metal: this.mat('#8a9098', { map: grain, metalness: 0.75, roughness: 0.4 }),
      matte: this.mat('#6e6450', { map: grain }),
      wood: this.mat('#7a5a3a', { map: grain, roughness: 0.9 }),
      concrete: this.mat('#77766f', { map: grain, roughness: 0.95 }),
      steel: this.mat('#3f4a55', { metalness: 0.8, roughness: 0.35 }),
      glowing: this.mat('#2a5a2a', { emissive: '#5aff6e', emissiveIntensity: 0.6 }),
    };
    const familyOf = (type: string): THREE.Material => {
      if (type === 'shamal' || type === 'mogul' || type === 'medjet' || type === 'heli') return fam.metal;
      if (type === 'tank' || type === 'sam' || type === 'turret' || type === 'trailer' || type === 'cargo' || type === 'gastank') return fam.painted;
      if (type === 'crates' || type === 'desk') return fam.wood;
      if (type === 'sandbags') return fam.matte;
      if (type === 'eggs') return fam.glowing;
      if (type === 'jammer' || type === 'generator') return fam.steel;
      return fam.concrete;
    };
    const add = (sh: Shape, height: number, m: THREE.Material, y0 = 0) => {
      const mesh = new THREE.Mesh(sh.kind === 'circle' ? cyl : box, m);
      if (sh.kind === 'circle') mesh.scale.set(sh.r, height, sh.r);
      else {
        mesh.scale.set(sh.hw * 2, height, sh.hh * 2);
        mesh.rotation.y = -sh.a;
      }
      mesh.position.set(sh.x, y0 + height / 2, sh.y);
      mesh.castShadow = mesh.receiveShadow = true;
      s.add(mesh);
      return mesh;
    };
    const link = this.chainLink();
    for (const prop of sim.map.props) {
      const rnd = seeded(prop.seed * 7919);
      if (prop.type === 'watertower') {
        const mats = [this.mat('#6b6f74', { metalness: 0.6, roughness: 0.5, transparent: true }), this.mat('#8a8f94', { metalness: 0.5, roughness: 0.5, transparent: true })];
        for (const sh of prop.shapes) add(sh, 5.2, mats[0]!);
        const tank = new THREE.Mesh(cyl, mats[1]!);
        tank.scale.set(2.4, 2.4, 2.4);
        tank.position.set(prop.x, 6.4, prop.y);
        tank.castShadow = true;
        s.add(tank);
        this.tower = { materials: mats, x: prop.x, y: prop.y };
        continue;
      }
      if (prop.type === 'flag') {
        for (const sh of prop.shapes) add(sh, 6, fam.steel);
        const geo = this.own(new THREE.PlaneGeometry(1.8, 1.1, 8, 4));
        geo.translate(0.9, 0, 0);
        const cloth = new THREE.Mesh(geo, this.mat('#7a1f1f', { side: THREE.DoubleSide }));
        cloth.position.set(prop.x, 5.4, prop.y);
        cloth.rotation.y = -prop.angle;
        s.add(cloth);
        this.flag = { geo, base: Float32Array.from(geo.attributes.position!.array as ArrayLike<number>) };
        continue;
      }
      if (prop.type === 'fence') {
        for (const sh of prop.shapes) add(sh, 2.2, link);
        continue;
      }
      const m = familyOf(prop.type);
      const height = prop.type === 'eggs' ? 0.6 : prop.type === 'sandbags' ? 0.9 : 1 + (prop.seed % 7) * 0.35;
      prop.shapes.forEach((sh, i) => {
        const mesh = add(sh, height * (i === 0 ? 1 : 0.45 + rnd() * 0.3), m);
        if (prop.type === 'eggs') mesh.scale.y = 0.4 + rnd() * 0.5;
      });
    }
    for (const f of sim.map.fences) add(f, 2.2, link);
    for (const gate of sim.map.gates) {
      const m = gate.model === 'sandbags' ? fam.matte : gate.model === 'fence' ? link : gate.model === 'rubble' ? fam.concrete : fam.wood;
      const group = new THREE.Group();
      const b = gate.box;
      if (gate.model === 'rubble') {
        const rnd = seeded(gate.id * 131 + 7);
        for (let i = 0; i < 7; i++) {
          const chunk = new THREE.Mesh(box, m);
          chunk.scale.set(0.6 + rnd() * 0.9, 0.4 + rnd() * 0.9, 0.5 + rnd() * 0.8);
          chunk.position.set((rnd() - 0.5) * b.hw * 2, chunk.scale.y / 2, (rnd() - 0.5) * b.hh * 2);
          chunk.rotation.y = rnd() * 3;
          chunk.castShadow = true;
          group.add(chunk);
        }
      } else {
        const layers = gate.model === 'sandbags' ? 3 : gate.model === 'planks' ? 4 : 1;
        for (let i = 0; i < layers; i++) {
          const part = new THREE.Mesh(box, m);
          const h = gate.model === 'fence' ? 2.2 : 0.4;
          part.scale.set(b.hw * 2, h, b.hh * 2);
          part.position.y = gate.model === 'fence' ? 1.1 : 0.2 + i * (gate.model === 'planks' ? 0.5 : 0.38);
          part.castShadow = true;
          group.add(part);
        }
      }
      group.position.set(b.x, 0, b.y);
      group.rotation.y = -b.a;
      s.add(group);
      this.gates.set(gate.id, group);
    }
  }

  /** Chain-link: a diamond grid cut out of a transparent metal material. */
  private chainLink(): THREE.MeshStandardMaterial {
    const c = makeCanvas(64, 64);
    const g = c.getContext('2d')!;
    g.strokeStyle = '#ffffff';
    g.lineWidth = 3;
    g.beginPath();
    g.moveTo(0, 0); g.lineTo(64, 64); g.moveTo(64, 0); g.lineTo(0, 64);
    g.stroke();
    const t = this.texture(c);
    t.wrapS = t.wrapT = THREE.RepeatWrapping;
    t.repeat.set(4, 3);
    return this.mat('#9aa2aa', { alphaMap: t, transparent: true, alphaTest: 0.3, metalness: 0.6, roughness: 0.5, side: THREE.DoubleSide });
  }

  /** The map's edge: a ring of fence panels, trees beyond it, grass inside, and the mist and motes. */
  private buildEdge(sim: ArcadeSim): void {
    const s = this.scene;
    const link = this.chainLink();
    const panels = Math.round((2 * Math.PI * EDGE_RADIUS) / 3);
    const panel = new THREE.InstancedMesh(this.own(new THREE.BoxGeometry(3, 2.2, 0.05)), link, panels);
    for (let i = 0; i < panels; i++) {
      const a = (i / panels) * Math.PI * 2;
      this.q.setFromAxisAngle(this.up, -a + Math.PI / 2);
      this.matrix.compose(this.pos.set(Math.cos(a) * EDGE_RADIUS, 1.1, Math.sin(a) * EDGE_RADIUS), this.q, this.scl.set(1, 1, 1));
      panel.setMatrixAt(i, this.matrix);
    }
    s.add(panel);
    this.own(panel);

    const rnd = seeded(0x7ee5);
    const trunks = new THREE.InstancedMesh(this.own(new THREE.CylinderGeometry(0.18, 0.3, 1, 6)), this.mat('#2e241b'), TREES);
    const crowns = new THREE.InstancedMesh(this.own(new THREE.ConeGeometry(1, 1, 7)), this.mat('#17261a'), TREES);
    for (let i = 0; i < TREES; i++) {
      const a = rnd() * Math.PI * 2, d = sim.map.radius + 2.5 + rnd() * 15;
      const x = Math.cos(a) * d, y = Math.sin(a) * d, h = 5 + rnd() * 7;
      this.q.identity();
      this.matrix.compose(this.pos.set(x, h * 0.2, y), this.q, this.scl.set(1, h * 0.4, 1));
      trunks.setMatrixAt(i, this.matrix);
      this.matrix.compose(this.pos.set(x, h * 0.62, y), this.q, this.scl.set(1.6 + rnd() * 1.4, h * 0.8, 1.6 + rnd() * 1.4));
      crowns.setMatrixAt(i, this.matrix);
    }
    trunks.castShadow = crowns.castShadow = true;
    s.add(trunks, crowns);
    this.own(trunks);
    this.own(crowns);

    // Grass: built once for the highest tier, shown up to the current tier's count, swaying in a shader.
    const blade = this.own(new THREE.ConeGeometry(0.05, 0.45, 3, 1, true));
    blade.translate(0, 0.22, 0);
    const grassMat = this.mat('#2f4a26', { side: THREE.DoubleSide });
    const time = this.grassTime;
    grassMat.onBeforeCompile = (shader) => {
      shader.uniforms.uWind = time;
      shader.vertexShader = 'uniform float uWind;\n' + shader.vertexShader.replace('#include <begin_vertex>', `#include <begin_vertex>
        #ifdef USE_INSTANCING
        float ph = instanceMatrix[3].x * 0.7 + instanceMatrix[3].z * 0.5;
        transformed.x += sin(uWind * 1.7 + ph) * 0.12 * position.y / 0.45;
        #endif`);
    };
    const max = QUALITY_3D.high.grass;
    const grass = new THREE.InstancedMesh(blade, grassMat, max);
    const blocked = (x: number, y: number): boolean => {
      for (const p of sim.map.pad) if (Math.abs(x - p.x) < 3 && Math.abs(y - p.y) < 3) return true;
      for (const st of sim.map.stations) if (Math.hypot(x - st.x, y - st.y) < 2) return true;
      for (const prop of sim.map.props) for (const sh of prop.shapes) {
        const reach = sh.kind === 'circle' ? sh.r + 0.5 : Math.max(sh.hw, sh.hh) + 0.5;
        if (Math.hypot(x - sh.x, y - sh.y) < reach) return true;
      }
      return false;
    };
    const grnd = seeded(0x6a55);
    let n = 0;
    for (let tries = 0; n < max && tries < max * 4; tries++) {
      const a = grnd() * Math.PI * 2, d = Math.sqrt(grnd()) * (sim.map.radius - 1);
      const x = Math.cos(a) * d, y = Math.sin(a) * d;
      if (blocked(x, y)) continue;
      this.q.setFromAxisAngle(this.up, grnd() * 6.28);
      this.matrix.compose(this.pos.set(x, 0, y), this.q, this.scl.setScalar(0.6 + grnd() * 0.9));
      grass.setMatrixAt(n++, this.matrix);
    }
    grass.count = 0;
    grass.frustumCulled = false;
    this.grass = grass;
    this.grassBuilt = n;
    this.own(grass);
    s.add(grass);

    // Mist and motes go with the post chain.
    this.mistTex = this.texture(noiseCanvas(256, 11), false);
    this.mistTex.wrapS = this.mistTex.wrapT = THREE.RepeatWrapping;
    this.mistTex.repeat.set(3, 3);
    this.mist = new THREE.Mesh(this.own(new THREE.PlaneGeometry(140, 140)), this.basic('#8fa0c0', { alphaMap: this.mistTex, transparent: true, opacity: 0.12, depthWrite: false }));
    this.mist.rotation.x = -Math.PI / 2;
    this.mist.position.y = 0.45;
    this.mist.visible = false;
    s.add(this.mist);
    const moteCount = 220;
    const mp = new Float32Array(moteCount * 3);
    const mr = seeded(0x3073);
    for (let i = 0; i < moteCount; i++) {
      mp[i * 3] = (mr() - 0.5) * 60; mp[i * 3 + 1] = 0.3 + mr() * 5; mp[i * 3 + 2] = (mr() - 0.5) * 60;
    }
    const mg = this.own(new THREE.BufferGeometry());
    mg.setAttribute('position', new THREE.BufferAttribute(mp, 3));
    this.motes = new THREE.Points(mg, this.own(new THREE.PointsMaterial({ color: '#ffd9a0', size: 0.06, transparent: true, opacity: 0.5, blending: THREE.AdditiveBlending, depthWrite: false })));
    this.motes.visible = false;
    s.add(this.motes);
  }

  /** Fire pits at fire lights without a barrel, and lamp posts with beams at the white lights. */
  private buildFires(sim: ArcadeSim): void {
    const s = this.scene;
    const flameTex = this.texture(flameCanvas());
    const stone = this.mat('#4a4640');
    const ring = this.own(new THREE.TorusGeometry(0.55, 0.16, 6, 12));
    for (const l of sim.map.lights) {
      if (isFireColour(l.colour)) {
        const barrel = sim.map.props.some((p) => p.type === 'barrel' && Math.hypot(p.x - l.x, p.y - l.y) < 1.5);
        if (!barrel) {
          const pit = new THREE.Mesh(ring, stone);
          pit.rotation.x = -Math.PI / 2;
          pit.position.set(l.x, 0.12, l.y);
          s.add(pit);
        }
        for (let k = 0; k < 2; k++) {
          const sprite = new THREE.Sprite(this.own(new THREE.SpriteMaterial({ map: flameTex, blending: THREE.AdditiveBlending, depthWrite: false, transparent: true })));
          sprite.position.set(l.x, barrel ? 1.3 : 0.55, l.y);
          sprite.userData.phase = l.x + k * 1.7;
          sprite.userData.base = barrel ? 1.3 : 0.55;
          this.flames.push(sprite);
          s.add(sprite);
        }
      } else if (!isGreenColour(l.colour)) {
        const post = new THREE.Mesh(this.own(new THREE.CylinderGeometry(0.08, 0.1, 5, 8)), this.mat('#2d3136', { metalness: 0.7 }));
        post.position.set(l.x, 2.5, l.y);
        post.castShadow = true;
        const head = new THREE.Mesh(this.own(new THREE.BoxGeometry(0.6, 0.15, 0.35)), this.basic(l.colour));
        head.position.set(l.x, 5, l.y);
        const beam = new THREE.Mesh(this.own(new THREE.ConeGeometry(1.6, 4.9, 16, 1, true)), this.basic(l.colour, { transparent: true, opacity: 0.06, depthWrite: false, blending: THREE.AdditiveBlending }));
        beam.position.set(l.x, 2.5, l.y);
        s.add(post, head, beam);
      }
    }
  }

  /** Stations: perk machines with their name panels, crates with the "?" glyph, chalk walls, bench, Armoury, ammo. */
  private buildStations(sim: ArcadeSim): void {
    const s = this.scene;
    const box = this.own(new THREE.BoxGeometry(1, 1, 1));
    for (const st of sim.map.stations) {
      const g = new THREE.Group();
      const b = st.box;
      g.position.set(b.x, 0, b.y);
      g.rotation.y = -b.a;
      const part = (m: THREE.Material, w: number, h: number, d: number, y: number, z = 0) => {
        const mesh = new THREE.Mesh(box, m);
        mesh.scale.set(w, h, d);
        mesh.position.set(0, y, z);
        mesh.castShadow = true;
        g.add(mesh);
        return mesh;
      };
      if (st.kind === 'perk') {
        const c = perk(st.content)?.colour ?? [200, 80, 220];
        const hex = `rgb(${c[0]},${c[1]},${c[2]})`;
        part(this.mat(hex, { emissive: hex, emissiveIntensity: 0.25 }), b.hw * 2, 2, b.hh * 2, 1);
        const panel = new THREE.Mesh(this.own(new THREE.PlaneGeometry(b.hw * 1.8, 0.5)), this.basic('#ffffff', { map: this.texture(labelCanvas(this.labels.station('perk', st.content).toUpperCase(), hex)) }));
        panel.position.set(0, 1.6, -b.hh - 0.01);
        panel.rotation.y = Math.PI;
        g.add(panel);
      } else if (st.kind === 'crate') {
        part(this.mat('#5a4228'), b.hw * 2, 0.9, b.hh * 2, 0.45);
        const glyph = this.basic('#f2c14e', { map: this.texture(glyphCanvas('?')), transparent: true, blending: THREE.AdditiveBlending, depthWrite: false });
        const top = new THREE.Mesh(this.own(new THREE.PlaneGeometry(0.8, 0.8)), glyph);
        top.rotation.x = -Math.PI / 2;
        top.position.y = 0.92;
        g.add(top);
        this.crates.push({ station: st, glyph, group: g });
      } else if (st.kind === 'wall') {
        const panel = new THREE.Mesh(this.own(new THREE.PlaneGeometry(b.hw * 2, 1.1)), this.mat('#ffffff', { map: this.texture(chalkCanvas(weapon(st.content).cls)), transparent: true, side: THREE.DoubleSide }));
        panel.position.set(0, 1.3, 0);
        part(this.mat('#3c3a36'), b.hw * 2, 2.2, b.hh * 1.2, 1.1, b.hh * 0.4);
        panel.position.z = -b.hh * 0.25;
        panel.rotation.y = Math.PI;
        g.add(panel);
      } else if (st.kind === 'bench') {
        part(this.mat('#39424c', { metalness: 0.6 }), b.hw * 2, 0.95, b.hh * 2, 0.47);
        part(this.mat('#4fb3ff', { emissive: '#4fb3ff', emissiveIntensity: 0.8 }), b.hw * 1.6, 0.06, b.hh * 1.4, 0.98);
      } else if (st.kind === 'armory') {
        part(this.mat('#5b6470', { metalness: 0.5 }), b.hw * 2, 2, b.hh * 2, 1);
        part(this.mat('#7a8a9a', { emissive: '#7a8a9a', emissiveIntensity: 0.2 }), b.hw * 1.2, 0.5, 0.02, 1.5, -b.hh);
      } else {
        part(this.mat('#4d5a2e'), b.hw * 2, 0.7, b.hh * 2, 0.35);
        part(this.mat('#b0a040', { emissive: '#b0a040', emissiveIntensity: 0.3 }), b.hw * 1.6, 0.05, b.hh * 1.6, 0.72);
      }
      s.add(g);
    }
    this.crateBeam = new THREE.Mesh(this.own(new THREE.CylinderGeometry(0.5, 0.9, 14, 16, 1, true)), this.basic('#f2c14e', { transparent: true, opacity: 0.07, depthWrite: false, blending: THREE.AdditiveBlending }));
    this.crateBeam.visible = false;
    s.add(this.crateBeam);
  }

  /** Player rigs: torso, head, legs, arms and a gun per weapon class, plus a muzzle flash sprite. */
  private buildPlayers(): void {
    const body = this.own(new THREE.CapsuleGeometry(0.28, 0.55, 4, 10));
    const headGeo = this.own(new THREE.SphereGeometry(0.22, 12, 10));
    const limb = this.own(new THREE.CapsuleGeometry(0.09, 0.5, 3, 6));
    limb.translate(0, -0.3, 0);
    const box = this.own(new THREE.BoxGeometry(1, 1, 1));
    const gunMat = this.mat('#22262b', { metalness: 0.7, roughness: 0.4 });
    const flashTex = this.texture(flameCanvas());
    const classes: [WeaponClass, number, number][] = [
      ['pistol', 0.32, 0.1], ['smg', 0.55, 0.12], ['rifle', 0.8, 0.11], ['lmg', 0.9, 0.16], ['shotgun', 0.8, 0.14],
      ['marksman', 0.95, 0.1], ['sniper', 1.1, 0.09], ['wonder', 0.7, 0.2], ['melee', 0.6, 0.05],
    ];
    for (let i = 0; i < BUDGETS.players; i++) {
      const group = new THREE.Group();
      const skin = this.mat(PLAYER_COLOURS[i]!);
      const dark = this.mat(PLAYER_SECONDS[i]!);
      const torso = new THREE.Mesh(body, skin);
      torso.position.y = 1.05;
      const head = new THREE.Mesh(headGeo, dark);
      head.position.y = 1.62;
      const legs = [-0.14, 0.14].map((x) => {
        const m = new THREE.Mesh(limb, dark);
        m.position.set(x, 0.72, 0);
        return m;
      });
      const arms = [-0.36, 0.36].map((x) => {
        const m = new THREE.Mesh(limb, skin);
        m.position.set(x, 1.32, 0);
        m.rotation.x = -Math.PI / 2.3;
        return m;
      });
      const gun = new THREE.Group();
      gun.position.set(0.18, 1.15, -0.35);
      const guns = new Map<WeaponClass, THREE.Object3D>();
      for (const [cls, len, thick] of classes) {
        const model = new THREE.Group();
        const barrel = new THREE.Mesh(box, gunMat);
        barrel.scale.set(thick, thick * 1.2, len);
        barrel.position.z = -len / 2;
        model.add(barrel);
        if (cls !== 'melee' && cls !== 'pistol') {
          const stock = new THREE.Mesh(box, gunMat);
          stock.scale.set(thick * 0.8, thick * 2, 0.14);
          stock.position.set(0, -thick, -len * 0.3);
          model.add(stock);
        }
        model.visible = false;
        guns.set(cls, model);
        gun.add(model);
      }
      const flash = new THREE.Sprite(this.own(new THREE.SpriteMaterial({ map: flashTex, color: '#ffd27a', blending: THREE.AdditiveBlending, depthWrite: false, transparent: true })));
      flash.scale.setScalar(0.7);
      flash.visible = false;
      group.add(flash);
      for (const m of [torso, head, ...legs, ...arms]) m.castShadow = true;
      group.add(torso, head, ...legs, ...arms, gun);
      group.visible = false;
      this.rigs.push({ group, legs, arms, gun, guns, flash });
      this.scene.add(group);
    }
  }

  private instanced(geo: THREE.BufferGeometry, m: THREE.Material, n: number, shadow = true): THREE.InstancedMesh {
    const mesh = new THREE.InstancedMesh(this.own(geo), m, n);
    mesh.count = 0;
    mesh.castShadow = shadow;
    mesh.frustumCulled = false;
    this.own(mesh);
    this.scene.add(mesh);
    return mesh;
  }

  /** Zombies, hounds and their parts as instanced meshes within the fixed budgets. */
  private buildZombies(): void {
    const flesh = this.mat('#ffffff');
    this.torsos = this.instanced(new THREE.BoxGeometry(0.62, 0.8, 0.4), flesh, BUDGETS.zombies);
    this.bloaters = this.instanced(new THREE.SphereGeometry(0.5, 12, 8), flesh, BUDGETS.bloaters);
    this.heads = this.instanced(new THREE.SphereGeometry(0.21, 10, 8), this.mat('#8a8f6c'), BUDGETS.heads);
    const limb = new THREE.BoxGeometry(0.16, 0.7, 0.16);
    limb.translate(0, -0.35, 0);
    this.legs = this.instanced(limb, flesh, BUDGETS.legs);
    this.arms = this.instanced(limb.clone(), this.mat('#7d8466'), BUDGETS.arms);
    this.eyes = this.instanced(new THREE.SphereGeometry(0.045, 6, 4), this.basic('#ffffff'), BUDGETS.eyes, false);
    this.hounds = this.instanced(new THREE.BoxGeometry(0.4, 0.36, 1), flesh, BUDGETS.hounds);
    const houndLeg = new THREE.BoxGeometry(0.09, 0.45, 0.09);
    houndLeg.translate(0, -0.22, 0);
    this.houndLegs = this.instanced(houndLeg, flesh, BUDGETS.houndLegs);
    this.markers = this.instanced(new THREE.ConeGeometry(0.22, 0.45, 4), this.basic('#ff3b30'), BUDGETS.markers, false);
  }

  /** Pickups, tracers, rings, gas clouds, devices, the landing zone and the three particle layers. */
  private buildEffects(): void {
    const s = this.scene;
    this.pickups = this.instanced(new THREE.OctahedronGeometry(0.35), this.mat('#ffffff', { emissive: '#333333' }), BUDGETS.pickups);
    const quad = new THREE.PlaneGeometry(1, 1);
    quad.rotateX(-Math.PI / 2);
    this.tracerMesh = this.instanced(quad, this.basic('#ffffff', { transparent: true, blending: THREE.AdditiveBlending, depthWrite: false }), BUDGETS.tracers, false);
    const ringGeo = this.own(new THREE.RingGeometry(0.9, 1, 48));
    ringGeo.rotateX(-Math.PI / 2);
    for (let i = 0; i < BUDGETS.rings; i++) {
      const mat = this.basic('#ffffff', { transparent: true, blending: THREE.AdditiveBlending, depthWrite: false, side: THREE.DoubleSide });
      const mesh = new THREE.Mesh(ringGeo, mat);
      mesh.visible = false;
      s.add(mesh);
      this.rings.push({ mesh, mat, age: 0, life: 0, radius: 1 });
    }
    const cloud = this.own(new THREE.SphereGeometry(1, 16, 8));
    const gasMat = this.basic('#6ea028', { transparent: true, opacity: 0.2, depthWrite: false });
    for (let i = 0; i < BUDGETS.gas; i++) {
      const m = new THREE.Mesh(cloud, gasMat);
      m.visible = false;
      s.add(m);
      this.gas.push(m);
    }
    const dev = this.own(new THREE.CylinderGeometry(0.22, 0.26, 0.3, 10));
    const shock = this.basic('#4fb3ff', { transparent: true, opacity: 0.85 });
    const decoy = this.basic('#ff5fa2', { transparent: true, opacity: 0.85 });
    for (let i = 0; i < BUDGETS.devices; i++) {
      const m = new THREE.Mesh(dev, shock);
      m.userData.decoy = decoy;
      m.userData.shock = shock;
      m.visible = false;
      s.add(m);
      this.devices.push(m);
    }
    this.zone = new THREE.Mesh(this.own(new THREE.RingGeometry(7.6, 8, 64)), this.basic('#ffaa28', { transparent: true, opacity: 0.8, side: THREE.DoubleSide }));
    this.zone.rotation.x = -Math.PI / 2;
    this.zone.position.y = 0.05;
    this.zone.visible = false;
    s.add(this.zone);
    const max = QUALITY_3D.high.particles;
    this.layers = {
      normal: new PointLayer(max, 0.12, false, 0.95, 0),
      glow: new PointLayer(Math.round(max / 2), 0.14, true, 1, 0),
      smoke: new PointLayer(Math.round(max / 4), 0.9, false, 0.35, 0.6),
    };
    for (const l of Object.values(this.layers)) {
      this.own(l.geo);
      this.own(l.mat);
      s.add(l.points);
    }
  }

  reset(sim: ArcadeSim): void {
    this.sim = sim;
    this.targetSet = false;
    this.trauma = 0;
    this.screen.reset();
  }

  resize(width: number, height: number, dpr: number): void {
    this.w = Math.max(1, width);
    this.h = Math.max(1, height);
    this.dpr = dpr || 1;
    this.camera.aspect = this.w / this.h;
    this.camera.updateProjectionMatrix();
    if (this.overlayCanvas) {
      const px = overlayPixels(this.w, this.h, this.dpr);
      this.overlayCanvas.width = px.width;
      this.overlayCanvas.height = px.height;
      this.overlayRatio = px.ratio;
    }
    if (!this.renderer || this.lost) return;
    const ratio = Math.min(this.dpr, QUALITY_3D[this.quality].dpr);
    this.renderer.setPixelRatio(ratio);
    this.renderer.setSize(this.w, this.h, false);
    this.post?.setSize(this.w, this.h, ratio);
  }

  setSettings(s: { quality: ViewQuality; shake: number; damageNumbers: boolean }): void {
    const changed = s.quality !== this.quality;
    this.quality = s.quality;
    this.shake = s.shake;
    this.damageNumbers = s.damageNumbers;
    this.screen.setSettings({ damageNumbers: s.damageNumbers });
    const q = QUALITY_3D[s.quality];
    const r = this.renderer;
    if (!r || this.lost) return;
    const shadows = q.shadow > 0;
    r.shadowMap.enabled = shadows;
    for (const light of [this.moon, this.flashlight]) {
      if (!light) continue;
      light.castShadow = shadows;
      if (shadows && light.shadow.mapSize.x !== q.shadow) {
        light.shadow.mapSize.set(q.shadow, q.shadow);
        light.shadow.map?.dispose();
        light.shadow.map = null;
      }
    }
    const wantPost = passesFor(s.quality).length > 0;
    if (wantPost && !this.post) this.post = new PostChain(r, this.scene, this.camera, q.samples);
    else if (!wantPost && this.post) {
      this.post.dispose();
      this.post = null;
    }
    if (this.mist) this.mist.visible = wantPost;
    if (this.motes) this.motes.visible = wantPost;
    if (this.grass) this.grass.count = Math.min(q.grass, this.grassBuilt);
    this.fireLights.forEach((l, i) => { l.visible = i < q.fireLights; });
    if (this.layers) {
      this.layers.normal.setLimit(q.particles);
      this.layers.glow.setLimit(Math.round(q.particles / 2));
      this.layers.smoke.setLimit(Math.round(q.particles / 4));
    }
    if (changed && this.sim && this.groundAt !== s.quality) this.paintGround(this.sim);
    this.resize(this.w, this.h, this.dpr || (typeof devicePixelRatio === 'number' ? devicePixelRatio : 1));
  }

  private addTrauma(n: number): void {
    this.trauma = Math.min(1, this.trauma + n);
  }

  private ring(x: number, y: number, radius: number, colour: string, life = 0.6): void {
    const r = this.rings[this.ringAt]!;
    this.ringAt = (this.ringAt + 1) % this.rings.length;
    r.mesh.position.set(x, 0.08, y);
    r.mat.color.set(colour);
    r.age = 0;
    r.life = life;
    r.radius = radius;
    r.mesh.visible = true;
  }

  event(e: SimEvent, sim: ArcadeSim): void {
    this.screen.event(e, sim);
    const L = this.layers;
    if (!L) return;
    const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
    const c = this.colour;
    const viewer = sim.viewer;
    switch (e.k) {
      case 'shot': {
        const cls = weapon(String(e.weapon ?? '')).cls;
        if (e.p === viewer) {
          this.muzzleLeft = 0.06;
          this.addTrauma(cls === 'shotgun' || cls === 'sniper' ? 0.12 : 0.03);
        }
        const rig = typeof e.p === 'number' ? this.rigs[e.p] : undefined;
        if (rig) rig.flash.userData.until = this.clock + 0.05;
        if (!e.godly && this.quality !== 'low') L.normal.burst(1, n(e.x), n(e.y), 1.1, 2, 0.6, c.set('#c9a14a'), n(e.a) + Math.PI / 2, 0.6, 2);
        break;
      }
      case 'tracer': {
        const t = this.tracers.next();
        const look = tracerLook(e, n(e.tier));
        t.x1 = n(e.x1); t.y1 = n(e.y1); t.x2 = n(e.x2); t.y2 = n(e.y2); t.age = 0;
        t.colour.set(look.colour);
        t.width = look.width;
        t.life = look.life;
        if (!e.godly) L.glow.burst(3, t.x2, t.y2, 1.1, 3, 0.2, c.set('#ffd27a'));
        break;
      }
      case 'hit':
        if (e.godly) L.glow.burst(6, n(e.x), n(e.y), 1.2, 4, 0.4, c.set('#d6a6ff'));
        else if (e.armour) L.glow.burst(5, n(e.x), n(e.y), 1.2, 4, 0.25, c.set('#a9b9cc'));
        else L.normal.burst(e.head ? 10 : 5, n(e.x), n(e.y), e.head ? 1.6 : 1.1, 3, 0.5, c.set('#8a0f0f'), n(e.a), 1.6);
        break;
      case 'kill':
        if (e.godly) L.glow.burst(26, n(e.x), n(e.y), 1, 6, 0.8, c.set('#d6a6ff'));
        else if (e.nuke) L.smoke.burst(6, n(e.x), n(e.y), 0.6, 1, 1.2, c.set('#555555'));
        else {
          L.normal.burst(e.head ? 24 : 14, n(e.x), n(e.y), e.head ? 1.6 : 1, 4, 0.7, c.set('#7a0c0c'), n(e.a), 2);
          this.splat(n(e.x), n(e.y), e.big || e.head ? 1.3 : 0.8, 'rgba(90,6,6,0.75)');
        }
        if (e.special === 'bloater') L.smoke.burst(10, n(e.x), n(e.y), 0.5, 1.5, 2, c.set('#6a8a2a'));
        if (e.big) this.addTrauma(0.25);
        break;
      case 'hurt':
        if (e.p === viewer) {
          this.addTrauma(0.35);
          this.levels.hurt = 1;
        }
        break;
      case 'downed': if (e.p === viewer) this.addTrauma(0.6); break;
      case 'nuke': this.trauma = 1; this.levels.flash = 1; break;
      case 'godly': this.addTrauma(0.4); break;
      case 'gate':
        this.addTrauma(0.35);
        L.normal.burst(20, n(e.x), n(e.y), 0.5, 4, 0.9, c.set('#6b5a40'));
        this.hideOpenGates(sim);
        break;
      case 'boss': this.addTrauma(0.5); break;
      case 'bossDown': this.addTrauma(0.9); break;
      case 'spawn':
        L.normal.burst(e.kind === 'boss' ? 30 : 6, n(e.x), n(e.y), 0.2, 2, 0.6, c.set('#4a3a28'));
        if (e.kind === 'boss') {
          this.ring(n(e.x), n(e.y), 9, '#ff3b30', 1);
          this.addTrauma(0.7);
        } else if (e.kind === 'dog' || e.kind === 'hound') {
          this.ring(n(e.x), n(e.y), 2, '#e8e0d0', 0.5);
          L.glow.burst(8, n(e.x), n(e.y), 0.4, 1.5, 0.8, c.set('#ff7a24'));
        }
        break;
      case 'shock':
        this.ring(n(e.x), n(e.y), 6, '#4fb3ff');
        L.glow.burst(16, n(e.x), n(e.y), 0.5, 6, 0.4, c.set('#9fd8ff'));
        this.addTrauma(0.3);
        break;
      case 'decoyBurst':
        this.ring(n(e.x), n(e.y), 5, '#ff5fa2');
        L.glow.burst(12, n(e.x), n(e.y), 0.5, 5, 0.4, c.set('#ff9fd0'));
        this.addTrauma(0.3);
        break;
      case 'scream': this.ring(n(e.x), n(e.y), 20, '#b06aff', 1); this.addTrauma(0.3); break;
      case 'pickup': this.ring(n(e.x), n(e.y), 1.2, '#3fef7a', 0.4); break;
      case 'toxic': L.smoke.burst(8, n(e.x), n(e.y), 0.4, 1, 2, c.set('#6ea028')); break;
      case 'overclocked': {
        const b = sim.map.bench;
        L.glow.burst(16, b.x, b.y, 1, 4, 0.5, c.set('#9fd8ff'));
        break;
      }
      case 'revived':
        if (e.self === true) this.ring(n(e.x) || sim.players[n(e.p)]?.x || 0, n(e.y) || sim.players[n(e.p)]?.y || 0, 6, '#4fb3ff');
        break;
      default: break;
    }
  }

  /** An opened gate's model goes at once. */
  private hideOpenGates(sim: ArcadeSim): void {
    for (const [id, m] of this.gates) m.visible = !sim.gatesOpen.has(id);
  }

  screenToWorld(x: number, y: number): { x: number; y: number } {
    this.raycaster.setFromCamera(this.ndc.set((x / this.w) * 2 - 1, -(y / this.h) * 2 + 1), this.camera);
    const hit = this.raycaster.ray.intersectPlane(this.groundPlane, this.scratch);
    return hit ? { x: hit.x, y: hit.z } : { x: this.tx, y: this.ty };
  }

  worldToScreen(x: number, y: number): { x: number; y: number } {
    const s = this.project(x, y, 0);
    return { x: s.x, y: s.y };
  }

  /** Canvas pixels of the world point (x, y) at `up` metres above the ground. */
  project(x: number, y: number, up: number): { x: number; y: number; visible: boolean } {
    return ndcToScreen(this.scratch.set(x, up, y).project(this.camera), this.w, this.h);
  }

  /** Aims the camera at a target (with a shake offset). */
  aimCamera(tx: number, ty: number, sx = 0, sy = 0): void {
    const cam = cameraPlace(tx + sx, ty + sy);
    this.camera.position.set(cam.x, cam.y, cam.z);
    this.camera.lookAt(tx + sx, 0, ty + sy);
    this.camera.updateMatrixWorld();
  }

  frame(sim: ArcadeSim, f: FrameInfo): void {
    const r = this.renderer;
    if (!r || this.lost) return;
    const dt = Math.min(0.25, Math.max(0, f.dt));
    this.clock += dt;
    const a = f.alpha;
    const lerp = (p: number, c: number) => p + (c - p) * a;
    const me = sim.players[sim.viewer]!;
    const vx = lerp(me.px, me.x), vy = lerp(me.py, me.y);

    // Target: the viewer plus 0.18 of the way to the aimed point, capped at 3 m, followed smoothly.
    let ax: number, ay: number;
    if (f.padAim) {
      ax = vx + Math.cos(me.aim) * 8;
      ay = vy + Math.sin(me.aim) * 8;
    } else {
      const w = this.screenToWorld(f.cursorX, f.cursorY);
      ax = w.x;
      ay = w.y;
    }
    let ox = (ax - vx) * 0.18, oy = (ay - vy) * 0.18;
    const len = Math.hypot(ox, oy);
    if (len > 3) {
      ox *= 3 / len;
      oy *= 3 / len;
    }
    if (!this.targetSet) {
      this.tx = vx + ox;
      this.ty = vy + oy;
      this.targetSet = true;
    } else {
      const k = 1 - Math.exp(-dt * 6);
      this.tx += (vx + ox - this.tx) * k;
      this.ty += (vy + oy - this.ty) * k;
    }
    this.trauma = Math.max(0, this.trauma - 1.7 * dt);
    const amp = this.trauma * this.trauma * 0.5 * this.shake;
    this.aimCamera(this.tx, this.ty, (Math.random() * 2 - 1) * amp, (Math.random() * 2 - 1) * amp);
    stepGrade(this.levels, dt, me, sim.maxHp, this.trauma);

    if (this.fog) this.fog.density = sim.mutators.includes('fog') ? FOG_THICK : FOG_DENSITY;
    this.hideOpenGates(sim);
    this.placeLights(sim, me, vx, vy, dt);
    this.placeWorld(sim, vx, vy, dt);
    this.placePlayers(sim, lerp);
    this.placeZombies(sim, a);
    this.placePickups(sim);
    this.placeEffects(sim, dt);

    if (this.post) this.post.render(dt, this.levels, this.clock, mutatorTint(sim.mutators));
    else r.render(this.scene, this.camera);
    this.drawOverlay(sim, f, dt);
  }

  private drawOverlay(sim: ArcadeSim, f: FrameInfo, dt: number): void {
    const g = this.overlayCtx;
    if (!g || !this.overlayCanvas) return;
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.clearRect(0, 0, this.overlayCanvas.width, this.overlayCanvas.height);
    g.setTransform(this.overlayRatio, 0, 0, this.overlayRatio, 0, 0);
    const o = this.overlayFrame;
    o.width = this.w;
    o.height = this.h;
    o.dt = dt;
    o.alpha = f.alpha;
    o.cursorX = f.cursorX;
    o.cursorY = f.cursorY;
    o.padAim = f.padAim;
    this.screen.draw(g, sim, o);
  }

  /**
   * The overlay's projection: labels and numbers (drawn above the ground) are lifted to clear the
   * models; a point behind the camera cannot be placed.
   */
  private readonly overlayFrame: OverlayFrame = {
    width: 1, height: 1, dt: 0, alpha: 1, cursorX: 0, cursorY: 0, padAim: false,
    project: (x, y, up = 0) => {
      const s = this.project(x, y, up > 0 ? up + LABEL_LIFT : 0);
      return s.visible ? { x: s.x, y: s.y } : null;
    },
  };

  private placeLights(sim: ArcadeSim, me: ArcadeSim['players'][number], vx: number, vy: number, dt: number): void {
    this.moon?.position.set(this.tx - 20, 40, this.ty + 10);
    this.moon?.target.position.set(this.tx, 0, this.ty);
    this.aura?.position.set(vx, 4, vy);
    const alive = me.state !== 'dead';
    const fx = Math.cos(me.aim), fy = Math.sin(me.aim);
    // The flashlight sits at (0.32, 1.32, 0.1) on the rig: right of the aim, a little ahead.
    const hx = vx - fy * 0.32 + fx * 0.1, hy = vy + fx * 0.32 + fy * 0.1;
    if (this.flashlight) {
      this.flashlight.intensity = alive ? 115 : 0;
      this.flashlight.position.set(hx, 1.32, hy);
      this.flashlight.target.position.set(hx + fx * 10, 0, hy + fy * 10);
    }
    if (this.beam) {
      this.beam.visible = alive;
      this.beam.position.set(hx, 1.32, hy);
      this.beam.lookAt(hx + fx * 10, 0, hy + fy * 10);
    }
    if (this.muzzle) {
      this.muzzleLeft = Math.max(0, this.muzzleLeft - dt);
      this.muzzle.intensity = 30 * (this.muzzleLeft / 0.06);
      this.muzzle.position.set(vx + fx * 0.8, 1.1, vy + fy * 0.8);
    }
    const boss = sim.boss();
    const ex = sim.exfil;
    if (this.accent) {
      if (ex && ex.stage !== 'offer') {
        this.accent.color.set('#ff5a3a');
        this.accent.intensity = 30 * (0.75 + 0.25 * Math.sin(this.clock * 23) * Math.sin(this.clock * 7));
        this.accent.position.set(ex.lz.x, 1.2, ex.lz.y);
      } else if (boss) {
        this.accent.color.set('#ff2a1a');
        this.accent.intensity = 20 * (0.7 + 0.3 * Math.sin(this.clock * 4));
        this.accent.position.set(boss.x, 4, boss.y);
      } else this.accent.intensity = 0;
    }
    const n = QUALITY_3D[this.quality].fireLights;
    const near = sim.map.lights
      .filter((l) => !isGreenColour(l.colour))
      .map((l) => ({ l, d: (l.x - vx) ** 2 + (l.y - vy) ** 2, fire: isFireColour(l.colour) }))
      .sort((p, q) => p.d - q.d);
    this.fireLights.forEach((light, i) => {
      const f = i < n ? near[i] : undefined;
      if (!f) {
        light.intensity = 0;
        return;
      }
      light.color.set(f.fire ? '#ff8a3c' : f.l.colour);
      light.position.set(f.l.x, f.fire ? 1.2 : 4.6, f.l.y);
      light.distance = f.l.r * 1.6;
      light.intensity = f.fire ? 30 * f.l.intensity * (0.85 + 0.15 * Math.sin(this.clock * 9 + f.l.x) * f.l.flicker) : 25 * f.l.intensity;
    });
  }

  /** The parts of the world that move on their own: flames, flag, grass, mist, the water tower, the decals. */
  private placeWorld(sim: ArcadeSim, vx: number, vy: number, dt: number): void {
    for (const s of this.flames) {
      const ph = s.userData.phase as number;
      const k = 0.8 + 0.2 * Math.sin(this.clock * 11 + ph) + 0.1 * Math.sin(this.clock * 23 + ph * 3);
      s.scale.set(0.9 * k, 1.4 * k, 1);
      s.position.y = (s.userData.base as number) + 0.1 * k;
    }
    if (this.flag) {
      const p = this.flag.geo.attributes.position as THREE.BufferAttribute;
      const base = this.flag.base;
      for (let i = 0; i < p.count; i++) {
        const x = base[i * 3]!;
        p.setZ(i, Math.sin(this.clock * 4 + x * 3) * 0.12 * x);
      }
      p.needsUpdate = true;
    }
    this.grassTime.value = this.clock;
    if (this.mist?.visible && this.mistTex) {
      this.mistTex.offset.x += dt * 0.01;
      this.mistTex.offset.y += dt * 0.004;
      this.mist.position.set(this.tx, 0.45, this.ty);
    }
    if (this.motes?.visible) {
      this.motes.position.set(this.tx, Math.sin(this.clock * 0.3) * 0.3, this.ty);
      this.motes.rotation.y = this.clock * 0.02;
    }
    if (this.tower) {
      // The tower stands between the camera and the viewer long before he reaches it: fade it early.
      const near = Math.hypot(vx - this.tower.x, vy - this.tower.y) < 9;
      for (const m of this.tower.materials) m.opacity += ((near ? 0.25 : 1) - m.opacity) * Math.min(1, dt * 6);
    }
    const d = this.decals;
    if (d && d.dirty && this.clock - d.at >= 1 / 3) {
      d.tex.needsUpdate = true;
      d.plane.visible = true;
      d.dirty = false;
      d.at = this.clock;
    }
    // Crates: the active one glows and pulses, with a beam unless it is moving.
    const crate = sim.crate;
    for (const c of this.crates) {
      const active = c.station.index === crate.index;
      c.glyph.color.set(active ? '#f2c14e' : '#4a3a18');
      c.glyph.opacity = active ? 0.75 + 0.25 * Math.sin(this.clock * 4) : 0.5;
      if (active && this.crateBeam) {
        this.crateBeam.visible = crate.state !== 'moving';
        this.crateBeam.position.set(c.station.x, 7, c.station.y);
      }
    }
  }

  private placePlayers(sim: ArcadeSim, lerp: (p: number, c: number) => number): void {
    this.rigs.forEach((rig, i) => {
      const p = sim.players[i];
      rig.group.visible = !!p && p.state !== 'dead';
      if (!p || !rig.group.visible) return;
      rig.group.position.set(lerp(p.px, p.x), 0, lerp(p.py, p.y));
      // The rig faces along -z; the aim angle is measured from world +x towards +y.
      rig.group.rotation.set(p.state === 'downed' ? Math.PI / 2.4 : 0, -p.aim - Math.PI / 2, 0, 'YXZ');
      const stride = p.moving && p.state === 'alive' ? Math.sin(this.clock * (p.sprinting ? 14 : 9)) * 0.6 : 0;
      rig.legs[0]!.rotation.x = stride;
      rig.legs[1]!.rotation.x = -stride;
      const slot = p.slots[p.current];
      const cls = slot ? weapon(slot.id).cls : 'pistol';
      for (const [c, m] of rig.guns) m.visible = c === cls;
      const kick = Math.max(0, 1 - (sim.t - p.firedAt) / 90);
      rig.gun.position.z = -0.35 + kick * 0.08;
      const flashOn = (rig.flash.userData.until as number | undefined ?? 0) > this.clock;
      rig.flash.visible = flashOn;
      if (flashOn) rig.flash.position.set(0.18, 1.18, -1.1);
    });
  }

  private placeZombies(sim: ArcadeSim, a: number): void {
    const torsos = this.torsos!, bloaters = this.bloaters!, heads = this.heads!, legs = this.legs!, arms = this.arms!;
    const eyes = this.eyes!, hounds = this.hounds!, houndLegs = this.houndLegs!, markers = this.markers!;
    let n = 0, nb = 0, h = 0, nl = 0, na = 0, e = 0, nh = 0, nhl = 0, nm = 0;
    const q = this.q, pos = this.pos, scale = this.scl, m = this.matrix, col = this.colour;
    for (const z of sim.zombies) {
      if (!z.live) continue;
      if (z.dead && z.killedBy === 'godly') continue;
      const x = z.px + (z.x - z.px) * a, y = z.py + (z.y - z.py) * a;
      if (Math.abs(x - this.tx) > DRAW_REACH || Math.abs(y - this.ty) > DRAW_REACH) continue;
      const s = zombieScale(z);
      const bloater = z.special === 'bloater';
      // Rising zombies climb out from 1.5 times their size below; corpses tip over, then sink away.
      let lift = 0, tip = 0;
      if (z.dead) {
        const pose = corpsePose(sim.t - z.deadAt);
        tip = pose.tip;
        lift = -pose.gone * 0.6 * s;
      } else if (z.riseUntil > sim.t) {
        lift = -Math.min(1, (z.riseUntil - sim.t) / 1200) * 1.5 * s;
      }
      const lean = !z.dead && z.sp >= 3 ? 0.35 : 0;
      q.setFromAxisAngle(this.up, -z.face - Math.PI / 2);
      if (tip > 0 || lean > 0) q.multiply(this.q2.setFromAxisAngle(this.side, -(tip * Math.PI) / 2 - lean));
      const coat = z.hitFlash > 0 ? '#ffffff' : z.special === 'stalker' ? '#0c0d0e' : z.boss ? '#4a2422' : z.brute ? '#3b3f33'
        : bloater ? '#6a7a3a' : z.special === 'screamer' ? '#5a2f6e' : z.special === 'armored' ? '#1f2a3a'
          : z.dog ? HOUND_COATS[z.variant % 3]! : SHIRTS[z.variant % SHIRTS.length]!;
      col.set(coat);
      if (z.dog) {
        if (nh >= BUDGETS.hounds) continue;
        pos.set(x, 0.62 * s + lift, y);
        m.compose(pos, q, scale.setScalar(s));
        hounds.setMatrixAt(nh, m);
        hounds.setColorAt(nh++, col);
        if (!z.dead) {
          const fx = Math.cos(z.face), fy = Math.sin(z.face);
          const swing = Math.sin(this.clock * 16 + z.id) * 0.7;
          for (let k = 0; k < 4 && nhl < BUDGETS.houndLegs; k++) {
            const along = (k < 2 ? 0.38 : -0.38) * s, across = (k % 2 ? 0.15 : -0.15) * s;
            pos.set(x + fx * along - fy * across, 0.48 * s, y + fy * along + fx * across);
            this.q2.copy(q).multiply(this.q3.setFromAxisAngle(this.side, k % 2 === (k < 2 ? 0 : 1) ? swing : -swing));
            m.compose(pos, this.q2, scale.setScalar(s));
            houndLegs.setMatrixAt(nhl, m);
            houndLegs.setColorAt(nhl++, col);
          }
        }
      } else if (bloater) {
        if (nb >= BUDGETS.bloaters) continue;
        pos.set(x, 1.0 * s + lift, y);
        m.compose(pos, q, scale.set(s * 1.1, s, s));
        bloaters.setMatrixAt(nb, m);
        bloaters.setColorAt(nb++, col);
      } else {
        if (n >= BUDGETS.zombies) continue;
        pos.set(x, (z.dead ? 0.3 : 1.1) * s + lift, y);
        m.compose(pos, q, scale.setScalar(s));
        torsos.setMatrixAt(n, m);
        torsos.setColorAt(n++, col);
      }
      if (!z.dog) {
        const fx = Math.cos(z.face), fy = Math.sin(z.face);
        const headless = z.dead && z.killedBy === 'head' && !z.boss && !z.brute;
        if (!z.dead) {
          const stride = Math.sin(this.clock * (4 + z.sp * 2) + z.id) * 0.5;
          for (const sd of [-1, 1]) {
            if (nl < BUDGETS.legs) {
              pos.set(x - fy * 0.15 * sd * s, 0.7 * s + lift, y + fx * 0.15 * sd * s);
              this.q2.copy(q).multiply(this.q3.setFromAxisAngle(this.side, stride * sd));
              m.compose(pos, this.q2, scale.setScalar(s));
              legs.setMatrixAt(nl, m);
              legs.setColorAt(nl++, col.set(LEG_TONES[(z.variant >> 2) % 7]!));
            }
            if (na < BUDGETS.arms) {
              pos.set(x - fy * 0.38 * sd * s, 1.42 * s + lift, y + fx * 0.38 * sd * s);
              this.q2.copy(q).multiply(this.q3.setFromAxisAngle(this.side, -Math.PI / 2.2 + stride * 0.2 * sd));
              m.compose(pos, this.q2, scale.setScalar(s));
              arms.setMatrixAt(na++, m);
            }
          }
        }
        if (!headless && h < BUDGETS.heads) {
          if (z.dead) pos.set(x - fx * 0.85 * s * tip, (0.3 + 0.55 * (1 - tip)) * s + lift, y - fy * 0.85 * s * tip);
          else pos.set(x + fx * lean * 0.4, 1.72 * s + lift, y + fy * lean * 0.4);
          m.compose(pos, q, scale.setScalar(s));
          heads.setMatrixAt(h++, m);
        }
      }
      if (!z.dead && z.special !== 'stalker' && e + 2 <= BUDGETS.eyes) {
        const fx = Math.cos(z.face), fy = Math.sin(z.face);
        const height = (z.dog ? 0.7 : 1.74) * s + lift, ahead = (z.dog ? 0.5 : 0.19) * s;
        col.set(eyeColour(z));
        if (z.boss) col.multiplyScalar(2.5);
        for (const sd of [-1, 1]) {
          pos.set(x + fx * ahead - fy * 0.08 * sd * s, height, y + fy * ahead + fx * 0.08 * sd * s);
          m.compose(pos, q, scale.setScalar(z.boss ? s * 1.6 : s));
          eyes.setMatrixAt(e, m);
          eyes.setColorAt(e++, col);
        }
      }
      if (!z.dead && z.straggler && nm < BUDGETS.markers) {
        pos.set(x, 2.4 * s + 0.2 * Math.sin(this.clock * 4 + z.id), y);
        this.q2.setFromAxisAngle(this.side, Math.PI);
        m.compose(pos, this.q2, scale.setScalar(1));
        markers.setMatrixAt(nm++, m);
      }
    }
    const counts: [THREE.InstancedMesh, number][] = [[torsos, n], [bloaters, nb], [heads, h], [legs, nl], [arms, na], [eyes, e], [hounds, nh], [houndLegs, nhl], [markers, nm]];
    for (const [mesh, count] of counts) {
      mesh.count = count;
      mesh.instanceMatrix.needsUpdate = true;
      if (mesh.instanceColor) mesh.instanceColor.needsUpdate = true;
    }
  }

  private placePickups(sim: ArcadeSim): void {
    const m = this.pickups!;
    const q = this.q.setFromAxisAngle(this.up, this.clock * 2);
    let n = 0;
    for (const pk of sim.pickups) {
      if (n >= BUDGETS.pickups) break;
      const left = pk.until - sim.t;
      if (left < 6000 && Math.floor(this.clock * 6) % 2 === 0) continue;
      const supply = pk.kind === 'ammo' || pk.kind === 'medkit' || pk.kind === 'cash';
      this.pos.set(pk.x, 0.8 + Math.sin(this.clock * 3 + pk.id) * 0.15, pk.y);
      this.matrix.compose(this.pos, q, this.scl.setScalar(supply ? 0.7 : 1));
      m.setMatrixAt(n, this.matrix);
      m.setColorAt(n, this.colour.set(pk.kind === 'medkit' ? '#ff5f5f' : pk.kind === 'ammo' ? '#ffd84a' : pk.kind === 'cash' ? '#ffd84a' : '#6dff8a'));
      n++;
    }
    m.count = n;
    m.instanceMatrix.needsUpdate = true;
    if (m.instanceColor) m.instanceColor.needsUpdate = true;
  }

  private placeEffects(sim: ArcadeSim, dt: number): void {
    const tm = this.tracerMesh!;
    let n = 0;
    for (const t of this.tracers.items) {
      if (!aged(t, dt)) continue;
      const dx = t.x2 - t.x1, dy = t.y2 - t.y1, len = Math.hypot(dx, dy) || 0.01;
      this.q.setFromAxisAngle(this.up, -Math.atan2(dy, dx));
      this.matrix.compose(this.pos.set((t.x1 + t.x2) / 2, 1.15, (t.y1 + t.y2) / 2), this.q, this.scl.set(len, 1, t.width * 2));
      tm.setMatrixAt(n, this.matrix);
      tm.setColorAt(n++, this.colour.copy(t.colour).multiplyScalar(2 * (1 - t.age / t.life)));
    }
    tm.count = n;
    tm.instanceMatrix.needsUpdate = true;
    if (tm.instanceColor) tm.instanceColor.needsUpdate = true;
    for (const r of this.rings) {
      if (!r.mesh.visible) continue;
      r.age += dt;
      if (r.age >= r.life) {
        r.mesh.visible = false;
        continue;
      }
      const k = r.age / r.life;
      r.mesh.scale.setScalar(Math.max(0.05, r.radius * (0.2 + 0.8 * (1 - (1 - k) * (1 - k)))));
      r.mat.opacity = 1 - k;
    }
    this.gas.forEach((g, i) => {
      const hz = sim.hazards[i];
      g.visible = !!hz;
      if (hz) {
        g.position.set(hz.x, 0.3, hz.y);
        g.scale.set(hz.r, 0.6 + 0.1 * Math.sin(this.clock * 2 + i), hz.r);
      }
    });
    this.devices.forEach((d, i) => {
      const dv = sim.devices[i];
      d.visible = !!dv;
      if (dv) {
        d.position.set(dv.x, 0.15, dv.y);
        d.material = dv.kind === 'decoy' ? d.userData.decoy : d.userData.shock;
      }
    });
    if (this.zone) {
      const ex = sim.exfil;
      this.zone.visible = !!ex && ex.stage !== 'offer';
      if (ex) {
        this.zone.position.set(ex.lz.x, 0.05, ex.lz.y);
      }
    }
    if (this.layers) for (const l of Object.values(this.layers)) l.update(dt);
  }

  dispose(): void {
    this.canvas.removeEventListener('webglcontextlost', this.lostListener);
    try {
      this.post?.dispose();
    } catch {
      // already gone with the context
    }
    this.post = null;
    for (const thing of this.owned.splice(0)) {
      try {
        thing.dispose();
      } catch {
        // already gone with the context
      }
    }
    this.groundTex?.dispose();
    this.groundTex = null;
    for (const light of [this.moon, this.flashlight]) light?.shadow.map?.dispose();
    this.scene.clear();
    this.scene.environment = null;
    if (this.overlayCtx && this.overlayCanvas) {
      this.overlayCtx.setTransform(1, 0, 0, 1, 0, 0);
      this.overlayCtx.clearRect(0, 0, this.overlayCanvas.width, this.overlayCanvas.height);
    }
    this.overlayCtx = null;
    this.sim = null;
    const r = this.renderer;
    this.renderer = null;
    if (r) {
      r.dispose();
      // Dropping the context frees it at once rather than at the next garbage collection.
      if (!this.lost) r.forceContextLoss();
    }
  }
}

/** The ground's colour map: dark earth with seeded speckles, the pad and the props' footprints. */
function groundCanvas(sim: ArcadeSim, size: number): HTMLCanvasElement {
  const c = makeCanvas(size, size);
  const g = c.getContext('2d')!;
  g.fillStyle = '#1b1d16';
  g.fillRect(0, 0, size, size);
  const rnd = seeded(0x9e3779b9 ^ (sim.map.props.length * 2654435761));
  for (let i = 0; i < size * size * 0.004; i++) {
    g.fillStyle = rnd() < 0.5 ? 'rgba(60,56,40,0.35)' : 'rgba(20,26,16,0.4)';
    g.fillRect(rnd() * size, rnd() * size, 1 + rnd() * 3, 1 + rnd() * 3);
  }
  const R = sim.map.radius + 6;
  const ppm = size / (R * 2);
  const px = (v: number) => (v + R) * ppm;
  g.fillStyle = 'rgba(120,110,80,0.25)';
  for (const p of sim.map.pad) g.fillRect(px(p.x) - ppm, px(p.y) - ppm, ppm * 2, ppm * 2);
  g.fillStyle = 'rgba(10,10,8,0.35)';
  for (const prop of sim.map.props) for (const sh of prop.shapes) {
    g.beginPath();
    g.arc(px(sh.x), px(sh.y), (sh.kind === 'circle' ? sh.r : Math.max(sh.hw, sh.hh)) * ppm * 1.2, 0, Math.PI * 2);
    g.fill();
  }
  g.setLineDash([ppm * 0.5, ppm * 0.5]);
  g.strokeStyle = 'rgba(200,190,150,0.35)';
  g.lineWidth = Math.max(1, ppm * 0.08);
  g.beginPath();
  g.arc(px(0), px(0), 52 * ppm, 0, Math.PI * 2);
  g.stroke();
  return c;
}

const SKY_TOP = [13, 22, 48];
const SKY_BOTTOM = [5, 7, 13];

/** The sky's colour for a direction's height (the same gradient as the dome's shader). */
export function skyColour(y: number): [number, number, number] {
  const k = Math.min(1, Math.max(0, y * 1.6));
  return [0, 1, 2].map((i) => Math.round(SKY_BOTTOM[i]! + (SKY_TOP[i]! - SKY_BOTTOM[i]!) * k)) as [number, number, number];
}

/** The six faces (+x, -x, +y, -y, +z, -z) of a small cube map of the sky gradient. */
function skyFaces(size: number): HTMLCanvasElement[] {
  const faces: HTMLCanvasElement[] = [];
  for (let f = 0; f < 6; f++) {
    const c = makeCanvas(size, size);
    const g = c.getContext('2d')!;
    const img = g.createImageData(size, size);
    for (let j = 0; j < size; j++) for (let i = 0; i < size; i++) {
      const u = (2 * (i + 0.5)) / size - 1, v = (2 * (j + 0.5)) / size - 1;
      // the height of this texel's direction on the face (cube map faces look along the axes, t downwards)
      const y = f === 2 ? 1 : f === 3 ? -1 : -v;
      const len = Math.hypot(1, u, v);
      const [r, gg, b] = skyColour(y / len);
      const k = (j * size + i) * 4;
      img.data[k] = r; img.data[k + 1] = gg; img.data[k + 2] = b; img.data[k + 3] = 255;
    }
    g.putImageData(img, 0, 0);
    faces.push(c);
  }
  return faces;
}

/** Grey value noise for bump, grain and mist. */
function noiseCanvas(size: number, seed: number): HTMLCanvasElement {
  const c = makeCanvas(size, size);
  const g = c.getContext('2d')!;
  const img = g.createImageData(size, size);
  const rnd = seeded(seed);
  const cell = 8;
  const grid: number[] = [];
  const n = size / cell + 1;
  for (let i = 0; i < n * n; i++) grid.push(rnd());
  for (let y = 0; y < size; y++) for (let x = 0; x < size; x++) {
    const gx = x / cell, gy = y / cell, ix = Math.floor(gx), iy = Math.floor(gy), fx = gx - ix, fy = gy - iy;
    const at = (i: number, j: number) => grid[((j % (n - 1)) * n) + (i % (n - 1))]!;
    const v = (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) + (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
    const k = (y * size + x) * 4;
    const val = Math.round((0.55 * v + 0.45 * rnd()) * 255);
    img.data[k] = img.data[k + 1] = img.data[k + 2] = val;
    img.data[k + 3] = 255;
  }
  g.putImageData(img, 0, 0);
  return c;
}

/** A soft flame: a warm radial blob, taller than wide. */
function flameCanvas(): HTMLCanvasElement {
  const c = makeCanvas(64, 64);
  const g = c.getContext('2d')!;
  const grad = g.createRadialGradient(32, 40, 2, 32, 36, 30);
  grad.addColorStop(0, 'rgba(255,240,200,1)');
  grad.addColorStop(0.35, 'rgba(255,150,50,0.8)');
  grad.addColorStop(1, 'rgba(120,20,0,0)');
  g.fillStyle = grad;
  g.fillRect(0, 0, 64, 64);
  return c;
}

/** A perk machine's name panel. */
function labelCanvas(text: string, colour: string): HTMLCanvasElement {
  const c = makeCanvas(256, 64);
  const g = c.getContext('2d')!;
  g.fillStyle = '#101216';
  g.fillRect(0, 0, 256, 64);
  g.strokeStyle = colour;
  g.lineWidth = 4;
  g.strokeRect(2, 2, 252, 60);
  g.fillStyle = colour;
  g.font = '700 26px Anton, sans-serif';
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillText(text, 128, 34, 236);
  return c;
}

/** A glowing glyph on transparent ground. */
function glyphCanvas(glyph: string): HTMLCanvasElement {
  const c = makeCanvas(128, 128);
  const g = c.getContext('2d')!;
  g.fillStyle = '#ffffff';
  g.font = '700 104px Anton, sans-serif';
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillText(glyph, 64, 70);
  return c;
}

/** A chalk drawing of a weapon's silhouette by its class. */
function chalkCanvas(cls: WeaponClass): HTMLCanvasElement {
  const c = makeCanvas(256, 128);
  const g = c.getContext('2d')!;
  const len = { pistol: 70, smg: 120, rifle: 180, lmg: 190, shotgun: 170, marksman: 190, sniper: 210, wonder: 150, melee: 150 }[cls] ?? 150;
  const x0 = 128 - len / 2;
  g.strokeStyle = 'rgba(235,235,225,0.85)';
  g.lineWidth = 5;
  g.lineJoin = 'round';
  g.beginPath();
  if (cls === 'melee') {
    g.moveTo(x0, 70); g.lineTo(x0 + len * 0.7, 60); g.lineTo(x0 + len, 64); g.lineTo(x0 + len * 0.7, 72); g.closePath();
  } else {
    g.moveTo(x0, 56); g.lineTo(x0 + len, 56); g.lineTo(x0 + len, 66); g.lineTo(x0 + len * 0.45, 66);
    g.lineTo(x0 + len * 0.38, 92); g.lineTo(x0 + len * 0.28, 92); g.lineTo(x0 + len * 0.3, 66);
    if (cls !== 'pistol') { g.lineTo(x0 + 12, 66); g.lineTo(x0, 80); }
    g.lineTo(x0, 56);
  }
  g.stroke();
  return c;
}
