import { describe, expect, it } from 'vitest';
import { liveBoost, readStanding, tierPerks } from './standing';

const LADDER = [
  { key: 'bronze', label: 'Bronze', min: 0, perks: ['Starter kit'] },
  { key: 'silver', label: 'Silver', min: 1000, perks: ['Second slot', 'Plate', 'Title', 'Fourth'] },
];

describe('the standing answer', () => {
  it('reads the tier, XP and progress under "account" and the account totals beside it', () => {
    expect(readStanding({ account: { tier: 'Silver', xp: 1500, progressPercent: 40 }, characterCount: 2, playTimeMinutes: 1500 }))
      .toStrictEqual({
        tier: 'Silver', tierKey: 'Silver', xp: 1500, progress: 40, next: null, characterCount: 2, playTimeMinutes: 1500,
        characters: [], boosts: [], ladder: [],
      });
  });

  it('takes a tier record by its label and key, and counts the characters when no count is given', () => {
    const s = readStanding({
      account: { tier: { key: 'silver', label: 'Silver' }, xp: 1500, progressPercent: 104.6, next: { key: 'gold', label: 'Gold', min: 3000 } },
      characters: [{ name: 'Ana' }, 'junk', { name: 'Ben' }],
      ladder: LADDER,
    })!;
    expect([s.tier, s.tierKey, s.progress, s.next, s.characterCount, s.playTimeMinutes]).toStrictEqual(['Silver', 'silver', 100, { label: 'Gold', min: 3000 }, 2, null]);
    expect(tierPerks(s)).toStrictEqual(['Second slot', 'Plate', 'Title']);
  });

  it('reads a top-level tier as no tier, and anything but a record as nothing', () => {
    const s = readStanding({ tier: 'Gold', account: { progressPercent: -3, xp: 'lots' } })!;
    expect([s.tier, s.xp, s.progress, tierPerks(s)]).toStrictEqual(['', 0, 0, []]);
    expect(readStanding('x')).toBeNull();
    expect(readStanding(null)).toBeNull();
  });

  it('finds the boost that runs now', () => {
    const now = Date.parse('2026-12-18T12:00:00Z');
    const s = readStanding({
      account: {},
      boosts: [
        { label: 'Over', multiplier: 2, endsAt: '2026-12-01T00:00:00Z' },
        { label: 'Later', multiplier: 2, startsAt: '2026-12-24T00:00:00Z' },
        { label: 'Winter weekend', multiplier: 2, endsAt: '2026-12-20T00:00:00Z' },
      ],
    })!;
    expect(liveBoost(s, now)?.label).toBe('Winter weekend');
    expect(liveBoost(s, Date.parse('2026-12-21T00:00:00Z'))).toBeNull();
  });
});
