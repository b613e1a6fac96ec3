// What the game pages show of the arcade profile kept in the "gravlox" preference: the best round and
// the play time, read with the same normalisation the arcade applies to a loaded profile.

const BEST_KEY = /^[a-z]{1,16}:(classic|hardcore)$/;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A number, or a text holding one, clamped to 0..max and rounded down; anything else 0. */
function count(value: unknown, max: number): number {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  if (typeof n !== 'number' || !Number.isFinite(n)) return 0;
  return Math.floor(Math.min(max, Math.max(0, n)));
}

export interface ArcadeSummary {
  /** The best round of any map and mode; 0 before the first run. */
  bestRound: number;
  /** Career play time in seconds. */
  seconds: number;
  /** When a match last changed the profile (Unix milliseconds), or null. */
  lastAt: number | null;
}

export function arcadeSummary(profile: unknown): ArcadeSummary {
  if (!isObject(profile)) return { bestRound: 0, seconds: 0, lastAt: null };
  const stats = isObject(profile.stats) ? profile.stats : {};
  const bests = isObject(profile.bests) ? Object.entries(profile.bests).slice(0, 16) : [];
  const bestRound = bests.reduce((best, [key, value]) =>
    (BEST_KEY.test(key) && isObject(value) ? Math.max(best, count(value.round, 100_000)) : best), 0);
  const lastAt = count(profile.updatedAt, 9_000_000_000_000_000);
  return { bestRound, seconds: count(stats.seconds, 1_000_000_000_000), lastAt: lastAt > 0 ? lastAt : null };
}
