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
  /** How long the sweeps (`to` and the filter's `to`) take, when shorter than the whole sound. */
  glide?: number;
}
export interface Noise { at?: number; dur: number; gain: number; attack?: number; filter: Filter; tremolo?: { rate: number; depth: number }; send?: number; pan?: number; glide?: number }
export interface Sound { tones?: Tone[]; noises?: Noise[] }
export type Bus = 'sfx' | 'music' | 'ui';
export interface PlayOptions { bus?: Bus; pitch?: number; volume?: number; pan?: number; delay?: number }

export const MAX_VOICES = 144;
const note = (n: number) => 440 * Math.pow(2, (n - 69) / 12);

const tri = (n: number, at: number, dur: number, gain: number, send = 0): Tone => ({ type: 'triangle', freq: note(n), at, dur, gain, send });
const bell = (n: number, at: number, peak: number, partials: readonly (readonly [number, number, number])[], send: number): Tone[] =>
  partials.map(([m, g, len]) => ({ type: 'sine', freq: note(n) * m, at, dur: len, gain: peak * g, send }));

/** The catalogue of named sounds; every one is a few tones and noises. */
export const SOUNDS: Record<string, Sound> = {
  hit: { tones: [{ type: 'square', freq: 2300, dur: 0.028, gain: 0.045, filter: { type: 'highpass', freq: 1500 } }],
    noises: [{ dur: 0.02, gain: 0.035, filter: { type: 'highpass', freq: 5200 } }] },
  head: { tones: [{ type: 'square', freq: 2900, dur: 0.04, gain: 0.05, filter: { type: 'highpass', freq: 1800 } }],
    noises: [{ dur: 0.03, gain: 0.04, filter: { type: 'highpass', freq: 6000 } }] },
  crit: { tones: [{ type: 'triangle', freq: 1800, to: 2600, dur: 0.08, gain: 0.06 }],
    noises: [{ dur: 0.04, gain: 0.04, filter: { type: 'highpass', freq: 5000 } }] },
  godlyHit: { tones: [{ type: 'sawtooth', freq: 700, to: 1400, dur: 0.1, gain: 0.05, send: 0.3 }, { type: 'sine', freq: 140, to: 60, dur: 0.1, gain: 0.2 }] },
  kill: { tones: [{ type: 'sine', freq: 160, to: 46, dur: 0.17, gain: 0.34, attack: 0.002 }, { type: 'square', freq: 900, dur: 0.012, gain: 0.05 }],
    noises: [{ dur: 0.1, gain: 0.18, filter: { type: 'lowpass', freq: 1400, to: 260 } }] },
  killHead: { tones: [{ type: 'sine', freq: 190, to: 50, dur: 0.2, gain: 0.36, attack: 0.002 }, { type: 'square', freq: 1300, dur: 0.02, gain: 0.06 }],
    noises: [{ dur: 0.14, gain: 0.2, filter: { type: 'lowpass', freq: 1800, to: 300 } }] },
  roundStart: { tones: [
    { type: 'sawtooth', freq: note(45), dur: 1.2, gain: 0.07, attack: 0.05, filter: { type: 'lowpass', freq: 900, to: 300 }, send: 0.5 },
    { type: 'sawtooth', freq: note(52), dur: 1.2, gain: 0.05, attack: 0.05, filter: { type: 'lowpass', freq: 900, to: 300 }, send: 0.5 },
    { type: 'sine', freq: 80, to: 40, dur: 0.8, gain: 0.3 }],
    noises: [{ dur: 0.9, gain: 0.06, attack: 0.2, filter: { type: 'lowpass', freq: 500 }, send: 0.4 }] },
  roundEnd: { tones: [64, 67, 71, 76].map((n, i) => tri(n, i * 0.08, 0.7, 0.05, 0.4)) },
  boss: { tones: [
    { type: 'sawtooth', freq: note(33), dur: 2.2, gain: 0.09, attack: 0.2, filter: { type: 'lowpass', freq: 300, to: 1200 }, send: 0.6 },
    { type: 'sawtooth', freq: note(34), dur: 2.2, gain: 0.07, attack: 0.2, filter: { type: 'lowpass', freq: 300, to: 1200 }, send: 0.6 },
    { type: 'sine', freq: 60, to: 30, dur: 1.5, gain: 0.4 }],
    noises: [{ dur: 1.8, gain: 0.08, attack: 0.3, filter: { type: 'lowpass', freq: 400 }, send: 0.4 }] },
  bossDown: { tones: [
    ...[57, 61, 64, 69].map((n): Tone => ({ type: 'sawtooth', freq: note(n), dur: 1.4, gain: 0.05, filter: { type: 'lowpass', freq: 2400, to: 600 }, send: 0.6 })),
    { type: 'sine', freq: 120, to: 30, dur: 0.9, gain: 0.45 }],
    noises: [{ dur: 0.9, gain: 0.2, filter: { type: 'lowpass', freq: 1800, to: 120 }, send: 0.4 }] },
  bossEnrage: { tones: [{ type: 'sawtooth', freq: note(40), to: note(52), dur: 0.8, gain: 0.09, attack: 0.05, vibrato: { rate: 7, depth: 14 }, filter: { type: 'bandpass', freq: 700, q: 2 }, send: 0.4 }],
    noises: [{ dur: 0.6, gain: 0.08, filter: { type: 'bandpass', freq: 1500, q: 1.5 }, tremolo: { rate: 12, depth: 0.7 } }] },
  hounds: { tones: [
    { type: 'triangle', freq: 330, to: 560, dur: 1.3, gain: 0.05, attack: 0.3, vibrato: { rate: 5, depth: 9 }, send: 0.6 },
    { type: 'triangle', freq: 440, to: 700, at: 0.4, dur: 1.1, gain: 0.04, attack: 0.3, vibrato: { rate: 6, depth: 10 }, send: 0.6 }] },
  powerup: { tones: [...[72, 76, 79, 84].map((n, i) => tri(n, i * 0.05, 0.3, 0.05, 0.3)), { type: 'sine', freq: 600, to: 1800, dur: 0.25, gain: 0.03 }] },
  supply: { tones: [
    { type: 'square', freq: 520, dur: 0.05, gain: 0.04, filter: { type: 'lowpass', freq: 2000 } },
    { type: 'square', freq: 780, at: 0.06, dur: 0.07, gain: 0.04, filter: { type: 'lowpass', freq: 2000 } }] },
  purchase: { tones: [{ type: 'triangle', freq: 1320, dur: 0.06, gain: 0.05 }, { type: 'triangle', freq: 1980, at: 0.06, dur: 0.12, gain: 0.05, send: 0.2 }],
    noises: [{ dur: 0.05, gain: 0.03, filter: { type: 'highpass', freq: 6000 } }] },
  perk: { tones: [...[64, 71, 76].map((n, i): Tone => ({ type: 'sine', freq: note(n), at: i * 0.05, dur: 0.6, gain: 0.06, send: 0.4 })),
    { type: 'sine', freq: 120, to: 60, dur: 0.3, gain: 0.25 }] },
  overclock: { tones: [{ type: 'sawtooth', freq: 110, to: 880, dur: 1.2, gain: 0.04, filter: { type: 'lowpass', freq: 600, to: 3000 }, send: 0.3 }],
    noises: [{ dur: 1.2, gain: 0.05, filter: { type: 'bandpass', freq: 1200, to: 4000, q: 1.5 }, tremolo: { rate: 14, depth: 0.6 } }] },
  armor: { tones: [{ type: 'square', freq: 220, dur: 0.08, gain: 0.06, filter: { type: 'lowpass', freq: 1200 } }, { type: 'triangle', freq: 1760, dur: 0.25, gain: 0.03, send: 0.3 }],
    noises: [{ dur: 0.12, gain: 0.14, filter: { type: 'bandpass', freq: 2600, q: 3 } }] },
  gate: { tones: [{ type: 'sine', freq: 70, to: 45, dur: 0.6, gain: 0.35 }, { type: 'square', freq: 140, dur: 0.3, gain: 0.03, filter: { type: 'lowpass', freq: 400 } }],
    noises: [{ dur: 0.7, gain: 0.14, filter: { type: 'lowpass', freq: 900, to: 150 }, send: 0.3 }] },
  denied: { tones: [
    { type: 'square', freq: 200, dur: 0.07, gain: 0.05, filter: { type: 'lowpass', freq: 1200 } },
    { type: 'square', freq: 150, at: 0.09, dur: 0.1, gain: 0.05, filter: { type: 'lowpass', freq: 1200 } }] },
  reelTick: { tones: [{ type: 'square', freq: 1800, dur: 0.012, gain: 0.03, filter: { type: 'highpass', freq: 1200 } }] },
  teddy: { tones: [...[72, 67, 64, 60].map((n, i) => tri(n, i * 0.12, 0.3, 0.05, 0.3)),
    { type: 'sine', freq: 880, to: 440, at: 0.5, dur: 0.6, gain: 0.03, vibrato: { rate: 6, depth: 12 }, send: 0.4 }] },
  whoosh: { noises: [{ dur: 0.35, gain: 0.1, attack: 0.08, filter: { type: 'bandpass', freq: 400, to: 3000, q: 1.2 } }] },
  downedSelf: { tones: [{ type: 'sawtooth', freq: 220, to: 55, dur: 1.1, gain: 0.07, filter: { type: 'lowpass', freq: 1600, to: 200 }, send: 0.4 }, { type: 'sine', freq: 90, to: 40, dur: 0.6, gain: 0.35 }],
    noises: [{ dur: 0.5, gain: 0.1, filter: { type: 'lowpass', freq: 600 } }] },
  revived: { tones: [60, 64, 67, 72].map((n, i): Tone => ({ type: 'sine', freq: note(n), at: i * 0.06, dur: 0.7, gain: 0.06, send: 0.5 })),
    noises: [{ dur: 0.4, gain: 0.03, attack: 0.1, filter: { type: 'highpass', freq: 5000 } }] },
  bledOut: { tones: [
    { type: 'sawtooth', freq: note(45), dur: 1.8, gain: 0.06, filter: { type: 'lowpass', freq: 900, to: 150 }, send: 0.6 },
    { type: 'sawtooth', freq: note(44), dur: 1.8, gain: 0.05, filter: { type: 'lowpass', freq: 900, to: 150 }, send: 0.6 },
    { type: 'sine', freq: 70, to: 30, dur: 1.2, gain: 0.3 }] },
  gameOver: { tones: [{ type: 'sawtooth', freq: note(45), to: note(33), dur: 2, gain: 0.08, filter: { type: 'lowpass', freq: 700, to: 200 }, send: 0.6 },
    { type: 'sine', freq: 65, to: 30, dur: 1.6, gain: 0.3 }] },
  levelUp: { tones: [69, 73, 76, 81].map((n, i) => tri(n, i * 0.07, 0.5, 0.06, 0.4)) },
  tierUp: { tones: [...[76, 83, 88].map((n, i) => tri(n, i * 0.06, 0.5, 0.05, 0.4)), { type: 'square', freq: 2640, dur: 0.04, gain: 0.02, filter: { type: 'highpass', freq: 2000 } }] },
  challenge: { tones: [tri(72, 0, 0.5, 0.05, 0.5), tri(79, 0.1, 0.5, 0.05, 0.5), { type: 'sine', freq: note(91), at: 0.2, dur: 0.8, gain: 0.03, send: 0.6 }] },
  nuke: { tones: [{ type: 'sine', freq: 90, to: 25, dur: 1.6, gain: 0.5, attack: 0.01 }],
    noises: [{ dur: 2, gain: 0.35, filter: { type: 'lowpass', freq: 5000, to: 80 }, send: 0.6 }, { dur: 0.3, gain: 0.2, filter: { type: 'highpass', freq: 2000 } }] },
  mutators: { tones: [50, 56].map((n): Tone => ({ type: 'sawtooth', freq: note(n), dur: 0.9, gain: 0.05, attack: 0.05, filter: { type: 'lowpass', freq: 1400, to: 400 }, send: 0.5 })),
    noises: [{ dur: 0.6, gain: 0.05, filter: { type: 'bandpass', freq: 2000, q: 4 }, tremolo: { rate: 9, depth: 0.8 } }] },
  special: { tones: [38, 45].map((n): Tone => ({ type: 'sawtooth', freq: note(n), dur: 1.4, gain: 0.07, attack: 0.1, filter: { type: 'lowpass', freq: 500, to: 1600 }, send: 0.5 })),
    noises: [{ dur: 1, gain: 0.06, attack: 0.3, filter: { type: 'lowpass', freq: 700 } }] },
  scream: { tones: [{ type: 'sawtooth', freq: 700, to: 1400, dur: 0.7, gain: 0.05, attack: 0.05, vibrato: { rate: 9, depth: 40 }, filter: { type: 'bandpass', freq: 1800, q: 3 }, send: 0.4 }],
    noises: [{ dur: 0.7, gain: 0.06, attack: 0.05, filter: { type: 'bandpass', freq: 2500, q: 2 } }] },
  zap: { tones: [{ type: 'square', freq: 1400, to: 300, dur: 0.18, gain: 0.04, vibrato: { rate: 60, depth: 300 } }],
    noises: [{ dur: 0.2, gain: 0.12, filter: { type: 'bandpass', freq: 3000, q: 2 }, tremolo: { rate: 40, depth: 0.9 } }] },
  itemUsed: { tones: [{ type: 'sine', freq: 660, to: 990, dur: 0.09, gain: 0.05 }], noises: [{ dur: 0.08, gain: 0.04, filter: { type: 'highpass', freq: 3000 } }] },
  heartbeat: { tones: [{ type: 'sine', freq: 58, to: 44, dur: 0.13, gain: 0.34 }, { type: 'sine', freq: 54, to: 40, at: 0.17, dur: 0.12, gain: 0.24 }],
    noises: [{ dur: 0.08, gain: 0.06, filter: { type: 'lowpass', freq: 220 } }] },
  godly: { tones: [
    ...[62, 66, 69, 74, 78].map((n): Tone => ({ type: 'sawtooth', freq: note(n), dur: 2.2, gain: 0.035, attack: 0.1, filter: { type: 'lowpass', freq: 3000, to: 800 }, send: 0.8 })),
    ...[86, 90, 93, 98].map((n, i) => tri(n, 0.2 + i * 0.08, 1.8, 0.04, 0.8)),
    { type: 'sine', freq: 110, to: 30, dur: 1.2, gain: 0.45 }],
    noises: [{ dur: 1.6, gain: 0.06, attack: 0.3, filter: { type: 'highpass', freq: 6000 }, send: 0.6 }] },
  uiNav: { tones: [{ type: 'sine', freq: 1200, dur: 0.03, gain: 0.03 }] },
  uiSelect: { tones: [{ type: 'sine', freq: 900, dur: 0.04, gain: 0.05 }, { type: 'sine', freq: 1350, at: 0.045, dur: 0.06, gain: 0.05 }] },
  uiBack: { tones: [{ type: 'sine', freq: 1100, dur: 0.04, gain: 0.045 }, { type: 'sine', freq: 720, at: 0.045, dur: 0.06, gain: 0.045 }] },
  uiTab: { tones: [{ type: 'triangle', freq: 800, dur: 0.05, gain: 0.04 }] },
  uiError: { tones: [{ type: 'square', freq: 180, dur: 0.14, gain: 0.05, filter: { type: 'lowpass', freq: 900 } }] },
  reload: { tones: [{ type: 'square', freq: 900, at: 0.18, dur: 0.015, gain: 0.03 }],
    noises: [{ dur: 0.05, gain: 0.08, filter: { type: 'bandpass', freq: 2200, q: 3 } }, { at: 0.18, dur: 0.06, gain: 0.1, filter: { type: 'bandpass', freq: 1600, q: 3 } }] },
  empty: { tones: [{ type: 'square', freq: 1500, dur: 0.015, gain: 0.03, filter: { type: 'highpass', freq: 900 } }], noises: [{ dur: 0.02, gain: 0.03, filter: { type: 'highpass', freq: 4000 } }] },
  swap: { tones: [{ type: 'square', freq: 700, at: 0.06, dur: 0.015, gain: 0.025 }], noises: [{ dur: 0.09, gain: 0.06, filter: { type: 'bandpass', freq: 1800, q: 2 } }] },
  meleeSwing: { noises: [{ dur: 0.16, gain: 0.08, attack: 0.02, filter: { type: 'bandpass', freq: 900, to: 2600, q: 1.5 } }] },
  meleeHit: { tones: [{ type: 'sine', freq: 140, to: 60, dur: 0.12, gain: 0.32 }], noises: [{ dur: 0.1, gain: 0.16, filter: { type: 'lowpass', freq: 2200, to: 300 } }] },
  hurt: { tones: [{ type: 'sine', freq: 120, to: 60, dur: 0.2, gain: 0.3 }], noises: [{ dur: 0.12, gain: 0.1, filter: { type: 'lowpass', freq: 900 } }] },
  groan: { tones: [{ type: 'sawtooth', freq: 110, to: 82, dur: 0.9, gain: 0.07, attack: 0.15, vibrato: { rate: 5, depth: 6 }, filter: { type: 'bandpass', freq: 620, q: 3.5 }, send: 0.25 }],
    noises: [{ dur: 0.8, gain: 0.04, attack: 0.2, filter: { type: 'bandpass', freq: 900, q: 2 } }] },
  snarl: { tones: [{ type: 'sawtooth', freq: 140, to: 95, dur: 0.35, gain: 0.07, vibrato: { rate: 12, depth: 10 }, filter: { type: 'bandpass', freq: 800, q: 2 } }] },
  growl: { tones: [{ type: 'sawtooth', freq: 80, to: 60, dur: 0.6, gain: 0.08, attack: 0.05, vibrato: { rate: 18, depth: 8 }, filter: { type: 'lowpass', freq: 500 } }] },
  bark: { tones: [{ type: 'sawtooth', freq: 320, to: 180, dur: 0.12, gain: 0.08, filter: { type: 'bandpass', freq: 1100, q: 2 } }] },
  spawn: { noises: [{ dur: 0.4, gain: 0.08, attack: 0.05, filter: { type: 'lowpass', freq: 600, to: 150 } }] },
  armourBreak: { tones: [{ type: 'square', freq: 1250, to: 400, dur: 0.2, gain: 0.04 }, { type: 'triangle', freq: 2100, dur: 0.12, gain: 0.03 }],
    noises: [{ dur: 0.25, gain: 0.16, filter: { type: 'bandpass', freq: 3200, q: 4 } }] },
  decoy: { tones: [{ type: 'square', freq: 1600, to: 2200, dur: 0.08, gain: 0.04 }, { type: 'square', freq: 2200, to: 1500, at: 0.1, dur: 0.08, gain: 0.04 }] },
  ready: { tones: [tri(69, 0, 0.35, 0.05, 0.3), tri(76, 0.08, 0.35, 0.05, 0.3)] },
  // The rarity jingles at the end of a crate roll.
  common: { tones: [tri(76, 0, 0.4, 0.06, 0.3)] },
  rare: { tones: [tri(76, 0, 0.6, 0.06, 0.4), tri(83, 0.07, 0.6, 0.06, 0.4)] },
  epic: { tones: [76, 80, 83, 88].map((n, i) => tri(n, i * 0.06, 0.9, 0.055, 0.5)), noises: [{ dur: 0.6, gain: 0.03, filter: { type: 'highpass', freq: 6500 } }] },
  legendary: { tones: [
    ...[69, 73, 76, 81].map((n): Tone => ({ type: 'sawtooth', freq: note(n), dur: 1.6, gain: 0.04, attack: 0.03, filter: { type: 'lowpass', freq: 2600, to: 900 }, send: 0.7 })),
    ...[81, 85, 88, 93].map((n, i) => tri(n, 0.12 + i * 0.05, 1.5, 0.05, 0.7)),
    { type: 'sine', freq: 96, to: 36, dur: 0.8, gain: 0.4 }],
    noises: [{ dur: 1.2, gain: 0.035, attack: 0.2, filter: { type: 'highpass', freq: 6500 }, send: 0.6 }, { dur: 0.6, gain: 0.12, filter: { type: 'lowpass', freq: 1200, to: 150 } }] },
};

