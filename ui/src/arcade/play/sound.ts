// The arcade's sound: every effect and the music are synthesised live with Web Audio. One context and
// mix graph per window (three buses into a compressor and the master, a generated reverb), a voice cap
// that drops whole sounds, per-name throttles, a small generative score, and the director that turns
// simulation events into placed sounds. Any audio failure makes every play a silent no-op.
import type { ArcadeSim } from '../sim/sim';
import type { SimEvent } from '../sim/types';
import { weapon } from '../sim/weapons';
import type { ArcadeSettings } from '../profile/profile';

export type OscType = 'sine' | 'square' | 'sawtooth' | 'triangle';
export interface Filter { type: 'lowpass' | 'highpass' | 'bandpass'; freq: number; to?: number; q?: number }
export interface Tone {
  type: OscType; freq: number; to?: number; at?: number; dur: number; gain: number; attack?: number; detune?: number;
  vibrato?: { rate: number; depth: number }; filter?: Filter; send?: number; pan?: number;
}
export interface Noise { at?: number; dur: number; gain: number; attack?: number; filter: Filter; tremolo?: { rate: number; depth: number }; send?: number; pan?: number }
export interface Sound { tones?: Tone[]; noises?: Noise[] }
export type Bus = 'sfx' | 'music' | 'ui';
export interface PlayOptions { bus?: Bus; pitch?: number; volume?: number; pan?: number; delay?: number }

export const MAX_VOICES = 144;
const note = (n: number) => 440 * Math.pow(2, (n - 69) / 12);

