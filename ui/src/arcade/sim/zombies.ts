// The zombie record, the kinds and their tables.

export interface Zombie {
  id: number;
  live: boolean;
  dead: boolean;
  deadAt: number;
  killedBy: '' | 'kill' | 'head' | 'melee' | 'godly' | 'nuke';
  x: number; y: number; px: number; py: number; vx: number; vy: number;
  r: number;
  face: number;
  hp: number; maxHp: number;
  armor: number; armorMax: number;
  sp: number; baseSp: number; rate: number;
  brute: boolean; boss: boolean; dog: boolean;
  special: SpecialId | null;
  frenzyUntil: number; nextScreamAt: number;
  bossPhase: number;
  riseUntil: number; spawnedAt: number;
  attackAt: number; nextAttackAt: number; hitPlayerAt: number;
  straggler: boolean;
  progressAt: number; bestDist: number;
  losAt: number; los: boolean;
  variant: number;
  hitFlash: number;
  pointHits: number;
  gait: number;
  round: number;
  checkAt: number; checkX: number; checkY: number; stuck: number; straightUntil: number;
}

export function emptyZombie(id: number): Zombie {
  return {
    id, live: false, dead: false, deadAt: 0, killedBy: '',
    x: 0, y: 0, px: 0, py: 0, vx: 0, vy: 0, r: 0.38, face: 0,
    hp: 0, maxHp: 0, armor: 0, armorMax: 0, sp: 1, baseSp: 1, rate: 1,
    brute: false, boss: false, dog: false, special: null,
    frenzyUntil: 0, nextScreamAt: 0, bossPhase: 0, riseUntil: 0, spawnedAt: 0,
    attackAt: 0, nextAttackAt: 0, hitPlayerAt: -1e9, straggler: false,
    progressAt: 0, bestDist: Infinity, losAt: 0, los: false, variant: 0, hitFlash: 0, pointHits: 0,
    gait: 0, round: 0, checkAt: 0, checkX: 0, checkY: 0, stuck: 0, straightUntil: 0,
  };
}

export const SPEED = [0, 1.45, 2.75, 4.7];
export const HOUND_SPEED = 5.8;
export const RADIUS = { zombie: 0.38, bloater: 0.5, brute: 0.62, boss: 0.9, hound: 0.34 };

export type SpecialId = 'bloater' | 'screamer' | 'armored' | 'stalker';

export interface Special {
  id: SpecialId;
  start: number;
  base: number;
  perRound: number;
  max: number;
  health: number;
  /** Fixed speed class, or 0 when rolled. */
  sp: number;
  maxAlive: number;
  banner: string;
}

export const SPECIALS: readonly Special[] = [
  { id: 'bloater', start: 12, base: 0.04, perRound: 0.003, max: 0.1, health: 1.6, sp: 1, maxAlive: 6, banner: 'Bloaters! They burst into toxic gas' },
  { id: 'screamer', start: 12, base: 0.02, perRound: 0.002, max: 0.05, health: 1.2, sp: 2, maxAlive: 2, banner: 'Screamer! It drives the horde into a frenzy' },
  { id: 'armored', start: 16, base: 0.04, perRound: 0.004, max: 0.12, health: 1, sp: 0, maxAlive: 10, banner: 'Armoured zombies! Break their armour first' },
  { id: 'stalker', start: 22, base: 0.03, perRound: 0.003, max: 0.08, health: 0.8, sp: 3, maxAlive: 6, banner: 'Stalkers! Watch for the shimmer' },
];

export function specialChance(s: Special, n: number): number {
  return n < s.start ? 0 : Math.min(s.max, s.base + (n - s.start) * s.perRound);
}

export const MUTATORS = ['frenzy', 'ironclad', 'bloodlust', 'swarm', 'fog', 'noregen', 'thickskull', 'toxic'] as const;

export function mutatorCount(n: number, u: number): number {
  if (n >= 40) return 3;
  if (n >= 25) return 2;
  if (n >= 15) return 1;
  if (n >= 10 && u < 0.35) return 1;
  return 0;
}

/** Shares of walkers and joggers at round n. */
export function speedMix(n: number): [number, number] {
  if (n <= 2) return [1, 0];
  if (n <= 4) return [0.7, 0.3];
  if (n <= 7) return [0.3, 0.5];
  if (n <= 12) return [0.1, 0.4];
  if (n <= 19) return [0, 0.3];
  if (n <= 39) return [0, 0.1];
  return [0, 0];
}

/** Solo easing E(n, p). */
export function easing(n: number, p: number): number {
  if (p > 1) return 0;
  if (n <= 12) return 1;
  return Math.max(0, (15 - n) / 3);
}

export function bruteChance(n: number): number {
  return n < 20 ? 0 : Math.min(0.12, 0.02 + 0.001 * (n - 20));
}

export function sprintRate(n: number, p: number): number {
  const r0 = n <= 12 ? 1 : Math.min(1.2, 1 + 0.008 * (n - 12));
  return r0 - (r0 - 0.9) * easing(n, p);
}

export function kindOf(z: Zombie): 'boss' | 'dog' | 'brute' | 'sprinter' | 'runner' | 'walker' {
  if (z.boss) return 'boss';
  if (z.dog) return 'dog';
  if (z.brute) return 'brute';
  if (z.sp === 3) return 'sprinter';
  if (z.sp === 2) return 'runner';
  return 'walker';
}