/** Gun shots by weapon class, with "ray" for the Unholy Hellbringer and "godly" for the Godslayer. */
export const GUNS: Record<string, Sound> = {
  pistol: { tones: [{ type: 'sine', freq: 170, to: 60, dur: 0.08, gain: 0.22 }, { type: 'square', freq: 2600, dur: 0.01, gain: 0.04 }],
    noises: [{ dur: 0.1, gain: 0.2, filter: { type: 'bandpass', freq: 2300, to: 800, q: 0.9 }, send: 0.12 }] },
  shotgun: { tones: [{ type: 'sine', freq: 110, to: 38, dur: 0.24, gain: 0.42 }],
    noises: [{ dur: 0.26, gain: 0.32, filter: { type: 'lowpass', freq: 4200, to: 280 }, send: 0.22 }, { dur: 0.04, gain: 0.12, filter: { type: 'highpass', freq: 3500 } }] },
  smg: { tones: [{ type: 'sine', freq: 200, to: 80, dur: 0.06, gain: 0.18 }, { type: 'square', freq: 3000, dur: 0.008, gain: 0.035 }],
    noises: [{ dur: 0.07, gain: 0.16, filter: { type: 'bandpass', freq: 2800, to: 1200, q: 1 }, send: 0.08 }] },
  rifle: { tones: [{ type: 'sine', freq: 150, to: 50, dur: 0.11, gain: 0.28 }, { type: 'square', freq: 2400, dur: 0.01, gain: 0.04 }],
    noises: [{ dur: 0.14, gain: 0.24, filter: { type: 'bandpass', freq: 2000, to: 600, q: 0.8 }, send: 0.15 }] },
  lmg: { tones: [{ type: 'sine', freq: 120, to: 45, dur: 0.13, gain: 0.32 }, { type: 'square', freq: 1900, dur: 0.01, gain: 0.04 }],
    noises: [{ dur: 0.16, gain: 0.26, filter: { type: 'lowpass', freq: 3500, to: 500 }, send: 0.15 }] },
  marksman: { tones: [{ type: 'sine', freq: 140, to: 45, dur: 0.18, gain: 0.34 }],
    noises: [{ dur: 0.22, gain: 0.26, filter: { type: 'bandpass', freq: 2400, to: 500, q: 0.7 }, send: 0.25 }, { dur: 0.03, gain: 0.1, filter: { type: 'highpass', freq: 5000 } }] },
  sniper: { tones: [{ type: 'sine', freq: 100, to: 32, dur: 0.32, gain: 0.45 }, { type: 'square', freq: 3200, dur: 0.012, gain: 0.04 }],
    noises: [{ dur: 0.4, gain: 0.3, filter: { type: 'lowpass', freq: 5000, to: 200 }, send: 0.4 }, { dur: 0.04, gain: 0.14, filter: { type: 'highpass', freq: 4500 } }] },
  wonder: { tones: [{ type: 'sawtooth', freq: 900, to: 200, dur: 0.25, gain: 0.06, vibrato: { rate: 30, depth: 80 }, filter: { type: 'lowpass', freq: 3000 }, send: 0.4 },
    { type: 'sine', freq: 300, to: 80, dur: 0.2, gain: 0.2 }],
    noises: [{ dur: 0.2, gain: 0.08, filter: { type: 'bandpass', freq: 3000, q: 3 } }] },
  melee: { noises: [{ dur: 0.14, gain: 0.09, attack: 0.015, filter: { type: 'bandpass', freq: 800, to: 2400, q: 1.4 } }] },
  ray: { tones: [{ type: 'sawtooth', freq: 1600, to: 300, dur: 0.3, gain: 0.05, vibrato: { rate: 40, depth: 120 }, filter: { type: 'bandpass', freq: 1800, to: 600, q: 2 }, send: 0.4 },
    { type: 'square', freq: 110, dur: 0.2, gain: 0.04, filter: { type: 'lowpass', freq: 600 } }],
    noises: [{ dur: 0.25, gain: 0.06, filter: { type: 'highpass', freq: 3000 }, tremolo: { rate: 30, depth: 0.8 } }] },
  godly: { tones: [{ type: 'sawtooth', freq: 220, to: 55, dur: 0.5, gain: 0.08, filter: { type: 'lowpass', freq: 4000, to: 400 }, send: 0.6 },
    { type: 'sine', freq: 90, to: 28, dur: 0.6, gain: 0.5 }, tri(93, 0.02, 0.6, 0.04, 0.7)],
    noises: [{ dur: 0.5, gain: 0.3, filter: { type: 'lowpass', freq: 6000, to: 200 }, send: 0.5 }] },
};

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
  /** Per bus, where its voices' reverb sends go: a gain at the bus level, so a silent bus has no echo either. */
  private sends: Record<Bus, GainNode> | null = null;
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
        // A gain at level `v` feeding `into`: the buses feed the compressor, their reverb sends the reverb.
        const gainInto = (into: AudioNode, v: number) => {
          const g = ctx.createGain();
          g.gain.value = v;
          g.connect(into);
          return g;
        };
        const levelled = (into: AudioNode) =>
          ({ sfx: gainInto(into, this.levels.sfx), music: gainInto(into, this.levels.music), ui: gainInto(into, this.levels.ui) });
        this.buses = levelled(comp);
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
        this.sends = levelled(reverb);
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
    if (!ctx || !this.buses || !this.sends || !this.master) return;
    try {
      const t = ctx.currentTime;
      this.master.gain.setTargetAtTime(this.levels.master * (this.ducked ? 0.25 : 1), t, this.ducked ? 0.05 : 0.03);
      for (const g of [this.buses, this.sends]) {
        g.sfx.gain.setTargetAtTime(this.levels.sfx, t, 0.03);
        g.ui.gain.setTargetAtTime(this.levels.ui, t, 0.03);
        g.music.gain.setTargetAtTime(this.levels.music, t, 0.08);
      }
    } catch {
      // levels are best effort
    }
  }

  /** Plays a sound; the whole sound is dropped when it would pass the voice cap. */
  playSound(sound: Sound, o: PlayOptions = {}): void {
    const volume = o.volume ?? 1;
    if (volume <= 0.001) return;
    const tones = sound.tones ?? [], noises = sound.noises ?? [];
    if (this.voices + tones.length + noises.length > MAX_VOICES) return;
    const ctx = this.context();
    if (!ctx) return;
    try {
      const out = this.buses![o.bus ?? 'sfx'];
      const wet = this.sends![o.bus ?? 'sfx'];
      const start = ctx.currentTime + (o.delay ?? 0);
      const k = Math.pow(2, (o.pitch ?? 0) / 12);
      for (const tn of tones) {
        const at = start + (tn.at ?? 0);
        const osc = ctx.createOscillator();
        const extra: AudioNode[] = [];
        osc.type = tn.type;
        osc.frequency.setValueAtTime(Math.max(20, tn.freq * k), at);
        if (tn.to) osc.frequency.exponentialRampToValueAtTime(Math.max(20, tn.to * k), at + (tn.glide ?? tn.dur));
        if (tn.detune) osc.detune.value = tn.detune;
        if (tn.vibrato) extra.push(...this.wobble(ctx, tn.vibrato.rate, tn.vibrato.depth, osc.frequency, at, at + tn.dur + 0.08));
        this.voice(ctx, osc, tn, at, volume, o.pan ?? 0, out, wet, extra);
      }
      for (const nz of noises) {
        const src = ctx.createBufferSource();
        src.buffer = this.noise;
        src.loop = true;
        this.voice(ctx, src, nz, start + (nz.at ?? 0), volume, o.pan ?? 0, out, wet, [], Math.random());
      }
    } catch {
      // a voice that cannot be built is skipped
    }
  }

  /** An oscillator of `rate` Hz swinging `param` by `depth`, sounding from `from` to `until`. */
  private wobble(ctx: AudioContext, rate: number, depth: number, param: AudioParam, from: number, until: number): AudioNode[] {
    const lfo = ctx.createOscillator();
    const amount = ctx.createGain();
    lfo.frequency.value = rate;
    amount.gain.value = depth;
    lfo.connect(amount);
    amount.connect(param);
    lfo.start(from);
    lfo.stop(until);
    return [lfo, amount];
  }

  private voice(
    ctx: AudioContext, src: AudioScheduledSourceNode, v: Tone | Noise, at: number, volume: number, pan: number, out: GainNode,
    wet: GainNode, extra: AudioNode[], offset?: number,
  ): void {
    const nodes: AudioNode[] = [src, ...extra];
    let node: AudioNode = src;
    if (v.filter) {
      const f = ctx.createBiquadFilter();
      f.type = v.filter.type;
      f.frequency.setValueAtTime(Math.max(20, v.filter.freq), at);
      if (v.filter.to) f.frequency.exponentialRampToValueAtTime(Math.max(20, v.filter.to), at + (v.glide ?? v.dur));
      if (v.filter.q) f.Q.value = v.filter.q;
      node.connect(f);
      node = f;
      nodes.push(f);
    }
    const trem = 'tremolo' in v ? v.tremolo : undefined;
    if (trem) {
      // A gain of 1 - depth, swung by the tremolo oscillator.
      const g = ctx.createGain();
      g.gain.value = 1 - trem.depth;
      nodes.push(g, ...this.wobble(ctx, trem.rate, trem.depth, g.gain, at, at + v.dur + 0.08));
      node.connect(g);
      node = g;
    }
    const env = ctx.createGain();
    nodes.push(env);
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
      nodes.push(sp);
    }
    node.connect(out);
    if (v.send) {
      const s = ctx.createGain();
      s.gain.value = v.send;
      node.connect(s);
      s.connect(wet);
      nodes.push(s);
    }
    if (offset !== undefined) (src as AudioBufferSourceNode).start(at, offset);
    else src.start(at);
    src.stop(at + v.dur + 0.08);
    this.voices++;
    src.onended = () => {
      this.voices--;
      for (const n of nodes) {
        try {
          n.disconnect();
        } catch {
          // already gone
        }
      }
    };
  }

  /** A named sound with its throttle and pitch jitter. */
  named(name: string, o: PlayOptions = {}): void {
    const now = this.now();
    const gap = THROTTLE_MS[name];
    if (gap !== undefined && now - (this.last.get(name) ?? -1e9) < gap) return;
    this.last.set(name, now);
    const sound = SOUNDS[name];
    if (!sound) return;
    const pitch = (o.pitch ?? 0) + (JITTERED.has(name) ? (Math.random() * 2 - 1) * 1.2 : 0);
    this.playSound(sound, { bus: name.startsWith('ui') ? 'ui' : 'sfx', ...o, pitch });
  }

  private gunAt = -1e9;
  private godlyAt = -1e9;
  gun(cls: string, o: PlayOptions = {}): void {
    const now = this.now();
    if (cls === 'godly' ? now - this.godlyAt < 70 : now - this.gunAt < 18) return;
    if (cls === 'godly') this.godlyAt = now;
    else this.gunAt = now;
    this.playSound(GUNS[cls] ?? GUNS.pistol, { ...o, pitch: (Math.random() * 2 - 1) * 0.6 });
  }

  get musicBus(): GainNode | null {
    return this.bus('music');
  }

  /** Where the reverb sends of a bus go; null while there is no sound. */
  sendOf(name: Bus): AudioNode | null {
    return this.context() ? this.sends![name] : null;
  }
}

