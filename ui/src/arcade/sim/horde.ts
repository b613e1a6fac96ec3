// How many zombies come, how tough they are and how hard they hit, round by round.
import { pow } from './fmath';

export function isHoundRound(n: number): boolean {
  return n % 5 === 0 && n % 10 !== 0;
}

export function isBossRound(n: number): boolean {
  return n > 0 && n % 10 === 0;
}

/** Zombies of round n for p players. */
export function roundCount(n: number, p: number): number {
  n = Math.max(1, n);
  p = Math.min(6, Math.max(1, p));
  const base = n <= 5 ? [6, 8, 13, 18, 24][n - 1] : Math.min(110, 24 + 3 * (n - 5));
  const share = 0.35 + 0.25 * Math.min(1, Math.max(0, (n - 10) / 10));
  return Math.round(base * (1 + share * (p - 1)));
}

/** Hounds of hound round n for p players. */
export function houndCount(n: number, p: number): number {
  return 6 * p + Math.floor(n / 2);
}

export function baseHealth(n: number): number {
  if (n <= 9) return 150 + 100 * (n - 1);
  return Math.min(2000000000, Math.round(950 * pow(1.1, n - 9)));
}

export function bossMultiplier(n: number): number {
  return n >= 20 ? 40 : 30;
}

export function baseDamage(n: number): number {
  if (n < 10) return 35;
  if (n < 15) return 45;
  if (n < 30) return 50;
  if (n < 50) return 60;
  if (n < 75) return 75;
  if (n < 100) return 90;
  return 110;
}

/** The extraction wave offered at round r: its horde and its time limit in ms. */
export function extractionHorde(r: number): number {
  return Math.max(1, Math.round(0.75 * roundCount(r, 1)));
}

export function extractionTimer(r: number): number {
  return Math.min(180000, 90000 + 3000 * r);
}
