import { describe, expect, it } from 'vitest';
import type { MatchSummary } from '../sim/types';
import { defaultProfile, sanitizeProfile } from './profile';
import type { ArcadeProfile } from './profile';
import {
  accuracy, applyMatchResult, benchAchievements, bonesForMatch, buyItem, buyUpgrade, canPrestige, consumeArmedItems,
  houndRoundAchievements, killAchievements, levelFromXp, levelProgress, matchEndAchievements, newUnlocks,
  prestigeProfile, prestigeXpFactor, rankTitle, roundStartAchievements, toggleItem, upgradeValue, xpForLevel,
} from './progression';
import { RANKS } from './tables';

const TOP_XP = Math.round(400 * Math.pow(499, 1.6));

function profileWith(fields: Record<string, unknown>): ArcadeProfile {
  return sanitizeProfile({ ...defaultProfile(), ...fields });
}

function summary(fields: Partial<MatchSummary> = {}): MatchSummary {
  return {
    outcome: 'died', mode: 'classic', map: 'crash', round: 7, seconds: 300, killed: 60, points: 5000, kills: 60,
    headshots: 20, melee: 3, accuracy: 40, damage: 9000, downs: 1, bosses: 0, rawXp: 250, xpMult: 1, bonusXp: 0,
    tokensBonus: 0, exfilRound: 0, bestWeapon: 'pistol', unlocks: [], shots: 200, hits: 80, perks: 0, gates: 2,
    ...fields,
  };
}

describe('levels and ranks', () => {
  it.each([
    [1, 0], [2, 400], [3, 1213], [500, TOP_XP],
  ])('level %i needs %i XP', (level, xp) => {
    expect(xpForLevel(level)).toBe(xp);
    expect(levelFromXp(xp)).toBe(level);
    if (level > 1) expect(levelFromXp(xp - 1)).toBe(level - 1);
  });

  it('reads every level back from its requirement, and clamps odd amounts', () => {
    for (let l = 1; l <= 500; l++) expect(levelFromXp(xpForLevel(l))).toBe(l);
    expect(levelFromXp(-5)).toBe(1);
    expect(levelFromXp(NaN)).toBe(1);
    expect(levelFromXp(1e10)).toBe(500);
    expect(levelProgress(200)).toBe(0.5);
    expect(levelProgress(1e10)).toBe(1);
  });

  it('has 18 ranks from "Recruit" to "Undying", chosen by the first row reached', () => {
    expect(RANKS).toHaveLength(18);
    expect([1, 4, 5, 99, 100, 499, 500].map((l) => rankTitle(l).title))
      .toStrictEqual(['Recruit', 'Recruit', 'Survivor', 'Apex', 'Legend', 'Paragon', 'Undying']);
  });
});

describe('prestige', () => {
  it('at level 500 with 3 prestiges gives 1250 Bones and resets experience', () => {
    const p = profileWith({ xp: TOP_XP, prestige: 3, bones: 10 });
    const next = prestigeProfile(p);
    expect(next).toMatchObject({ prestige: 4, xp: 0, bones: 1260 });
    expect(p.prestige).toBe(3);
    expect(prestigeXpFactor(4)).toBeCloseTo(1.2);
  });

  it.each([
    ['below level 500', { xp: TOP_XP - 1, prestige: 0 }],
    ['at 10 prestiges', { xp: TOP_XP, prestige: 10 }],
  ])('is refused %s', (_name, fields) => {
    const p = profileWith(fields);
    expect(canPrestige(p)).toBe(false);
    expect(prestigeProfile(p)).toStrictEqual(p);
  });
});