export type Mood = 'off' | 'menu' | 'calm' | 'fight' | 'boss';

/** The repeating timer the score runs on; tests drive it by hand. */
export interface MusicTimer {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const browserTimer: MusicTimer = {
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

/** The score's timer runs this often and schedules every beat due within the look-ahead. */
export const MUSIC_TIMER_MS = 100;
export const MUSIC_AHEAD_S = 0.3;

const BELL_NOTES = [57, 60, 62, 64, 67, 69, 72];
const BOSS_LINE = [45, 48, 52, 57, 52, 48, 46, 50];
const MUSIC_BELL = [[1, 1, 3.2], [2.76, 0.45, 2.2], [5.4, 0.25, 1.4]] as const;

interface Drone { oscs: OscillatorNode[]; lfo: OscillatorNode; nodes: AudioNode[]; gain: GainNode; filter: BiquadFilterNode }

/**
 * The generative score: a detuned drone whose level and brightness follow the mood, and beats (thumps,
 * ticks, boss plucks, bells, menu glides) scheduled a little ahead of the audio clock by a coarse timer,
 * so they stay on time without a thread of their own.
 */
export class Music {
  mood: Mood = 'off';
  /** 0 at round 0, 1 from round 30 on. */
  intensity = 0;
  private drone: Drone | null = null;
  private timer: unknown = null;
  private beat = 0;
  private nextAt = 0;