/** The catalogue: the entries that carry the character of the set; the rest are short variations. */
export const SOUNDS: Record<string, Sound> = {
  hit: { tones: [{ type: 'square', freq: 2300, dur: 0.028, gain: 0.045, filter: { type: 'highpass', freq: 1500 } }],
    noises: [{ dur: 0.02, gain: 0.035, filter: { type: 'highpass', freq: 5200 } }] },
  head: { tones: [{ type: 'square', freq: 2900, dur: 0.04, gain: 0.05, filter: { type: 'highpass', freq: 1800 } }],
    noises: [{ dur: 0.03, gain: 0.04, filter: { type: 'highpass', freq: 6000 } }] },
  crit: { tones: [{ type: 'triangle', freq: 1800, to: 2600, dur: 0.08, gain: 0.06 }] },
  godlyHit: { tones: [{ type: 'sawtooth', freq: 700, to: 1400, dur: 0.1, gain: 0.05, send: 0.3 }] },
  kill: { tones: [{ type: 'sine', freq: 160, to: 46, dur: 0.17, gain: 0.34, attack: 0.002 }, { type: 'square', freq: 900, dur: 0.012, gain: 0.05 }],
    noises: [{ dur: 0.1, gain: 0.18, filter: { type: 'lowpass', freq: 1400, to: 260 } }] },
  killHead: { tones: [{ type: 'sine', freq: 190, to: 50, dur: 0.2, gain: 0.36, attack: 0.002 }, { type: 'square', freq: 1300, dur: 0.02, gain: 0.06 }],
    noises: [{ dur: 0.14, gain: 0.2, filter: { type: 'lowpass', freq: 1800, to: 300 } }] },
  heartbeat: { tones: [{ type: 'sine', freq: 58, to: 44, dur: 0.13, gain: 0.34 }, { type: 'sine', freq: 54, to: 40, at: 0.17, dur: 0.12, gain: 0.24 }],
    noises: [{ dur: 0.08, gain: 0.06, filter: { type: 'lowpass', freq: 220 } }] },
  uiSelect: { tones: [{ type: 'sine', freq: 900, dur: 0.04, gain: 0.05 }, { type: 'sine', freq: 1350, at: 0.045, dur: 0.06, gain: 0.05 }] },
  uiBack: { tones: [{ type: 'sine', freq: 1100, dur: 0.04, gain: 0.045 }, { type: 'sine', freq: 720, at: 0.045, dur: 0.06, gain: 0.045 }] },
  uiNav: { tones: [{ type: 'sine', freq: 1200, dur: 0.03, gain: 0.03 }] },
  uiTab: { tones: [{ type: 'triangle', freq: 800, dur: 0.05, gain: 0.04 }] },
  uiError: { tones: [{ type: 'square', freq: 180, dur: 0.14, gain: 0.05, filter: { type: 'lowpass', freq: 900 } }] },
  groan: { tones: [{ type: 'sawtooth', freq: 110, to: 82, dur: 0.9, gain: 0.07, attack: 0.15, vibrato: { rate: 5, depth: 6 }, filter: { type: 'bandpass', freq: 620, q: 3.5 }, send: 0.25 }],
    noises: [{ dur: 0.8, gain: 0.04, attack: 0.2, filter: { type: 'bandpass', freq: 900, q: 2 } }] },
  growl: { tones: [{ type: 'sawtooth', freq: 80, to: 60, dur: 0.6, gain: 0.08, attack: 0.05, vibrato: { rate: 18, depth: 8 }, filter: { type: 'lowpass', freq: 500 } }] },
  snarl: { tones: [{ type: 'sawtooth', freq: 140, to: 95, dur: 0.35, gain: 0.07, vibrato: { rate: 12, depth: 10 }, filter: { type: 'bandpass', freq: 800, q: 2 } }] },
  bark: { tones: [{ type: 'sawtooth', freq: 320, to: 180, dur: 0.12, gain: 0.08, filter: { type: 'bandpass', freq: 1100, q: 2 } }] },
  spawn: { noises: [{ dur: 0.4, gain: 0.08, attack: 0.05, filter: { type: 'lowpass', freq: 600, to: 150 } }] },
  hurt: { tones: [{ type: 'sine', freq: 120, to: 60, dur: 0.2, gain: 0.3 }], noises: [{ dur: 0.12, gain: 0.1, filter: { type: 'lowpass', freq: 900 } }] },
  pistol: { tones: [{ type: 'sine', freq: 170, to: 60, dur: 0.08, gain: 0.22 }, { type: 'square', freq: 2600, dur: 0.01, gain: 0.04 }],
    noises: [{ dur: 0.1, gain: 0.2, filter: { type: 'bandpass', freq: 2300, to: 800, q: 0.9 }, send: 0.12 }] },
  shotgun: { tones: [{ type: 'sine', freq: 110, to: 38, dur: 0.24, gain: 0.42 }],
    noises: [{ dur: 0.26, gain: 0.32, filter: { type: 'lowpass', freq: 4200, to: 280 }, send: 0.22 }, { dur: 0.04, gain: 0.12, filter: { type: 'highpass', freq: 3500 } }] },
  roundStart: { tones: [{ type: 'sawtooth', freq: note(45), dur: 1.2, gain: 0.08, attack: 0.05, filter: { type: 'lowpass', freq: 900 }, send: 0.5 }, { type: 'sine', freq: 80, to: 40, dur: 0.8, gain: 0.3 }] },
  gameOver: { tones: [{ type: 'sawtooth', freq: note(45), to: note(33), dur: 2, gain: 0.08, filter: { type: 'lowpass', freq: 700 }, send: 0.6 }] },
  levelUp: { tones: [69, 73, 76, 81].map((n, i) => ({ type: 'triangle' as const, freq: note(n), at: i * 0.07, dur: 0.5, gain: 0.06, send: 0.4 })) },
};
const fallback: Sound = { tones: [{ type: 'triangle', freq: 660, dur: 0.12, gain: 0.05, send: 0.2 }] };
for (const cls of ['smg', 'rifle', 'lmg', 'marksman', 'sniper', 'wonder', 'melee', 'ray', 'godly']) SOUNDS[cls] ??= SOUNDS.pistol;