describe('the Bones store', () => {
  it.each([
    ['an unknown upgrade', 'warp', {}, 5000, 'unknown'],
    ['Field Medic, which is not offered', 'medic', {}, 5000, 'unknown'],
    ['a maxed upgrade', 'gulp', { gulp: 1 }, 5000, 'maxed'],
    ['too few Bones', 'pockets', { pockets: 1 }, 119, 'bones'],
    ['the next tier', 'pockets', { pockets: 1 }, 120, 'ok'],
  ])('buyUpgrade: %s', (_name, id, upgrades, bones, result) => {
    const p = profileWith({ upgrades, bones });
    const got = buyUpgrade(p, id);
    expect(got.result).toBe(result);
    expect(p.bones).toBe(bones);
    if (result === 'ok') expect(got.profile).toMatchObject({ bones: 0, upgrades: { pockets: 2 } });
    else expect(got.profile).toStrictEqual(p);
  });

  it.each([
    ['an unknown item', 'gold', {}, 500, 'unknown', undefined],
    ['an item at its maximum', 'phoenix', { phoenix: { count: 5, armed: true } }, 500, 'maxed', { count: 5, armed: true }],
    ['too few Bones', 'phoenix', {}, 119, 'bones', undefined],
    ['a first one, armed', 'lucky', {}, 40, 'ok', { count: 1, armed: true }],
    ['another, keeping it disarmed', 'lucky', { lucky: { count: 2, armed: false } }, 40, 'ok', { count: 3, armed: false }],
  ])('buyItem: %s', (_name, id, items, bones, result, stock) => {
    const got = buyItem(profileWith({ items, bones }), id);
    expect(got.result).toBe(result);
    expect(got.profile.bones).toBe(result === 'ok' ? 0 : bones);
    expect(got.profile.items[id]).toStrictEqual(stock);
  });

  it('toggles only owned items, and reads tier values with the last tier for any beyond', () => {
    const p = profileWith({ items: { doublexp: { count: 1, armed: true } } });
    expect(toggleItem(p, 'doublexp').items.doublexp).toStrictEqual({ count: 1, armed: false });
    expect(toggleItem(p, 'phoenix')).toStrictEqual(p);
    expect(p.items.doublexp!.armed).toBe(true);
    expect(upgradeValue({ pockets: 3 }, 'pockets')).toBe(1000);
    expect(upgradeValue({ gunnut: 9 }, 'gunnut')).toBe(0.5);
    expect(upgradeValue({}, 'pockets')).toBe(0);
    expect(upgradeValue({ warp: 1 }, 'warp')).toBe(0);
  });

  it('uses up one of each armed item when a match starts', () => {
    const p = profileWith({
      upgrades: { pockets: 2 }, prestige: 2,
      items: { headstart: { count: 1, armed: true }, phoenix: { count: 3, armed: true }, lucky: { count: 2, armed: false } },
    });
    const { setup, profile } = consumeArmedItems(p, 'hardcore', 77);
    expect(setup).toStrictEqual({
      mode: 'hardcore', seed: 77, upgrades: { pockets: 2 }, prestige: 2,
      items: { headstart: true, phoenix: true, lucky: false, doublexp: false },
    });
    expect(profile.items).toStrictEqual({ phoenix: { count: 2, armed: true }, lucky: { count: 2, armed: false } });
    expect(p.items.headstart).toStrictEqual({ count: 1, armed: true });
    setup.upgrades!.pockets = 5;
    expect(profile.upgrades.pockets).toBe(2);
  });
});

describe('a finished match', () => {
  it('250 XP from 300 gives level 2 and 17 Bones, plus the bonus', () => {
    expect(bonesForMatch(250, 300, 0)).toBe(17);
    expect(bonesForMatch(250, 300, 25.7)).toBe(42);
    expect(bonesForMatch(250, 300, -40)).toBe(17);
    const { profile, result } = applyMatchResult(profileWith({ xp: 300 }), summary({ tokensBonus: 25 }), 1000);
    expect(result).toMatchObject({ xp: 250, bones: 42, levelBefore: 1, levelAfter: 2 });
    expect(profile).toMatchObject({ xp: 550, bones: 42, updatedAt: 1000 });
  });

  it.each([
    ['died in round 7', { outcome: 'died', round: 7 }, 6, 0, 0],
    ['died in round 1', { outcome: 'died', round: 1 }, 0, 0, 0],
    ['extracted at round 11', { outcome: 'extracted', round: 11, exfilRound: 10 }, 11, 1, 10],
    ['left in round 4', { outcome: 'quit', round: 4 }, 4, 0, 0],
  ] as const)('career rounds when it %s', (_name, fields, rounds, exfils, bestExfil) => {
    const { profile } = applyMatchResult(defaultProfile(), summary(fields), 1);
    expect(profile.stats).toMatchObject({ games: 1, rounds, exfils, bestExfil, kills: 60, shots: 200, hits: 80 });
  });

  it.each([
    ['no best yet', undefined, { round: 7, points: 5000 }, true, 0],
    ['a higher round', { round: 6, points: 9e6 }, { round: 7, points: 10 }, true, 6],
    ['the same round with more points', { round: 7, points: 4999 }, { round: 7, points: 5000 }, true, 7],
    ['the same round with fewer points', { round: 7, points: 5001 }, { round: 7, points: 5000 }, false, 7],
    ['a lower round', { round: 8, points: 0 }, { round: 7, points: 5000 }, false, 8],
  ])('best run: %s', (_name, old, run, newBest, previousBest) => {
    const bests = old ? { 'crash:classic': { ...old, kills: 1, seconds: 1, at: 1, outcome: 'quit' } } : {};
    const { profile, result } = applyMatchResult(profileWith({ bests }), summary(run), 42);
    expect(result).toMatchObject({ newBest, previousBest });
    const best = profile.bests['crash:classic']!;
    expect(best.at).toBe(newBest ? 42 : 1);
    if (newBest) expect(best).toStrictEqual({ round: run.round, kills: 60, points: run.points, seconds: 300, at: 42, outcome: 'died' });
  });

  it('stores the hardcore best under its own key and leaves the classic one', () => {
    const p = profileWith({ bests: { 'crash:classic': { round: 30 } } });
    const { profile } = applyMatchResult(p, summary({ mode: 'hardcore', round: 3 }), 5);
    expect(profile.bests['crash:classic']!.round).toBe(30);
    expect(profile.bests['crash:hardcore']!.round).toBe(3);
  });

  it('stores new achievements once, ignores unknown ids and adds "legend" at level 100 or after a prestige', () => {
    const p = profileWith({ achievements: { round30: 7 } });
    const { profile, result } = applyMatchResult(p, summary({ unlocks: ['round30', 'purist', 'purist', 'flying'] }), 99);
    expect(result.unlocked).toStrictEqual(['purist']);
    expect(profile.achievements).toStrictEqual({ round30: 7, purist: 99 });

    const lvl100 = xpForLevel(100);
    expect(applyMatchResult(profileWith({ xp: lvl100 - 100 }), summary({ rawXp: 100 }), 5).result.unlocked).toStrictEqual(['legend']);
    expect(applyMatchResult(profileWith({ prestige: 1 }), summary(), 5).result.unlocked).toStrictEqual(['legend']);
    expect(applyMatchResult(profileWith({ prestige: 1, achievements: { legend: 3 } }), summary(), 5).result.unlocked).toStrictEqual([]);
  });

  it('applies the XP factor and the extraction bonus, and pays nothing for a failed extraction', () => {
    const won = applyMatchResult(defaultProfile(), summary({ outcome: 'extracted', rawXp: 1000, xpMult: 1.75, bonusXp: 400 }), 1);
    expect(won.result).toMatchObject({ xp: 2150, bonusXp: 400 });
    const failed = applyMatchResult(defaultProfile(), summary({ outcome: 'exfil_failed', rawXp: 0, tokensBonus: 0 }), 1);
    expect(failed.result).toMatchObject({ xp: 0, bones: 0 });
  });

  it('keeps every sum within the profile ranges and never changes its input', () => {
    const p = profileWith({ xp: 9_999_999_990, bones: 999_999_999, stats: { kills: 999_999_999_999 } });
    const before = JSON.stringify(p);
    const { profile } = applyMatchResult(p, summary({
      rawXp: 1e12, xpMult: 2, tokensBonus: 1e12, kills: 5000, damage: Infinity, seconds: -20, round: 1e9, points: NaN,
    }), 1e20);
    expect(JSON.stringify(p)).toBe(before);
    expect(profile).toStrictEqual(sanitizeProfile(profile));
    expect(profile).toMatchObject({ xp: 10_000_000_000, bones: 1_000_000_000, updatedAt: 9_000_000_000_000_000 });
    expect(profile.stats).toMatchObject({ kills: 1_000_000_000_000, damage: 0, seconds: 0, rounds: 99_999 });
    expect(profile.bests['crash:classic']).toMatchObject({ round: 100_000, points: 0 });
  });
});

