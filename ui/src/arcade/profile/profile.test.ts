import { describe, expect, it } from 'vitest';
import { DEFAULT_KEYS, KEY_ACTIONS, defaultProfile, profileSize, sanitizeProfile } from './profile';

describe('sanitizeProfile', () => {
  it.each([
    ['null', null],
    ['a number', 42],
    ['an array', [{ xp: 5 }]],
    ['a text', '{"xp":5}'],
    ['a date', new Date(5)],
  ])('loads %s as the defaults', (_name, stored) => {
    expect(sanitizeProfile(stored)).toStrictEqual(defaultProfile());
  });

  it.each([
    ['"123"', '123', 123],
    ['"abc"', 'abc', 0],
    ['an empty text', '', 0],
    ['Infinity', Infinity, 0],
    ['a negative', -50, 0],
    ['a fraction', 10.9, 10],
    ['more than the maximum', 1e12, 10_000_000_000],
    ['true', true, 0],
  ])('reads an xp of %s', (_name, xp, want) => {
    expect(sanitizeProfile({ xp }).xp).toBe(want);
  });

  it('clamps and floors the counters, tiers, items, stats and achievements, dropping what it does not know', () => {
    const stored = {
      v: 7, prestige: '12', bones: -4, updatedAt: 9e18, extra: { a: 1 },
      upgrades: { pockets: 9, toughness: '2', bargain: 0, medic: 1.7, warp: 3 },
      items: { headstart: { count: 40 }, phoenix: { count: 2, armed: false }, lucky: 3, doublexp: { count: 0 }, gold: { count: 1 } },
      stats: { games: '5', kills: 1e15, damage: 12.7, dances: 3 },
      achievements: { round30: 1234, legend: 0, deadeye: -5, madeUp: 99 },
    };
    const before = JSON.stringify(stored);
    const p = sanitizeProfile(stored);
    expect(JSON.stringify(stored)).toBe(before);
    expect(p).toMatchObject({ v: 1, prestige: 10, bones: 0, updatedAt: 9_000_000_000_000_000 });
    expect(p).not.toHaveProperty('extra');
    expect(p.upgrades).toStrictEqual({ pockets: 5, toughness: 2, medic: 1 });
    expect(p.items).toStrictEqual({ headstart: { count: 10, armed: true }, phoenix: { count: 2, armed: false } });
    expect(p.stats).toStrictEqual({ ...defaultProfile().stats, games: 5, kills: 1_000_000_000_000, damage: 12 });
    expect(p.achievements).toStrictEqual({ round30: 1234 });
  });

  it('takes best runs only under a known key, from the first 16 stored entries', () => {
    const bests: Record<string, unknown> = {
      'crash:classic': { round: '12', kills: 80, points: 9000.5, seconds: 600, at: 5, outcome: 'extracted' },
      'Crash:classic': { round: 3 },
      'crash:normal': { round: 3 },
      'crash:hardcore': { round: 2e6, outcome: 'won' },
      'dock:classic': 'round 9',
    };
    for (let i = 0; i < 11; i++) bests[`map${'abcdefghijk'[i]}:classic`] = { round: i };
    bests['late:classic'] = { round: 99 };
    const p = sanitizeProfile({ bests });
    expect(p.bests['crash:classic']).toStrictEqual({ round: 12, kills: 80, points: 9000, seconds: 600, at: 5, outcome: 'extracted' });
    expect(p.bests['crash:hardcore']).toStrictEqual({ round: 100_000, kills: 0, points: 0, seconds: 0, at: 0, outcome: 'died' });
    expect(Object.keys(p.bests)).toHaveLength(13);
    expect(p.bests).not.toHaveProperty('late:classic');
    expect(p.bests).not.toHaveProperty('Crash:classic');
    expect(p.bests).not.toHaveProperty('crash:normal');
  });

  it.each([
    ['nothing stored', {}, { renderer: '3d', viewPicked: false, musicOn: true, showFps: false, quality: 'auto', master: 0.8 }],
    ['"2d" without a chosen view', { renderer: '2d' }, { renderer: '3d', viewPicked: false }],
    ['"2d" with a chosen view', { renderer: '2d', viewPicked: true }, { renderer: '2d', viewPicked: true }],
    ['"2d" with viewPicked "true"', { renderer: '2d', viewPicked: 'true' }, { renderer: '3d', viewPicked: false }],
    ['switches of other types', { musicOn: 0, damageNumbers: false, aimAssist: 'no', showFps: 1 },
      { musicOn: true, damageNumbers: false, aimAssist: true, showFps: false }],
    ['volumes out of range', { master: 3, sfx: -1, music: '0.25', ui: 'loud', shake: null },
      { master: 1, sfx: 0, music: 0.25, ui: 0.8, shake: 1 }],
    ['an unknown quality', { quality: 'ultra' }, { quality: 'auto' }],
    ['a known quality', { quality: 'low' }, { quality: 'low' }],
  ])('settings: %s', (_name, settings, want) => {
    expect(sanitizeProfile({ settings }).settings).toMatchObject(want);
  });

  it('keeps a key binding only when it is 1 to 24 letters and digits', () => {
    const keys = {
      up: 'ArrowUp', down: 'Key S', left: 'A'.repeat(25), right: 'B'.repeat(24), sprint: '', reload: 5,
      pause: 'Key-P', dance: 'KeyQ',
    };
    const got = sanitizeProfile({ settings: { keys } }).settings.keys;
    expect(Object.keys(got)).toStrictEqual([...KEY_ACTIONS]);
    expect(got).toStrictEqual({ ...DEFAULT_KEYS, up: 'ArrowUp', right: 'B'.repeat(24) });
  });

  it('gives a fresh default profile each time and measures it as compact JSON', () => {
    const a = defaultProfile();
    a.settings.keys.up = 'KeyQ';
    expect(defaultProfile().settings.keys.up).toBe('KeyW');
    expect(profileSize(a)).toBe(JSON.stringify(a).length);
    expect(sanitizeProfile(a)).toStrictEqual(a);
  });
});
