// The 3D view's post-processing on medium and high quality: the scene renders into a multisampled
// half-float target, a clean-up pass drops broken colours, bloom, the output pass (tone mapping and
// sRGB), then a grading pass with chromatic aberration, tints, desaturation, vignette, the red hurt
// edge, film grain and the nuke flash.
import * as THREE from 'three';
import { EffectComposer } from 'three/examples/jsm/postprocessing/EffectComposer.js';
import { RenderPass } from 'three/examples/jsm/postprocessing/RenderPass.js';
import { ShaderPass } from 'three/examples/jsm/postprocessing/ShaderPass.js';
import { UnrealBloomPass } from 'three/examples/jsm/postprocessing/UnrealBloomPass.js';
import { OutputPass } from 'three/examples/jsm/postprocessing/OutputPass.js';
import type { ViewQuality } from './loop';

export type PassName = 'render' | 'cleanup' | 'bloom' | 'output' | 'grade';

/** The passes a quality draws through; none means the scene renders straight to the canvas. */
export function passesFor(quality: ViewQuality): PassName[] {
  return quality === 'low' ? [] : ['render', 'cleanup', 'bloom', 'output', 'grade'];
}

export const BLOOM = { size: 256, strength: 0.8, radius: 0.42, threshold: 1.05 } as const;
export const CLEAN_MAX = 48;

/** Bloom strength, raised by a nuke's flash. */
export function bloomStrength(flash: number): number {
  return BLOOM.strength + 1.5 * flash * flash;
}

/** The grade's effect levels, advanced each frame from the viewer's state. */
export interface GradeLevels { hurt: number; down: number; flash: number; low: number; shake: number }

export function newGradeLevels(): GradeLevels {
  return { hurt: 0, down: 0, flash: 0, low: 0, shake: 0 };
}

/** Hurt falls by 1.4/s, the flash by 1.2/s; down approaches 1 while downed (rate 3/s); low health below 35%. */
export function stepGrade(l: GradeLevels, dt: number, viewer: { state: string; hp: number }, maxHp: number, trauma: number): void {
  l.hurt = Math.max(0, l.hurt - 1.4 * dt);
  l.flash = Math.max(0, l.flash - 1.2 * dt);
  const target = viewer.state === 'downed' ? 1 : 0;
  l.down += (target - l.down) * (1 - Math.exp(-3 * dt));
  const share = viewer.hp / Math.max(1, maxHp);
  l.low = viewer.state === 'alive' ? Math.min(1, Math.max(0, (0.35 - share) / 0.35)) : 0;
  l.shake = Math.min(1, trauma * 1.5);
}

/** The grading shader's inputs from the levels at time `t` (seconds). */
export function gradeMix(l: GradeLevels, t: number): { aberration: number; desat: number; edge: number; flash: number } {
  return {
    aberration: (0.25 + 0.5 * l.shake + 2 * l.hurt) * 0.006,
    desat: Math.min(0.92, l.low * 0.55 + l.down * 0.85),
    edge: Math.min(0.85, l.hurt * 0.75 + l.low * 0.45 * (0.65 + 0.35 * Math.sin(5.5 * t)) + l.down * 0.35),
    flash: l.flash * l.flash,
  };
}

const TINTS: Record<string, [number, number, number]> = {
  fog: [0.92, 0.98, 1.06], bloodlust: [1.08, 0.95, 0.93], toxic: [0.96, 1.06, 0.92],
};

/** The colour the running mutators tint the picture with (several multiply). */
export function mutatorTint(mutators: readonly string[]): [number, number, number] {
  const out: [number, number, number] = [1, 1, 1];
  for (const m of mutators) {
    const t = TINTS[m];
    if (t) for (let i = 0; i < 3; i++) out[i]! *= t[i]!;
  }
  return out;
}

const VERTEX = /* glsl */ `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}`;

const CLEANUP = {
  name: 'CleanupShader',
  uniforms: { tDiffuse: { value: null }, uMax: { value: CLEAN_MAX } },
  vertexShader: VERTEX,
  fragmentShader: /* glsl */ `
uniform sampler2D tDiffuse;
uniform float uMax;
varying vec2 vUv;
float clean(float v) {
  // a NaN fails every comparison, an infinity fails the bound
  return (isnan(v) || isinf(v) || !(abs(v) < 1e30)) ? 0.0 : clamp(v, 0.0, uMax);
}
void main() {
  vec4 c = texture2D(tDiffuse, vUv);
  gl_FragColor = vec4(clean(c.r), clean(c.g), clean(c.b), 1.0);
}`,
};

