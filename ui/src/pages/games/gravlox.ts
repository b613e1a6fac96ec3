// What the game pages show of the arcade profile kept in the "gravlox" preference: the best round and
// the play time, read with the same normalisation the arcade applies to a loaded profile.
import { sanitizeProfile } from '../../arcade/profile/profile';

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