  constructor(
    private readonly engine: SoundEngine,
    private readonly clock: MusicTimer = browserTimer,
    private readonly random: () => number = Math.random,
  ) {}

  setIntensity(round: number): void {
    this.intensity = Math.min(1, Math.max(0, (Number(round) || 0) / 30));
  }

  /** Seconds per beat for the mood and intensity. */
  beatLength(): number {
    const bpm = this.mood === 'boss' ? 132 : this.mood === 'fight' ? 78 + 44 * this.intensity : 60;
    return 60 / bpm;
  }

  setMood(mood: Mood): void {
    if (mood === this.mood) return;
    this.mood = mood;
    if (mood === 'off') {
      this.stopBeats();
      this.fadeDrone();
      return;
    }
    const out = this.engine.musicBus;
    const ctx = out ? this.engine.context() : null;
    if (!ctx || !out) return;
    try {
      const d = (this.drone ??= this.makeDrone(ctx, out));
      const level = { menu: 0.05, calm: 0.04, fight: 0.06, boss: 0.075 }[mood];
      d.gain.gain.setTargetAtTime(level, ctx.currentTime, 0.8);
      d.filter.frequency.setTargetAtTime(mood === 'boss' ? 380 : mood === 'fight' ? 280 : 200, ctx.currentTime, 1.2);
    } catch {
      // music is best effort
    }
    if (this.timer === null) {
      this.beat = 0;
      this.nextAt = ctx.currentTime + 0.05;
      this.timer = this.clock.setInterval(() => this.schedule(), MUSIC_TIMER_MS);
      this.schedule();
    }
  }