const GRADE = {
  name: 'GradeShader',
  uniforms: {
    tDiffuse: { value: null },
    uAberration: { value: 0 },
    uDesat: { value: 0 },
    uEdge: { value: 0 },
    uFlash: { value: 0 },
    uTime: { value: 0 },
    uTint: { value: new THREE.Vector3(1, 1, 1) },
  },
  vertexShader: VERTEX,
  fragmentShader: /* glsl */ `
uniform sampler2D tDiffuse;
uniform float uAberration;
uniform float uDesat;
uniform float uEdge;
uniform float uFlash;
uniform float uTime;
uniform vec3 uTint;
varying vec2 vUv;
float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }
void main() {
  vec2 d = vUv - 0.5;
  float r = length(d) * 2.0;
  vec2 dir = r > 0.0001 ? d / (r * 0.5) : vec2(0.0);
  vec2 off = dir * uAberration * r * r;
  vec3 col = vec3(texture2D(tDiffuse, vUv + off).r, texture2D(tDiffuse, vUv).g, texture2D(tDiffuse, vUv - off).b);
  float lum = dot(col, vec3(0.2126, 0.7152, 0.0722));
  col *= mix(vec3(0.9, 1.0, 1.1), vec3(1.07, 1.0, 0.9), clamp(lum, 0.0, 1.0));
  col = (col - 0.5) * 1.08 + 0.5;
  col *= uTint;
  vec3 grey = vec3(dot(col, vec3(0.2126, 0.7152, 0.0722))) * vec3(1.05, 1.0, 0.92);
  col = mix(col, grey, uDesat);
  col *= 1.0 - 0.42 * smoothstep(0.3, 1.05, r);
  col = mix(col, vec3(0.42, 0.0, 0.02), smoothstep(0.45, 1.1, r) * uEdge);
  col += (hash(vUv * 1024.0 + fract(uTime * 7.13)) - 0.5) * 0.045;
  col = mix(col, vec3(1.0, 0.98, 0.94), uFlash);
  gl_FragColor = vec4(clamp(col, 0.0, 1.0), 1.0);
}`,
};

/** Bloom kept at a fixed, small resolution whatever the canvas size (cheap on software GL). */
class FixedBloom extends UnrealBloomPass {
  override setSize(): void {
    super.setSize(BLOOM.size, BLOOM.size);
  }
}

export class PostChain {
  private readonly composer: EffectComposer;
  private readonly bloom: FixedBloom;
  private readonly grade: ShaderPass;
  private readonly passes: { dispose(): void }[];

  constructor(renderer: THREE.WebGLRenderer, scene: THREE.Scene, camera: THREE.Camera, samples: number) {
    // Half floats keep the bright highlights for bloom; without a float colour buffer, bytes will do.
    const float = renderer.extensions.has('EXT_color_buffer_float') || renderer.extensions.has('EXT_color_buffer_half_float');
    const target = new THREE.WebGLRenderTarget(1, 1, { type: float ? THREE.HalfFloatType : THREE.UnsignedByteType, samples });
    this.composer = new EffectComposer(renderer, target);
    const render = new RenderPass(scene, camera);
    const cleanup = new ShaderPass(CLEANUP);
    this.bloom = new FixedBloom(new THREE.Vector2(BLOOM.size, BLOOM.size), BLOOM.strength, BLOOM.radius, BLOOM.threshold);
    const output = new OutputPass();
    this.grade = new ShaderPass(GRADE);
    this.passes = [render, cleanup, this.bloom, output, this.grade];
    for (const p of [render, cleanup, this.bloom, output, this.grade]) this.composer.addPass(p);
  }

  setSize(width: number, height: number, pixelRatio: number): void {
    this.composer.setPixelRatio(pixelRatio);
    this.composer.setSize(width, height);
  }

  render(dt: number, levels: GradeLevels, t: number, tint: [number, number, number]): void {
    const m = gradeMix(levels, t);
    this.bloom.strength = bloomStrength(levels.flash);
    const u = this.grade.uniforms as Record<string, THREE.IUniform>;
    u.uAberration!.value = m.aberration;
    u.uDesat!.value = m.desat;
    u.uEdge!.value = m.edge;
    u.uFlash!.value = m.flash;
    u.uTime!.value = t;
    (u.uTint!.value as THREE.Vector3).set(tint[0], tint[1], tint[2]);
    this.composer.render(dt);
  }

  dispose(): void {
    for (const p of this.passes) p.dispose();
    this.composer.dispose();
  }
}