/** Minimum gap in ms between two plays of a name. */
export const THROTTLE_MS: Record<string, number> = {
  hit: 35, head: 45, kill: 40, killHead: 45, crit: 60, godlyHit: 60, reelTick: 25, uiNav: 25, heartbeat: 400, purchase: 80,
  whoosh: 60, groan: 90, snarl: 120, spawn: 120, hurt: 150, bark: 120, growl: 200,
};
const JITTERED = new Set(['hit', 'kill', 'groan', 'snarl']);

/** The Web Audio engine; `make` builds the context (tests pass a fake or an offline one). */
export class SoundEngine {
  private ctx: AudioContext | null = null;
  private failed = false;
  private buses: Record<Bus, GainNode> | null = null;
  private master: GainNode | null = null;
  private reverb: ConvolverNode | null = null;
  private noise: AudioBuffer | null = null;
  voices = 0;
  private last = new Map<string, number>();
  private levels = { master: 0.8, sfx: 0.9, music: 0.45, ui: 0.8 };
  private ducked = false;
  private readonly make: () => AudioContext;
  private readonly now: () => number;

  constructor(make?: () => AudioContext, now: () => number = () => performance.now()) {
    this.make = make ?? (() => new AudioContext({ latencyHint: 'interactive' }));
    this.now = now;
  }

  /** The context with its mix graph, built on first use; null once sound has failed. */
  context(): AudioContext | null {
    if (this.failed) return null;
    try {
      if (!this.ctx) {
        const ctx = this.make();
        const comp = ctx.createDynamicsCompressor();
        comp.threshold.value = -14;
        comp.knee.value = 10;
        comp.ratio.value = 5;
        comp.attack.value = 0.003;
        comp.release.value = 0.22;
        const master = ctx.createGain();
        master.gain.value = this.levels.master;
        comp.connect(master);
        master.connect(ctx.destination);
        const bus = (v: number) => {
          const g = ctx.createGain();
          g.gain.value = v;
          g.connect(comp);
          return g;
        };
        this.buses = { sfx: bus(this.levels.sfx), music: bus(this.levels.music), ui: bus(this.levels.ui) };
        const rate = ctx.sampleRate;
        const impulse = ctx.createBuffer(2, Math.floor(rate * 2.4), rate);
        for (let c = 0; c < 2; c++) {
          const d = impulse.getChannelData(c);
          for (let i = 0; i < d.length; i++) d[i] = (Math.random() * 2 - 1) * Math.pow(1 - i / d.length, 3.2);
        }
        const reverb = ctx.createConvolver();
        reverb.buffer = impulse;
        const ret = ctx.createGain();
        ret.gain.value = 0.5;
        reverb.connect(ret);
        ret.connect(comp);
        this.reverb = reverb;
        const noise = ctx.createBuffer(1, rate * 2, rate);
        const nd = noise.getChannelData(0);
        for (let i = 0; i < nd.length; i++) nd[i] = Math.random() * 2 - 1;
        this.noise = noise;
        this.master = master;
        this.ctx = ctx;
      }
      if (this.ctx.state === 'suspended') void this.ctx.resume().catch(() => {});
      return this.ctx;
    } catch {
      this.failed = true;
      this.ctx = null;
      return null;
    }
  }

  bus(name: Bus): GainNode | null {
    return this.context() ? this.buses![name] : null;
  }

  setLevels(l: { master: number; sfx: number; music: number; ui: number }): void {
    this.levels = { ...l };
    this.applyLevels();
  }

  duck(on: boolean): void {
    this.ducked = on;
    this.applyLevels();
  }

  private applyLevels(): void {
    const ctx = this.ctx;
    if (!ctx || !this.buses || !this.master) return;
    try {
      const t = ctx.currentTime;
      this.master.gain.setTargetAtTime(this.levels.master * (this.ducked ? 0.25 : 1), t, this.ducked ? 0.05 : 0.03);
      this.buses.sfx.gain.setTargetAtTime(this.levels.sfx, t, 0.03);
      this.buses.ui.gain.setTargetAtTime(this.levels.ui, t, 0.03);
      this.buses.music.gain.setTargetAtTime(this.levels.music, t, 0.08);
    } catch {
      // levels are best effort
    }
  }

