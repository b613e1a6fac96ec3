// The 3D view: a lit night scene seen from above and behind, built entirely in code with three.js
// (no model or texture files). It reads the simulation only and keeps fixed instance budgets.
import * as THREE from 'three';
import type { ArcadeSim } from '../sim/sim';
import type { Shape } from '../sim/map';
import type { SimEvent } from '../sim/types';
import type { ArcadeView, FrameInfo, ViewQuality } from './loop';
import { weapon } from '../sim/weapons';

export const QUALITY_3D: Record<ViewQuality, { dpr: number; shadow: number; fireLights: number }> = {
  low: { dpr: 0.75, shadow: 0, fireLights: 2 },
  medium: { dpr: 1, shadow: 1024, fireLights: 4 },
  high: { dpr: 1.5, shadow: 2048, fireLights: 6 },
};

export const BUDGETS = { zombies: 96, heads: 96, eyes: 192, pickups: 40, players: 4, tracers: 96 } as const;
export const PLAYER_COLOURS = ['#3fef7a', '#4fb3ff', '#ffb03a', '#ff5fa2'];
const PLAYER_SECONDS = ['#2b3530', '#2c3340', '#3a3328', '#3a2c34'];
const HOUND_COATS = ['#1c1814', '#6b4a26', '#7d8189'];
const FOG_DENSITY = 0.02;
const FOG_THICK = 0.065;
/** Zombies further than this from the camera target on either axis are not drawn. */
export const DRAW_REACH = 32;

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

/** The camera's place for a target: 17 m up and 8.5 m towards the viewer's back (world +y). */
export function cameraPlace(tx: number, ty: number): { x: number; y: number; z: number } {
  return { x: tx, y: 17, z: ty + 8.5 };
}

export class Renderer3D implements ArcadeView {
  readonly kind = '3d' as const;
  private readonly canvas: HTMLCanvasElement;
  private renderer: THREE.WebGLRenderer | null = null;
  private readonly scene = new THREE.Scene();
  private readonly camera = new THREE.PerspectiveCamera(46, 1, 0.5, 220);
  private readonly owned: { dispose(): void }[] = [];
  private quality: ViewQuality = 'medium';
  private shake = 1;
  private trauma = 0;
  private tx = 0;
  private ty = 0;
  private targetSet = false;
  private w = 1;
  private h = 1;
  private clock = 0;
  private readonly raycaster = new THREE.Raycaster();
  private readonly groundPlane = new THREE.Plane(new THREE.Vector3(0, 1, 0), 0);
  private readonly scratch = new THREE.Vector3();
  private readonly matrix = new THREE.Matrix4();
  private readonly colour = new THREE.Color();
  private fog: THREE.FogExp2 | null = null;
  private moon: THREE.DirectionalLight | null = null;
  private aura: THREE.PointLight | null = null;
  private flashlight: THREE.SpotLight | null = null;
  private muzzle: THREE.PointLight | null = null;
  private muzzleLeft = 0;
  private fireLights: THREE.PointLight[] = [];
  private torsos: THREE.InstancedMesh | null = null;
  private heads: THREE.InstancedMesh | null = null;
  private eyes: THREE.InstancedMesh | null = null;
  private pickups: THREE.InstancedMesh | null = null;
  private rigs: THREE.Group[] = [];
  private gates = new Map<number, THREE.Object3D>();
  private zone: THREE.Mesh | null = null;

  constructor(canvas: HTMLCanvasElement) {
    this.canvas = canvas;
  }

  private own<T extends { dispose(): void }>(thing: T): T {
    this.owned.push(thing);
    return thing;
  }

  private mat(colour: string, extra: THREE.MeshStandardMaterialParameters = {}): THREE.MeshStandardMaterial {
    return this.own(new THREE.MeshStandardMaterial({ color: colour, roughness: 0.85, metalness: 0.05, ...extra }));
  }

  async init(sim: ArcadeSim): Promise<void> {
    const r = new THREE.WebGLRenderer({ canvas: this.canvas, antialias: true, powerPreference: 'high-performance', alpha: false });
    this.renderer = r;
    r.setClearColor('#05070d', 1);
    r.toneMapping = THREE.ACESFilmicToneMapping;
    r.toneMappingExposure = 1.25;
    r.shadowMap.type = THREE.PCFSoftShadowMap;
    this.build(sim);
    this.setSettings({ quality: this.quality, shake: this.shake, damageNumbers: true });
    // A first draw here surfaces a broken context before the match starts.
    r.render(this.scene, this.camera);
    const gl = r.getContext();
    if (gl.isContextLost()) throw new Error('the WebGL context was lost');
  }

