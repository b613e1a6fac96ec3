// Progression between matches: levels and rank titles from experience, prestige, Bones, the Bones
// store's upgrades and items, and what a finished match adds to the profile. Every function is pure:
// it answers a new profile and never changes the one it was given.
import type { MatchSetup, MatchSummary, Mode } from '../sim/types';
import {
  BEST_KEY, LIMITS, bestKey, cloneProfile, readBestRun, readCount, readNumber,
} from './profile';
import type { ArcadeProfile, BestRun } from './profile';
import {
  ACHIEVEMENTS, ITEMS, MAX_LEVEL, MAX_PRESTIGE, PRESTIGE_BONES, RANKS, findItem, findUpgrade, isAchievementId,
} from './tables';
import type { AchievementId, ItemId, RankInfo } from './tables';

/** Experience needed for a level (1..500): round(400 * (level - 1)^1.6). */
export function xpForLevel(level: number): number {
  const l = Math.min(MAX_LEVEL, Math.max(1, Math.floor(level)));
  return Math.round(400 * Math.pow(l - 1, 1.6));
}

/** The level reached with `xp` experience: a guess from the inverse formula, then stepped to fit. */
export function levelFromXp(xp: number): number {
  const x = Number.isFinite(xp) ? Math.max(0, xp) : 0;
  let level = Math.min(MAX_LEVEL, Math.max(1, Math.floor(Math.pow(x / 400, 1 / 1.6)) + 1));
  while (level > 1 && x < xpForLevel(level)) level--;
  while (level < MAX_LEVEL && x >= xpForLevel(level + 1)) level++;
  return level;
}

/** The share (0..1) of the way from the level's requirement to the next one; 1 at the top level. */
export function levelProgress(xp: number): number {
  const level = levelFromXp(xp);
  if (level >= MAX_LEVEL) return 1;
  const from = xpForLevel(level);
  return Math.min(1, Math.max(0, (xp - from) / (xpForLevel(level + 1) - from)));
}

/** The rank of a level: the highest row it has reached ("Recruit" below every row). */
export function rankTitle(level: number): RankInfo {
  let rank = RANKS[0]!;
  for (const r of RANKS) if (level >= r.from) rank = r;
  return rank;
}

export function prestigeXpFactor(prestige: number): number {
  return 1 + 0.05 * readCount(prestige, MAX_PRESTIGE);
}

export function canPrestige(profile: ArcadeProfile): boolean {
  return levelFromXp(profile.xp) >= MAX_LEVEL && profile.prestige < MAX_PRESTIGE;
}

/** One more prestige: experience back to 0 and that prestige's Bones; unchanged when not allowed. */
export function prestigeProfile(profile: ArcadeProfile): ArcadeProfile {
  const next = cloneProfile(profile);
  if (!canPrestige(profile)) return next;
  next.prestige = profile.prestige + 1;
  next.xp = 0;
  next.bones = Math.min(LIMITS.bones, profile.bones + PRESTIGE_BONES[next.prestige - 1]!);
  return next;
}

/**
 * The value the bought tier of an upgrade gives (tiers past the table use the last); 0 when none is
 * bought or the entry is unreadable. The match reads a player's upgrades through this too.
 */
export function upgradeValue(upgrades: Readonly<Record<string, unknown>> | null | undefined, id: string): number {
  const u = findUpgrade(id);
  const tier = upgrades && typeof upgrades === 'object' && Object.prototype.hasOwnProperty.call(upgrades, id) ? readCount(upgrades[id], 1e6) : 0;
  if (!u || tier <= 0) return 0;
  return u.tiers[Math.min(tier, u.tiers.length) - 1]!.value;
}

export type PurchaseResult = 'unknown' | 'maxed' | 'bones' | 'ok';

export interface Purchase {
  profile: ArcadeProfile;
  result: PurchaseResult;
}

/** Buys the next tier of an upgrade that the store offers. */
export function buyUpgrade(profile: ArcadeProfile, id: string): Purchase {
  const next = cloneProfile(profile);
  const u = findUpgrade(id);
  if (!u || !u.offered) return { profile: next, result: 'unknown' };
  const tier = next.upgrades[id] ?? 0;
  if (tier >= u.tiers.length) return { profile: next, result: 'maxed' };
  const cost = u.tiers[tier]!.cost;
  if (next.bones < cost) return { profile: next, result: 'bones' };
  next.bones -= cost;
  next.upgrades[id] = tier + 1;
  return { profile: next, result: 'ok' };
}