  get playing(): boolean {
    return this.drone !== null;
  }

  /** Whether the beat timer runs. */
  get running(): boolean {
    return this.timer !== null;
  }

  /** Plays every beat that falls due within the look-ahead. */
  schedule(): void {
    if (this.mood === 'off') return;
    const ctx = this.engine.context();
    if (!ctx) return;
    try {
      const now = ctx.currentTime;
      // After a stall (a hidden page slows timers) the missed beats are dropped, not played in a burst.
      if (this.nextAt < now) this.nextAt = now;
      while (this.nextAt < now + MUSIC_AHEAD_S) {
        this.playBeat(this.beat, this.nextAt - now);
        this.beat++;
        this.nextAt += this.beatLength();
      }
    } catch {
      // music is best effort
    }
  }

  private playBeat(b: number, delay: number): void {
    const e = this.engine, mood = this.mood, k = this.intensity;
    const o: PlayOptions = { bus: 'music', delay };
    const heavy = mood === 'fight' || mood === 'boss';
    if (heavy) {
      e.playSound({ tones: [{ type: 'sine', freq: 62, to: 32, glide: 0.18, dur: 0.22, gain: 0.22 + 0.1 * k, attack: 0.008 }] }, o);
      if (b % 2 === 0) e.playSound({ tones: [{ type: 'sine', freq: 58, to: 30, glide: 0.18, dur: 0.22, gain: 0.12, attack: 0.008 }] }, { ...o, delay: delay + 0.16 });
      else if (k > 0.3) e.playSound({ noises: [{ dur: 0.05, gain: 0.02 + 0.02 * k, filter: { type: 'highpass', freq: 6500 } }] }, o);
    }
    if (mood === 'boss') {
      for (let i = 0; i < 2; i++) {
        const n = BOSS_LINE[(2 * b + i) % BOSS_LINE.length]!;
        e.playSound({ tones: [{ type: 'sawtooth', freq: note(n), dur: 0.22, gain: 0.035, filter: { type: 'lowpass', freq: 1800, to: 260 }, glide: 0.2 }] },
          { ...o, delay: delay + (i * 30) / 132 });
      }
    }
    const every = mood === 'menu' ? 6 : mood === 'calm' ? 5 : 8;
    if (b % every === 0 && this.random() < 0.8) {
      const n = BELL_NOTES[Math.min(BELL_NOTES.length - 1, Math.floor(this.random() * BELL_NOTES.length))]! - (heavy ? 12 : 0);
      e.playSound({ tones: bell(n, 0, heavy ? 0.03 : 0.045, MUSIC_BELL, 0.7) }, o);
    }
    if (mood === 'menu' && b % 16 === 8) {
      e.playSound({ tones: [{ type: 'sine', freq: note(81), to: note(74), glide: 2.4, attack: 0.8, dur: 2.6, gain: 0.018, send: 0.5 }] }, o);
    }
  }