  /** Builds the whole scene from the map: ground, props, fences, stations' lights and the pools. */
  private build(sim: ArcadeSim): void {
    const s = this.scene;
    this.fog = new THREE.FogExp2('#05070d', FOG_DENSITY);
    s.fog = this.fog;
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
    s.add(this.aura, this.flashlight, this.flashlight.target, this.muzzle);

    // Ground: a generated texture, dark earth with seeded speckles.
    const R = sim.map.radius + 6;
    const tex = this.own(new THREE.CanvasTexture(groundCanvas(sim)));
    tex.colorSpace = THREE.SRGBColorSpace;
    const ground = new THREE.Mesh(this.own(new THREE.PlaneGeometry(R * 2, R * 2)), this.mat('#ffffff', { map: tex }));
    ground.rotation.x = -Math.PI / 2;
    ground.receiveShadow = true;
    s.add(ground);
    const far = new THREE.Mesh(this.own(new THREE.CircleGeometry(180, 48)), this.mat('#0b0d0a'));
    far.rotation.x = -Math.PI / 2;
    far.position.y = -0.02;
    s.add(far);

    const box = this.own(new THREE.BoxGeometry(1, 1, 1));
    const cyl = this.own(new THREE.CylinderGeometry(1, 1, 1, 14));
    const families = ['#5b6068', '#6e5a43', '#4d5247', '#7a6f5a', '#3f4a55'].map((c) => this.mat(c));
    const addShape = (sh: Shape, height: number, m: THREE.Material) => {
      const mesh = new THREE.Mesh(sh.kind === 'circle' ? cyl : box, m);
      if (sh.kind === 'circle') mesh.scale.set(sh.r, height, sh.r);
      else {
        mesh.scale.set(sh.hw * 2, height, sh.hh * 2);
        mesh.rotation.y = -sh.a;
      }
      mesh.position.set(sh.x, height / 2, sh.y);
      mesh.castShadow = mesh.receiveShadow = true;
      s.add(mesh);
      return mesh;
    };
    for (const prop of sim.map.props) {
      const m = families[prop.seed % families.length]!;
      const height = 1 + (prop.seed % 7) * 0.35;
      for (const sh of prop.shapes) addShape(sh, height, m);
    }
    const fence = this.mat('#8a9098', { metalness: 0.6, roughness: 0.5, transparent: true, opacity: 0.55 });
    for (const f of sim.map.fences) addShape(f, 2.2, fence);
    const gateMat = this.mat('#8b7a55');
    for (const g of sim.map.gates) this.gates.set(g.id, addShape({ kind: 'box', x: g.box.x, y: g.box.y, hw: g.box.hw, hh: g.box.hh, a: g.box.a } as Shape, 1.4, gateMat));

    // Fire lights on the map's fire-coloured lights, nearest first each frame.
    for (let i = 0; i < 6; i++) {
      const l = new THREE.PointLight('#ff8a3c', 0, 8, 1.6);
      this.fireLights.push(l);
      s.add(l);
    }

    // Zombies: instanced torsos, heads and eyes within fixed budgets.
    const flesh = this.mat('#ffffff');
    this.torsos = new THREE.InstancedMesh(this.own(new THREE.BoxGeometry(0.62, 1.05, 0.4)), flesh, BUDGETS.zombies);
    this.heads = new THREE.InstancedMesh(this.own(new THREE.SphereGeometry(0.21, 10, 8)), this.mat('#8a8f6c'), BUDGETS.heads);
    this.eyes = new THREE.InstancedMesh(this.own(new THREE.SphereGeometry(0.045, 6, 4)), this.own(new THREE.MeshBasicMaterial({ color: '#ffffff' })), BUDGETS.eyes);
    this.pickups = new THREE.InstancedMesh(this.own(new THREE.OctahedronGeometry(0.35)), this.mat('#ffffff', { emissive: '#333333' }), BUDGETS.pickups);
    for (const m of [this.torsos, this.heads, this.eyes, this.pickups]) {
      m.count = 0;
      m.castShadow = m !== this.eyes;
      m.frustumCulled = false;
      s.add(m);
    }

    // Player rigs: torso, head and gun.
    const body = this.own(new THREE.CapsuleGeometry(0.3, 0.8, 4, 10));
    const headGeo = this.own(new THREE.SphereGeometry(0.22, 12, 10));
    const gun = this.own(new THREE.BoxGeometry(0.12, 0.12, 0.7));
    for (let i = 0; i < BUDGETS.players; i++) {
      const rig = new THREE.Group();
      const torso = new THREE.Mesh(body, this.mat(PLAYER_COLOURS[i]!));
      torso.position.y = 0.75;
      const head = new THREE.Mesh(headGeo, this.mat(PLAYER_SECONDS[i]!));
      head.position.y = 1.5;
      const g = new THREE.Mesh(gun, this.mat('#22262b', { metalness: 0.7, roughness: 0.4 }));
      g.position.set(0.3, 1.1, -0.45);
      for (const m of [torso, head, g]) m.castShadow = true;
      rig.add(torso, head, g);
      rig.visible = false;
      this.rigs.push(rig);
      s.add(rig);
    }

    // The landing zone ring, shown once the extraction is called.
    this.zone = new THREE.Mesh(this.own(new THREE.RingGeometry(7.6, 8, 64)), this.own(new THREE.MeshBasicMaterial({ color: '#ffaa28', transparent: true, opacity: 0.8, side: THREE.DoubleSide })));
    this.zone.rotation.x = -Math.PI / 2;
    this.zone.position.y = 0.05;
    this.zone.visible = false;
    s.add(this.zone);
  }