  /** Plays a sound; the whole sound is dropped when it would pass the voice cap. */
  play(sound: Sound, o: PlayOptions = {}): void {
    const volume = o.volume ?? 1;
    if (volume <= 0.001) return;
    const tones = sound.tones ?? [], noises = sound.noises ?? [];
    if (this.voices + tones.length + noises.length > MAX_VOICES) return;
    const ctx = this.context();
    if (!ctx) return;
    try {
      const out = this.buses![o.bus ?? 'sfx'];
      const start = ctx.currentTime + (o.delay ?? 0);
      const k = Math.pow(2, (o.pitch ?? 0) / 12);
      for (const tn of tones) {
        const osc = ctx.createOscillator();
        osc.type = tn.type;
        osc.frequency.setValueAtTime(tn.freq * k, start + (tn.at ?? 0));
        if (tn.to) osc.frequency.exponentialRampToValueAtTime(Math.max(20, tn.to * k), start + (tn.at ?? 0) + tn.dur);
        if (tn.detune) osc.detune.value = tn.detune;
        if (tn.vibrato) {
          const lfo = ctx.createOscillator();
          const depth = ctx.createGain();
          lfo.frequency.value = tn.vibrato.rate;
          depth.gain.value = tn.vibrato.depth;
          lfo.connect(depth);
          depth.connect(osc.frequency);
          lfo.start(start);
          lfo.stop(start + (tn.at ?? 0) + tn.dur + 0.08);
        }
        this.voice(ctx, osc, tn, start + (tn.at ?? 0), volume, o.pan ?? 0, out);
      }
      for (const nz of noises) {
        const src = ctx.createBufferSource();
        src.buffer = this.noise;
        src.loop = true;
        this.voice(ctx, src, nz, start + (nz.at ?? 0), volume, o.pan ?? 0, out, Math.random());
      }
    } catch {
      // a voice that cannot be built is skipped
    }
  }

  private voice(
    ctx: AudioContext, src: AudioScheduledSourceNode, v: Tone | Noise, at: number, volume: number, pan: number, out: GainNode, offset?: number,
  ): void {
    let node: AudioNode = src;
    if (v.filter) {
      const f = ctx.createBiquadFilter();
      f.type = v.filter.type;
      f.frequency.setValueAtTime(Math.max(20, v.filter.freq), at);
      if (v.filter.to) f.frequency.exponentialRampToValueAtTime(Math.max(20, v.filter.to), at + v.dur);
      if (v.filter.q) f.Q.value = v.filter.q;
      node.connect(f);
      node = f;
    }
    const env = ctx.createGain();
    const attack = Math.max(0.004, v.attack ?? 0.004);
    env.gain.setValueAtTime(0.0001, at);
    env.gain.exponentialRampToValueAtTime(Math.max(0.0001, v.gain * volume), at + attack);
    env.gain.exponentialRampToValueAtTime(0.0001, at + Math.max(attack + 0.004, v.dur));
    node.connect(env);
    node = env;
    const p = Math.max(-1, Math.min(1, (v.pan ?? 0) + pan));
    if (p !== 0 && typeof ctx.createStereoPanner === 'function') {
      const sp = ctx.createStereoPanner();
      sp.pan.value = p;
      node.connect(sp);
      node = sp;
    }
    node.connect(out);
    if (v.send && this.reverb) {
      const s = ctx.createGain();
      s.gain.value = v.send;
      node.connect(s);
      s.connect(this.reverb);
    }
    this.voices++;
    src.onended = () => {
      this.voices--;
      try {
        node.disconnect();
        env.disconnect();
      } catch {
        // already gone
      }
    };
    if (offset !== undefined) (src as AudioBufferSourceNode).start(at, offset);
    else src.start(at);
    src.stop(at + v.dur + 0.08);
  }