/** Buys one more of an item; a first one is armed, a further one keeps the item's armed state. */
export function buyItem(profile: ArcadeProfile, id: string): Purchase {
  const next = cloneProfile(profile);
  const item = findItem(id);
  if (!item) return { profile: next, result: 'unknown' };
  const held = next.items[id];
  if ((held?.count ?? 0) >= item.max) return { profile: next, result: 'maxed' };
  if (next.bones < item.cost) return { profile: next, result: 'bones' };
  next.bones -= item.cost;
  next.items[id] = held ? { count: held.count + 1, armed: held.armed } : { count: 1, armed: true };
  return { profile: next, result: 'ok' };
}

/** Flips the armed state of an owned item; anything else leaves the profile as it was. */
export function toggleItem(profile: ArcadeProfile, id: string): ArcadeProfile {
  const next = cloneProfile(profile);
  const held = findItem(id) ? next.items[id] : undefined;
  if (held) held.armed = !held.armed;
  return next;
}

export type ArmedItems = Record<ItemId, boolean>;

/**
 * Starts a solo match: every armed item is used up (one of each), and the setup carries which were,
 * with a copy of the upgrades and the prestige.
 */
export function consumeArmedItems(profile: ArcadeProfile, mode: Mode, seed: number): { setup: MatchSetup; profile: ArcadeProfile } {
  const next = cloneProfile(profile);
  const items = {} as ArmedItems;
  for (const item of ITEMS) {
    const held = next.items[item.id];
    const used = !!held && held.armed && held.count > 0;
    items[item.id] = used;
    if (!used) continue;
    held.count -= 1;
    if (held.count <= 0) delete next.items[item.id];
  }
  const setup: MatchSetup = { mode, seed, upgrades: { ...profile.upgrades }, items, prestige: profile.prestige };
  return { setup, profile: next };
}

/** Bones for a match: one per 100 XP gained, 15 per level gained, and the match's bonus. */
export function bonesForMatch(gained: number, xpBefore: number, bonus: number): number {
  const g = Math.max(0, readNumber(gained) ?? 0);
  const x0 = Math.max(0, readNumber(xpBefore) ?? 0);
  const b = readNumber(bonus) ?? 0;
  return Math.floor(g / 100) + 15 * Math.max(0, levelFromXp(x0 + g) - levelFromXp(x0)) + Math.max(0, Math.floor(b));
}

/** Hits as a share of shots in percent, or -1 (shown as a dash) below 10 shots. */
export function accuracy(hits: number, shots: number): number {
  if (!(shots >= 10)) return -1;
  return Math.min(100, Math.round((100 * Math.max(0, hits)) / shots));
}

export interface MatchResult {
  /** All experience gained, the extraction bonus included. */
  xp: number;
  /** The extraction bonus part of `xp`. */
  bonusXp: number;
  bones: number;
  levelBefore: number;
  levelAfter: number;
  newBest: boolean;
  /** The best round before this match; 0 for none. */
  previousBest: number;
  /** Achievements new to the profile. */
  unlocked: AchievementId[];
}

function add(value: number, more: unknown, max: number): number {
  return Math.min(max, value + readCount(more, max));
}

/** A run beats the stored best with a higher round, or the same round and more points. */
function beats(run: BestRun, best: BestRun | undefined): boolean {
  if (!best) return true;
  return run.round > best.round || (run.round === best.round && run.points > best.points);
}

/**
 * Adds a finished match to the profile, once per match: experience and Bones, career statistics,
 * the best run of its map and mode, and its achievements. Every sum stays within the profile's ranges.
 */