describe('achievements during a match', () => {
  it.each([
    ['round 19 with a bought gun', { round: 19, players: 1, downs: 0, boughtGun: true }, []],
    ['round 20 with only loadout guns', { round: 20, players: 2, downs: 3, boughtGun: false }, ['purist']],
    ['round 25 without a down', { round: 25, players: 2, downs: 0, boughtGun: true }, ['untouchable']],
    ['round 30 alone', { round: 30, players: 1, downs: 1, boughtGun: true }, ['round30', 'loneWolf']],
    ['round 30 in co-op', { round: 30, players: 2, downs: 1, boughtGun: true }, ['round30']],
    ['round 100', { round: 100, players: 4, downs: 2, boughtGun: true }, ['round30', 'round50', 'round75', 'round100']],
  ])('at the start of %s', (_name, facts, want) => {
    expect(roundStartAchievements(facts)).toStrictEqual(want);
  });

  it('decides kills, the boss, the bench, hound rounds and the end of the match', () => {
    expect(killAchievements(2499, 749)).toStrictEqual([]);
    expect(killAchievements(2500, 750)).toStrictEqual(['headhunter', 'exterminator']);
    expect(benchAchievements(true, 3)).toStrictEqual(['godslayer']);
    expect([9, 10].map((tier) => benchAchievements(false, tier))).toStrictEqual([[], ['tierTen']]);
    expect(houndRoundAchievements(34, false)).toStrictEqual([]);
    expect(houndRoundAchievements(35, true)).toStrictEqual([]);
    expect(houndRoundAchievements(35, false)).toStrictEqual(['kennel']);
    expect(matchEndAchievements(15, 400, 320)).toStrictEqual(['deadeye']);
    expect(matchEndAchievements(14, 400, 400)).toStrictEqual([]);
    expect(matchEndAchievements(20, 399, 399)).toStrictEqual([]);
    expect(matchEndAchievements(20, 1000, 794)).toStrictEqual([]);
    expect(newUnlocks(['round30'], ['round30', 'loneWolf', 'loneWolf'])).toStrictEqual(['loneWolf']);
  });

  it.each([[9, 9, -1], [10, 10, 100], [3, 7, -1], [333, 1000, 33], [12, 10, 100]])('accuracy of %i hits in %i shots is %i', (hits, shots, want) => {
    expect(accuracy(hits, shots)).toBe(want);
  });
});