  /** A named sound with its throttle and pitch jitter. */
  named(name: string, o: PlayOptions = {}): void {
    const now = this.now();
    const gap = THROTTLE_MS[name];
    if (gap !== undefined && now - (this.last.get(name) ?? -1e9) < gap) return;
    this.last.set(name, now);
    const pitch = (o.pitch ?? 0) + (JITTERED.has(name) ? (Math.random() * 2 - 1) * 1.2 : 0);
    this.play(SOUNDS[name] ?? fallback, { bus: name.startsWith('ui') ? 'ui' : 'sfx', ...o, pitch });
  }

  private gunAt = -1e9;
  private godlyAt = -1e9;
  gun(cls: string, o: PlayOptions = {}): void {
    const now = this.now();
    if (cls === 'godly' ? now - this.godlyAt < 70 : now - this.gunAt < 18) return;
    if (cls === 'godly') this.godlyAt = now;
    else this.gunAt = now;
    this.play(SOUNDS[cls] ?? SOUNDS.pistol, { ...o, pitch: (Math.random() * 2 - 1) * 0.6 });
  }

  get musicBus(): GainNode | null {
    return this.bus('music');
  }
}

export type Mood = 'off' | 'menu' | 'calm' | 'fight' | 'boss';

/** The generative score: a detuned drone whose level and brightness follow the mood. */
export class Music {
  mood: Mood = 'off';
  private drone: { oscs: OscillatorNode[]; gain: GainNode; filter: BiquadFilterNode } | null = null;
  constructor(private readonly engine: SoundEngine) {}

  setMood(mood: Mood): void {
    if (mood === this.mood) return;
    this.mood = mood;
    const out = this.engine.musicBus;
    const ctx = out ? this.engine.context() : null;
    if (!ctx || !out) return;
    try {
      if (mood === 'off') {
        const d = this.drone;
        if (d) {
          d.gain.gain.setTargetAtTime(0.0001, ctx.currentTime, 0.4);
          for (const o of d.oscs) o.stop(ctx.currentTime + 2.5);
          this.drone = null;
        }
        return;
      }
      if (!this.drone) {
        const gain = ctx.createGain();
        gain.gain.value = 0.0001;
        const filter = ctx.createBiquadFilter();
        filter.type = 'lowpass';
        filter.frequency.value = 200;
        filter.Q.value = 2;
        filter.connect(gain);
        gain.connect(out);
        const oscs = ([[33, -7], [33, 6], [40, 0], [45, 0]] as const).map(([n, cents]) => {
          const o = ctx.createOscillator();
          o.type = 'sawtooth';
          o.frequency.value = note(n);
          o.detune.value = cents;
          o.connect(filter);
          o.start();
          return o;
        });
        this.drone = { oscs, gain, filter };
      }
      const level = { menu: 0.05, calm: 0.04, fight: 0.06, boss: 0.075 }[mood];
      this.drone.gain.gain.setTargetAtTime(level, ctx.currentTime, 0.8);
      this.drone.filter.frequency.setTargetAtTime(mood === 'boss' ? 380 : mood === 'fight' ? 280 : 200, ctx.currentTime, 1.2);
    } catch {
      // music is best effort
    }
  }

  get playing(): boolean {
    return this.drone !== null;
  }
}

const CHAIN_LEVEL: Record<string, number> = { double: 1, triple: 2, quad: 3, multi: 4, rampage: 5, massacre: 6, carnage: 7, annihilation: 8 };
const STREAK_LEVEL: Record<string, number> = { bloodthirsty: 1, relentless: 2, unstoppable: 3, godlike: 4, extinction: 5 };