  reset(): void {
    this.targetSet = false;
    this.trauma = 0;
  }

  resize(width: number, height: number, dpr: number): void {
    this.w = Math.max(1, width);
    this.h = Math.max(1, height);
    this.camera.aspect = this.w / this.h;
    this.camera.updateProjectionMatrix();
    if (!this.renderer) return;
    this.renderer.setPixelRatio(Math.min(dpr || 1, QUALITY_3D[this.quality].dpr));
    this.renderer.setSize(this.w, this.h, false);
  }

  setSettings(s: { quality: ViewQuality; shake: number; damageNumbers: boolean }): void {
    this.quality = s.quality;
    this.shake = s.shake;
    const q = QUALITY_3D[s.quality];
    const r = this.renderer;
    if (!r) return;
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
    this.resize(this.w, this.h, typeof devicePixelRatio === 'number' ? devicePixelRatio : 1);
  }

  event(e: SimEvent, sim: ArcadeSim): void {
    switch (e.k) {
      case 'shot':
        if (e.p === sim.viewer) {
          this.muzzleLeft = 0.06;
          const cls = weapon(String(e.weapon ?? '')).cls;
          this.trauma = Math.min(1, this.trauma + (cls === 'shotgun' || cls === 'sniper' ? 0.12 : 0.03));
        }
        break;
      case 'hurt': if (e.p === sim.viewer) this.trauma = Math.min(1, this.trauma + 0.35); break;
      case 'nuke': this.trauma = 1; break;
      case 'gate':
        this.trauma = Math.min(1, this.trauma + 0.35);
        this.hideOpenGates(sim);
        break;
      default: break;
    }
  }

  /** An opened gate's model goes at once. */
  private hideOpenGates(sim: ArcadeSim): void {
    for (const [id, m] of this.gates) m.visible = !sim.gatesOpen.has(id);
  }

  screenToWorld(x: number, y: number): { x: number; y: number } {
    this.raycaster.setFromCamera(new THREE.Vector2((x / this.w) * 2 - 1, -(y / this.h) * 2 + 1), this.camera);
    const hit = this.raycaster.ray.intersectPlane(this.groundPlane, this.scratch);
    return hit ? { x: hit.x, y: hit.z } : { x: this.tx, y: this.ty };
  }

  worldToScreen(x: number, y: number): { x: number; y: number } {
    const v = this.scratch.set(x, 0, y).project(this.camera);
    return { x: ((v.x + 1) / 2) * this.w, y: ((1 - v.y) / 2) * this.h };
  }