  private makeDrone(ctx: AudioContext, out: GainNode): Drone {
    const gain = ctx.createGain();
    gain.gain.value = 0.0001;
    const filter = ctx.createBiquadFilter();
    filter.type = 'lowpass';
    filter.frequency.value = 200;
    filter.Q.value = 2;
    filter.connect(gain);
    gain.connect(out);
    const nodes: AudioNode[] = [gain, filter];
    const reverb = this.engine.sendOf('music');
    if (reverb) {
      const send = ctx.createGain();
      send.gain.value = 0.25;
      gain.connect(send);
      send.connect(reverb);
      nodes.push(send);
    }
    // The cut-off drifts slowly around its base.
    const lfo = ctx.createOscillator();
    const depth = ctx.createGain();
    lfo.frequency.value = 0.07;
    depth.gain.value = 90;
    lfo.connect(depth);
    depth.connect(filter.frequency);
    lfo.start();
    nodes.push(lfo, depth);
    const oscs = ([[33, -7], [33, 6], [40, 0], [45, 0]] as const).map(([n, cents]) => {
      const o = ctx.createOscillator();
      o.type = 'sawtooth';
      o.frequency.value = note(n);
      o.detune.value = cents;
      o.connect(filter);
      o.start();
      nodes.push(o);
      return o;
    });
    return { oscs, lfo, nodes, gain, filter };
  }