export function chainStinger(l: number): Sound {
  const n = 57 + [0, 3, 5, 7, 8, 10, 12, 15][Math.max(1, Math.min(8, l)) - 1];
  const d = 0.5 + 0.08 * l;
  const tones: Tone[] = [n, n + 3, n + 7, n + 12].map((m) => ({ type: 'sawtooth', freq: note(m), dur: d, gain: 0.05, filter: { type: 'lowpass', freq: 900 + 500 * l, to: 380 }, send: 0.25 + 0.05 * l }));
  tones.push(...[n + 12, n + 19].map((m): Tone => ({ type: 'square', freq: note(m), dur: 0.6 * d, gain: 0.02, filter: { type: 'lowpass', freq: 3000 } })));
  tones.push({ type: 'sine', freq: 92, to: 36, dur: 0.38, gain: 0.22 + 0.03 * l });
  if (l >= 5) tones.push(...[24, 27, 31].map((k, i): Tone => ({ type: 'triangle', freq: note(n + k), at: 0.06 + 0.05 * i, dur: 0.5, gain: 0.04, send: 0.5 })));
  return { tones, noises: [{ dur: 0.26, gain: 0.14 + 0.02 * l, filter: { type: 'lowpass', freq: 2600, to: 200 } }] };
}

export function streakStinger(level: number): Sound {
  const t = 45 + 2 * level;
  const tones: Tone[] = [t, t + 7, t + 12].map((m) => ({ type: 'sawtooth', freq: note(m), dur: 1, gain: 0.08, attack: 0.03, filter: { type: 'lowpass', freq: 500, to: 2200 }, send: 0.5 }));
  tones.push({ type: 'sine', freq: 110, to: 68, dur: 0.95, gain: 0.32 });
  const bell = note(t + 36);
  ([[1, 0.18, 1], [2.76, 0.08, 0.75], [5.4, 0.05, 0.5], [8.93, 0.03, 0.3]] as const).forEach(([m, g, l]) =>
    tones.push({ type: 'sine', freq: bell * m, at: 0.05, dur: 1.6 * l, gain: g * 0.4, send: 0.6 }));
  return { tones, noises: [{ dur: 0.5, gain: 0.12, filter: { type: 'lowpass', freq: 1200, to: 150 }, send: 0.3 }] };
}

const SAME_NAME = new Set(['nuke', 'perk', 'armor', 'gate', 'denied', 'godly', 'boss', 'bossDown', 'bossEnrage', 'hounds', 'mutators', 'decoy', 'ready']);

/** The director: settings, menu music, pause ducking, and events and ambience to sounds. */
export class ArcadeSound {
  readonly engine: SoundEngine;
  readonly music: Music;
  private musicOn = true;
  private paused = false;
  private ambienceIn = 1;
  private heartIn = 0;

  constructor(engine = new SoundEngine()) {
    this.engine = engine;
    this.music = new Music(engine);
  }

  setSettings(s: Pick<ArcadeSettings, 'master' | 'sfx' | 'music' | 'ui' | 'musicOn'>): void {
    this.musicOn = s.musicOn;
    this.engine.setLevels({ master: s.master, sfx: s.sfx, music: s.musicOn ? s.music : 0, ui: s.ui });
    if (!s.musicOn) this.music.setMood('off');
  }

  menu(): void {
    if (this.musicOn) this.music.setMood('menu');
  }

  pause(on: boolean): void {
    this.paused = on;
    this.engine.duck(on);
  }

  stop(): void {
    this.music.setMood('off');
    this.paused = false;
    this.engine.duck(false);
  }

  private place(sim: ArcadeSim, x: number, y: number): { pan: number; volume: number } {
    const me = sim.players[sim.viewer];
    const d = Math.hypot(x - me.x, y - me.y);
    return { pan: Math.max(-0.85, Math.min(0.85, (x - me.x) / 14)), volume: 1 / (1 + (d / 10) ** 2) };
  }