  frame(sim: ArcadeSim, f: FrameInfo): void {
    const r = this.renderer;
    if (!r) return;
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
    const sx = (Math.random() * 2 - 1) * amp, sy = (Math.random() * 2 - 1) * amp;
    const cam = cameraPlace(this.tx + sx, this.ty + sy);
    this.camera.position.set(cam.x, cam.y, cam.z);
    this.camera.lookAt(this.tx + sx, 0, this.ty + sy);

    if (this.fog) this.fog.density = sim.mutators.includes('fog') ? FOG_THICK : FOG_DENSITY;
    this.hideOpenGates(sim);
    this.moon?.position.set(this.tx - 20, 40, this.ty + 10);
    this.moon?.target.position.set(this.tx, 0, this.ty);
    this.aura?.position.set(vx, 4, vy);
    if (this.flashlight) {
      this.flashlight.visible = me.state !== 'dead';
      this.flashlight.position.set(vx, 1.32, vy);
      this.flashlight.target.position.set(vx + Math.cos(me.aim) * 10, 0, vy + Math.sin(me.aim) * 10);
    }
    if (this.muzzle) {
      this.muzzleLeft = Math.max(0, this.muzzleLeft - dt);
      this.muzzle.intensity = 30 * (this.muzzleLeft / 0.06);
      this.muzzle.position.set(vx + Math.cos(me.aim) * 0.8, 1.1, vy + Math.sin(me.aim) * 0.8);
    }
    this.placeFireLights(sim, vx, vy);
    this.placePlayers(sim, lerp);
    this.placeZombies(sim, a);
    this.placePickups(sim);
    if (this.zone) {
      const ex = sim.exfil;
      this.zone.visible = !!ex && ex.stage !== 'offer';
      if (ex) this.zone.position.set(ex.lz.x, 0.05, ex.lz.y);
    }
    r.render(this.scene, this.camera);
  }

  private placeFireLights(sim: ArcadeSim, vx: number, vy: number): void {
    const n = QUALITY_3D[this.quality].fireLights;
    const fires = sim.map.lights
      .filter((l) => isFireColour(l.colour))
      .map((l) => ({ l, d: (l.x - vx) ** 2 + (l.y - vy) ** 2 }))
      .sort((p, q) => p.d - q.d);
    this.fireLights.forEach((light, i) => {
      const f = i < n ? fires[i] : undefined;
      light.visible = !!f;
      if (!f) return;
      light.position.set(f.l.x, 1.2, f.l.y);
      light.distance = f.l.r * 1.6;
      light.intensity = 30 * f.l.intensity * (0.85 + 0.15 * Math.sin(this.clock * 9 + f.l.x) * f.l.flicker);
    });
  }

  private placePlayers(sim: ArcadeSim, lerp: (p: number, c: number) => number): void {
    this.rigs.forEach((rig, i) => {
      const p = sim.players[i];
      rig.visible = !!p && p.state !== 'dead';
      if (!p || !rig.visible) return;
      rig.position.set(lerp(p.px, p.x), 0, lerp(p.py, p.y));
      // The rig's gun points along -z; the aim angle is measured from world +x towards +y.
      rig.rotation.set(p.state === 'downed' ? Math.PI / 2.4 : 0, -p.aim - Math.PI / 2, 0);
    });
  }