export function applyMatchResult(profile: ArcadeProfile, summary: MatchSummary, now: number): { profile: ArcadeProfile; result: MatchResult } {
  const next = cloneProfile(profile);
  const at = readCount(now, LIMITS.time);
  const xpMult = Math.max(0, readNumber(summary.xpMult) ?? 0);
  const bonusXp = readCount(summary.bonusXp, LIMITS.xp);
  const gained = Math.min(LIMITS.xp, Math.max(0, Math.round((readNumber(summary.rawXp) ?? 0) * xpMult)) + bonusXp);
  const xpBefore = profile.xp;
  const bones = bonesForMatch(gained, xpBefore, summary.tokensBonus);
  next.xp = Math.min(LIMITS.xp, xpBefore + gained);
  next.bones = Math.min(LIMITS.bones, profile.bones + bones);

  const round = readCount(summary.round, LIMITS.round);
  const s = next.stats;
  s.games = add(s.games, 1, LIMITS.stat);
  s.rounds = add(s.rounds, summary.outcome === 'died' ? Math.max(0, round - 1) : round, LIMITS.stat);
  s.seconds = add(s.seconds, summary.seconds, LIMITS.stat);
  s.kills = add(s.kills, summary.kills, LIMITS.stat);
  s.headshots = add(s.headshots, summary.headshots, LIMITS.stat);
  s.melee = add(s.melee, summary.melee, LIMITS.stat);
  s.shots = add(s.shots, summary.shots, LIMITS.stat);
  s.hits = add(s.hits, summary.hits, LIMITS.stat);
  s.damage = add(s.damage, summary.damage, LIMITS.stat);
  s.downs = add(s.downs, summary.downs, LIMITS.stat);
  s.bosses = add(s.bosses, summary.bosses, LIMITS.stat);
  if (summary.outcome === 'extracted') {
    s.exfils = add(s.exfils, 1, LIMITS.stat);
    const exfilRound = readCount(summary.exfilRound, LIMITS.round) || round;
    s.bestExfil = Math.max(s.bestExfil, exfilRound);
  }

  const key = bestKey(String(summary.map), String(summary.mode));
  const old = next.bests[key];
  const run = readBestRun({
    round, kills: summary.kills, points: summary.points, seconds: summary.seconds, at, outcome: summary.outcome,
  });
  const newBest = BEST_KEY.test(key) && beats(run, old);
  if (newBest) next.bests[key] = run;

  const levelBefore = levelFromXp(xpBefore);
  const levelAfter = levelFromXp(next.xp);
  const unlocked: AchievementId[] = [];
  const unlock = (id: AchievementId) => {
    if (next.achievements[id] !== undefined || unlocked.includes(id)) return;
    next.achievements[id] = at;
    unlocked.push(id);
  };
  for (const id of Array.isArray(summary.unlocks) ? summary.unlocks : []) if (isAchievementId(id)) unlock(id);
  if (levelAfter >= 100 || next.prestige > 0) unlock('legend');
  next.updatedAt = at;

  return {
    profile: next,
    result: { xp: gained, bonusXp, bones, levelBefore, levelAfter, newBest, previousBest: old?.round ?? 0, unlocked },
  };
}

// ---- achievements earned during a match ----
//
// The simulation asks these at the moments listed beside each; an id it already holds for the match
// is not earned again (see `newUnlocks`), and the finished match stores them through applyMatchResult.

/** What a player's match looks like when a round starts (and when an extraction wave starts). */
export interface RoundStartFacts {
  round: number;
  /** Players in the match; 1 for solo. */
  players: number;
  /** The player's downs in the match so far. */
  downs: number;
  /** A gun was bought or unboxed (loadout guns do not count; the Godslayer does). */
  boughtGun: boolean;
}

export function roundStartAchievements(f: RoundStartFacts): AchievementId[] {
  const out: AchievementId[] = [];
  for (const n of [30, 50, 75, 100] as const) if (f.round >= n) out.push(`round${n}`);
  if (f.round >= 30 && f.players === 1) out.push('loneWolf');
  if (f.round >= 25 && f.downs === 0) out.push('untouchable');
  if (f.round >= 20 && !f.boughtGun) out.push('purist');
  return out;
}

/** After a kill credited to the player, with his kill and headshot-kill counts in the match. */
export function killAchievements(kills: number, headshots: number): AchievementId[] {
  const out: AchievementId[] = [];
  if (headshots >= 750) out.push('headhunter');
  if (kills >= 2500) out.push('exterminator');
  return out;
}

/** A boss the player killed; `melee` when the killing blow was a melee hit. */
export function bossKillAchievements(melee: boolean): AchievementId[] {
  return melee ? ['bossMelee'] : [];
}

/** At the Overclock Bench: the Godslayer was pulled, or a gun reached `tier`. */
export function benchAchievements(godslayer: boolean, tier: number): AchievementId[] {
  if (godslayer) return ['godslayer'];
  return tier >= 10 ? ['tierTen'] : [];
}

/** At the end of a hound round: the round number and whether the player went down during it. */
export function houndRoundAchievements(round: number, downedThisRound: boolean): AchievementId[] {
  return round >= 35 && !downedThisRound ? ['kennel'] : [];
}

/** When the match ends, before the summary is built. */
export function matchEndAchievements(round: number, shots: number, hits: number): AchievementId[] {
  return round >= 15 && shots >= 400 && accuracy(hits, shots) >= 80 ? ['deadeye'] : [];
}

/** The ids of `earned` that `held` does not have yet, each once: the ones to record and announce. */
export function newUnlocks(held: readonly string[], earned: readonly AchievementId[]): AchievementId[] {
  const out: AchievementId[] = [];
  for (const id of earned) if (!held.includes(id) && !out.includes(id)) out.push(id);
  return out;
}

/** Achievements the profile holds, as "done of total". */
export function achievementCount(profile: ArcadeProfile): { done: number; total: number } {
  return { done: ACHIEVEMENTS.filter((a) => profile.achievements[a.id] !== undefined).length, total: ACHIEVEMENTS.length };
}
