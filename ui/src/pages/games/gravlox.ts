// What the game pages show of the arcade profile kept in the "gravlox" preference: the best round and
// the play time, read with the same normalisation the arcade applies to a loaded profile.
import { sanitizeProfile } from '../../arcade/profile/profile';
import { levelFromXp, rankTitle } from '../../arcade/profile/progression';
import { plugArcade } from '../../stores/accountSources';
import type { ArcadeSummary as IdArcadeSummary } from '../../stores/accountSources';
import { useAppStore } from '../../stores/app';
import { RANKS } from '../../arcade/profile/tables';

export interface ArcadeSummary {
  /** The best round of any map and mode; 0 before the first run. */
  bestRound: number;
  /** Career play time in seconds. */
  seconds: number;
  /** When a match last changed the profile (Unix milliseconds), or null. */
  lastAt: number | null;
}

export function arcadeSummary(stored: unknown): ArcadeSummary {
  const profile = sanitizeProfile(stored);
  const bestRound = Object.values(profile.bests).reduce((best, run) => Math.max(best, run.round), 0);
  return { bestRound, seconds: profile.stats.seconds, lastAt: profile.updatedAt > 0 ? profile.updatedAt : null };
}

/** The profile as the Korvi ID shows it: whether a match was played, the rank with its colour, the level,
 * the best round and the time played. */
export function idArcadeSummary(stored: unknown): IdArcadeSummary {
  const profile = sanitizeProfile(stored);
  const level = levelFromXp(profile.xp);
  const rank = rankTitle(level);
  const { bestRound, seconds } = arcadeSummary(profile);
  return { played: profile.stats.games > 0, rank: rank.title, colour: rank.colour, level, bestRound, seconds };
}

/** Lets the Korvi ID read the arcade profile kept in this window's preferences. */
export function plugArcadeProfile(): void {
  plugArcade(() => idArcadeSummary(useAppStore().prefs.gravlox));
}

/** The way to the next rank: "Top rank", "1 level to {rank}" or "{n} levels to {rank}" (English, for t()). */
export function nextRankText(level: number): { text: string; params: Record<string, string | number> } {
  const next = RANKS.find((r) => r.from > level);
  if (!next) return { text: 'Top rank', params: {} };
  const n = next.from - level;
  return n === 1 ? { text: '1 level to {rank}', params: { rank: next.title } } : { text: '{n} levels to {rank}', params: { n, rank: next.title } };
}

/** Play time as the game page shows it: "{n} min" below an hour, else "{n} h" in whole hours. */
export function playedText(seconds: number): { text: string; params: Record<string, number> } {
  const minutes = Math.floor(Math.max(0, Number.isFinite(seconds) ? seconds : 0) / 60);
  return minutes < 60 ? { text: '{n} min', params: { n: minutes } } : { text: '{n} h', params: { n: Math.floor(minutes / 60) } };
}

/** The index of the rank a level holds (0 for the lowest). */
export function rankIndex(level: number): number {
  return RANKS.indexOf(rankTitle(level));
}