  private placeZombies(sim: ArcadeSim, a: number): void {
    const torsos = this.torsos!, heads = this.heads!, eyes = this.eyes!;
    let n = 0, h = 0, e = 0;
    const q = new THREE.Quaternion();
    const up = new THREE.Vector3(0, 1, 0);
    const pos = new THREE.Vector3();
    const scale = new THREE.Vector3();
    for (const z of sim.zombies) {
      if (!z.live || n >= BUDGETS.zombies) continue;
      const x = z.px + (z.x - z.px) * a, y = z.py + (z.y - z.py) * a;
      if (Math.abs(x - this.tx) > DRAW_REACH || Math.abs(y - this.ty) > DRAW_REACH) continue;
      const s = zombieScale(z);
      const lying = z.dead;
      q.setFromAxisAngle(up, -z.face - Math.PI / 2);
      if (lying) q.multiply(new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(1, 0, 0), -Math.PI / 2));
      pos.set(x, lying ? 0.2 * s : (z.dog ? 0.45 : 0.95) * s, y);
      scale.set(s, z.dog ? s * 0.55 : s, z.dog ? s * 2 : s);
      this.matrix.compose(pos, q, scale);
      torsos.setMatrixAt(n, this.matrix);
      const coat = z.hitFlash > 0 ? '#ffffff' : z.special === 'stalker' ? '#0c0d0e' : z.boss ? '#4a2422' : z.brute ? '#3b3f33'
        : z.special === 'bloater' ? '#6a7a3a' : z.special === 'screamer' ? '#5a2f6e' : z.special === 'armored' ? '#1f2a3a'
          : z.dog ? HOUND_COATS[z.variant % 3]! : ['#3a3f2c', '#43372b', '#2f3a40', '#4a3b3b', '#35402f'][z.variant % 5]!;
      torsos.setColorAt(n, this.colour.set(coat));
      n++;
      if (!lying && !z.dog && h < BUDGETS.heads) {
        pos.set(x, 1.68 * s, y);
        scale.setScalar(s);
        this.matrix.compose(pos, q, scale);
        heads.setMatrixAt(h++, this.matrix);
      }
      if (!lying && z.special !== 'stalker' && e + 2 <= BUDGETS.eyes) {
        const fx = Math.cos(z.face), fy = Math.sin(z.face);
        const height = (z.dog ? 0.62 : 1.72) * s, ahead = (z.dog ? 0.9 : 0.19) * s;
        for (const side of [-1, 1]) {
          pos.set(x + fx * ahead - fy * 0.08 * side * s, height, y + fy * ahead + fx * 0.08 * side * s);
          scale.setScalar(z.boss ? s * 1.6 : s);
          this.matrix.compose(pos, q, scale);
          eyes.setMatrixAt(e, this.matrix);
          eyes.setColorAt(e, this.colour.set(eyeColour(z)));
          e++;
        }
      }
    }
    torsos.count = n;
    heads.count = h;
    eyes.count = e;
    for (const m of [torsos, heads, eyes]) {
      m.instanceMatrix.needsUpdate = true;
      if (m.instanceColor) m.instanceColor.needsUpdate = true;
    }
  }

  private placePickups(sim: ArcadeSim): void {
    const m = this.pickups!;
    const q = new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 1, 0), this.clock * 2);
    const pos = new THREE.Vector3();
    const scale = new THREE.Vector3();
    let n = 0;
    for (const pk of sim.pickups) {
      if (n >= BUDGETS.pickups) break;
      const left = pk.until - sim.t;
      if (left < 6000 && Math.floor(this.clock * 6) % 2 === 0) continue;
      const supply = pk.kind === 'ammo' || pk.kind === 'medkit' || pk.kind === 'cash';
      pos.set(pk.x, 0.8 + Math.sin(this.clock * 3 + pk.id) * 0.15, pk.y);
      scale.setScalar(supply ? 0.7 : 1);
      this.matrix.compose(pos, q, scale);
      m.setMatrixAt(n, this.matrix);
      m.setColorAt(n, this.colour.set(supply ? (pk.kind === 'medkit' ? '#ff5f5f' : pk.kind === 'cash' ? '#ffd84a' : '#9fd3ff') : '#6dff8a'));
      n++;
    }
    m.count = n;
    m.instanceMatrix.needsUpdate = true;
    if (m.instanceColor) m.instanceColor.needsUpdate = true;
  }

  dispose(): void {
    for (const thing of this.owned.splice(0)) {
      try {
        thing.dispose();
      } catch {
        // already gone with the context
      }
    }
    for (const m of [this.torsos, this.heads, this.eyes, this.pickups]) m?.dispose();
    for (const light of [this.moon, this.flashlight]) light?.shadow.map?.dispose();
    this.scene.clear();
    const r = this.renderer;
    this.renderer = null;
    if (r) {
      r.dispose();
      r.forceContextLoss();
    }
  }
}

/** The ground's colour map: dark earth with seeded speckles, the same every time for a map. */
function groundCanvas(sim: ArcadeSim): HTMLCanvasElement {
  const size = 1024;
  const c = document.createElement('canvas');
  c.width = c.height = size;
  const g = c.getContext('2d')!;
  g.fillStyle = '#1b1d16';
  g.fillRect(0, 0, size, size);
  let s = 0x9e3779b9 ^ (sim.map.props.length * 2654435761);
  const rnd = () => {
    s = (Math.imul(s ^ (s >>> 15), 2246822507) + 0x6d2b79f5) | 0;
    return ((s >>> 0) % 100000) / 100000;
  };
  for (let i = 0; i < size * size * 0.004; i++) {
    g.fillStyle = rnd() < 0.5 ? 'rgba(60,56,40,0.35)' : 'rgba(20,26,16,0.4)';
    g.fillRect(rnd() * size, rnd() * size, 1 + rnd() * 3, 1 + rnd() * 3);
  }
  const R = sim.map.radius + 6;
  const ppm = size / (R * 2);
  g.fillStyle = 'rgba(120,110,80,0.25)';
  for (const p of sim.map.pad) g.fillRect((p.x + R) * ppm - ppm, (p.y + R) * ppm - ppm, ppm * 2, ppm * 2);
  return c;
}