  /** Fades the drone out and releases it 2.5 s later. */
  private fadeDrone(): void {
    const d = this.drone;
    this.drone = null;
    const ctx = d ? this.engine.context() : null;
    if (!d || !ctx) return;
    try {
      const t = ctx.currentTime;
      d.gain.gain.setTargetAtTime(0.0001, t, 0.4);
      d.oscs[0]!.onended = () => {
        for (const n of d.nodes) {
          try {
            n.disconnect();
          } catch {
            // already gone
          }
        }
      };
      for (const o of [...d.oscs, d.lfo]) o.stop(t + 2.5);
    } catch {
      // music is best effort
    }
  }

  private stopBeats(): void {
    if (this.timer === null) return;
    try {
      this.clock.clearInterval(this.timer);
    } catch {
      // the timer is gone with the page
    }
    this.timer = null;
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

const RARITIES = new Set(['common', 'rare', 'epic', 'legendary']);
const SAME_NAME = new Set(['nuke', 'perk', 'armor', 'gate', 'denied', 'godly', 'boss', 'bossDown', 'bossEnrage', 'hounds', 'mutators', 'decoy', 'ready']);

/** The director: settings, menu music, pause ducking, and events and ambience to sounds. */
export class ArcadeSound {
  readonly engine: SoundEngine;
  readonly music: Music;
  private musicOn = true;
  private paused = false;
  private ambienceIn = 1;
  private heartIn = 0;

  constructor(engine = new SoundEngine(), timer?: MusicTimer) {
    this.engine = engine;
    this.music = new Music(engine, timer);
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

  /** The jingle of a rarity, played once when the crate's reel stops on a gun. */
  jingle(rarity: string): void {
    if (RARITIES.has(rarity)) this.engine.named(rarity);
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
      case 'chain': s.playSound(chainStinger(CHAIN_LEVEL[String(e.tier)] ?? 1)); break;
      case 'streak': s.playSound(streakStinger(STREAK_LEVEL[String(e.tier)] ?? 1)); break;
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
      case 'spawn': s.named(e.kind === 'dog' ? 'bark' : 'spawn', at()); break;
      case 'attack': s.named(e.dog ? 'growl' : 'snarl', at()); break;
      case 'card': case 'exfilGo': s.named('uiSelect'); break;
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
      this.music.setIntensity(sim.round);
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