  event(e: SimEvent, sim: ArcadeSim): void {
    const s = this.engine;
    const at = () => this.place(sim, Number(e.x) || 0, Number(e.y) || 0);
    switch (e.k) {
      case 'shot': {
        const w = weapon(String(e.weapon));
        s.gun(w.godly ? 'godly' : w.id === 'raycarbine' ? 'ray' : w.cls, { volume: 0.85 });
        break;
      }
      case 'hit':
        if (e.splash) break;
        if (e.godly) s.named('godlyHit');
        else if (e.crit) s.named('crit');
        else if (e.head) s.named('head');
        else s.named('hit', e.armour ? { pitch: 5 } : {});
        break;
      case 'kill': if (!e.nuke) s.named(e.head ? 'killHead' : 'kill', at()); break;
      case 'chain': s.play(chainStinger(CHAIN_LEVEL[String(e.tier)] ?? 1)); break;
      case 'streak': s.play(streakStinger(STREAK_LEVEL[String(e.tier)] ?? 1)); break;
      case 'hurt': s.named('hurt'); break;
      case 'downed': s.named('downedSelf'); break;
      case 'revived': s.named('revived'); break;
      case 'over':
        s.named(sim.exfilOutcome === 'extracted' ? 'levelUp' : 'gameOver');
        if (this.musicOn) this.music.setMood('calm');
        break;
      case 'round': case 'exfilStart': s.named('roundStart'); break;
      case 'roundEnd': s.named('roundEnd'); break;
      case 'pickup': s.named(['ammo', 'medkit', 'cash'].includes(String(e.kind)) ? 'supply' : 'powerup'); break;
      case 'bought': s.named('purchase'); break;
      case 'crateTeddy': s.named('teddy'); break;
      case 'crateMoved': case 'draft': s.named('whoosh'); break;
      case 'overclockStart': s.named('overclock'); break;
      case 'overclocked': s.named('tierUp'); break;
      case 'bossSummon': case 'special': case 'stragglers': s.named('special'); break;
      case 'scream': s.named('scream', at()); break;
      case 'reload': s.named('reload', { volume: 0.8 }); break;
      case 'empty': s.named('empty'); break;
      case 'swap': s.named('swap', { volume: 0.7 }); break;
      case 'melee': s.named(e.hit ? 'meleeHit' : 'meleeSwing'); break;
      case 'spawn': s.named(e.dog ? 'bark' : 'spawn', at()); break;
      case 'attack': s.named(e.dog ? 'growl' : 'snarl', at()); break;
      case 'card': case 'exfilGo': s.named('uiSelect', { bus: 'sfx' }); break;
      case 'exfilOffer': case 'achievement': s.named('challenge'); break;
      case 'exfilWon': s.named('levelUp'); break;
      case 'exfilFailed': s.named('bledOut'); break;
      case 'shock': case 'decoyBurst': s.named('zap', at()); break;
      case 'item': s.named('itemUsed'); break;
      default: if (SAME_NAME.has(e.k)) s.named(e.k); break;
    }
  }

  tick(sim: ArcadeSim, seconds: number): void {
    if (this.paused) return;
    const me = sim.players[sim.viewer];
    this.ambienceIn -= seconds;
    if (this.ambienceIn <= 0) {
      this.ambienceIn = 0.5 + Math.random() * 0.9;
      let pick: ArcadeSim['zombies'][number] | null = null;
      let seen = 0;
      for (const z of sim.zombies) {
        if (!z.live || z.dead || Math.hypot(z.x - me.x, z.y - me.y) > 16) continue;
        seen++;
        if (Math.random() * seen < 1) pick = z;
      }
      if (pick) this.engine.named(pick.dog ? 'growl' : 'groan', { ...this.place(sim, pick.x, pick.y), pitch: -3 + Math.random() * 5 });
    }
    this.heartIn -= seconds;
    if (me.state === 'alive' && me.hp < 0.35 * sim.maxHp && this.heartIn <= 0) {
      this.heartIn = 0.85;
      this.engine.named('heartbeat');
    }
    if (this.musicOn) {
      this.music.setMood(sim.isOver() ? 'calm' : sim.boss() ? 'boss' : sim.phase === 'active' ? 'fight' : 'calm');
    }
  }
}

let shared: ArcadeSound | null = null;

/** The window's one sound director (its audio context lives as long as the window). */
export function arcadeSound(): ArcadeSound {
  shared ??= new ArcadeSound();
  return shared;
}
