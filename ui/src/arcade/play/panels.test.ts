import { describe, expect, it } from 'vitest';
import { ArcadeSim } from '../sim/sim';
import { CRATE, CRATE_WEAPONS } from '../sim/economy';
import { exfilOfferView, loadoutNote, openingShopTab, reelStep, reelView, reelWeapon, shopRows, shopTabs } from './panels';

describe('the in-match shop', () => {
  it('opens on the loadouts while one can be picked and keeps the tab once one is picked', () => {
    const sim = new ArcadeSim(null, { mode: 'classic', seed: 7 });
    expect(openingShopTab(sim)).toBe('loadout');
    expect(loadoutNote(sim)).toBe('pick');
    sim.pickLoadout('banker');
    expect(openingShopTab(sim)).toBe('combat');
    expect(shopTabs(sim)).toEqual(['loadout', 'survival', 'combat', 'economy']);
    expect(loadoutNote(sim)).toBe('locked');
    const late = new ArcadeSim(null, { mode: 'classic', seed: 7 });
    late.round = 2;
    expect(shopTabs(late)).toEqual(['survival', 'combat', 'economy']);
    expect(loadoutNote(late)).toBe('closed');
  });

  it('highlights only what the player can afford and is allowed to buy', () => {
    const sim = new ArcadeSim(null, { mode: 'classic', seed: 7 });
    const p = sim.player;
    p.points = 2000;
    const row = (tab: 'survival' | 'combat' | 'economy', id: string) => shopRows(sim, tab, p).find((r) => r.item.id === id)!;
    expect(row('combat', 'ammopack')).toMatchObject({ ready: true, inBelt: 0 });
    expect(row('combat', 'adrenaline').ready).toBe(false);
    p.belt.ammopack = 2;
    expect(row('combat', 'ammopack')).toMatchObject({ ready: false, inBelt: 2 });
    p.lucky = true;
    expect(row('economy', 'luckycoin')).toMatchObject({ held: true, ready: false, inBelt: -1 });
    p.armor = 6;
    expect(row('survival', 'plate').price).toBeNull();
  });
});

describe('the Mystery Crate reel', () => {
  it('slows towards the end and stops on its last step', () => {
    expect(reelStep(0)).toBe(0);
    expect(reelStep(CRATE.rollMs)).toBe(34);
    expect(reelStep(CRATE.rollMs * 3)).toBe(34);
    expect(reelStep(Number.NaN)).toBe(0);
    // The second half of the roll covers fewer steps than the first.
    const half = reelStep(CRATE.rollMs / 2);
    expect(34 - half).toBeLessThan(half);
    expect(reelWeapon(1)).toBe(CRATE_WEAPONS[7]);
    expect(reelWeapon(3)).toBe(CRATE_WEAPONS[1]);
  });

  it('follows the crate from rolling to the waiting gun or the teddy', () => {
    const sim = new ArcadeSim(null, { mode: 'classic', seed: 11 });
    expect(reelView(sim)).toBeNull();
    sim.t = 10_000;
    Object.assign(sim.crate, { state: 'rolling', weapon: 'smg', teddy: false, startedAt: 10_000 - CRATE.rollMs / 2 });
    const rolling = reelView(sim)!;
    expect(rolling.rolling).toBe(true);
    expect(rolling.weapon).toBe(reelWeapon(reelStep(CRATE.rollMs / 2)));
    Object.assign(sim.crate, { state: 'ready' });
    expect(reelView(sim)).toMatchObject({ rolling: false, weapon: 'smg', waiting: true, rarity: expect.any(String) });
    Object.assign(sim.crate, { state: 'moving', weapon: '', teddy: true });
    expect(reelView(sim)).toMatchObject({ teddy: true, waiting: false });
  });
});

describe('the extraction offer', () => {
  it.each([
    [10, 120000, 25, 25],
    [30, 180000, 45, 75],
    [60, 180000, 60, 150],
  ])('at round %d: a %d ms timer, +%d%% XP and %d Bones', (round, timeMs, bonusPct, bones) => {
    const sim = new ArcadeSim(null, { mode: 'classic', seed: 8 });
    expect(exfilOfferView(sim)).toBeNull();
    const me = sim.players[0];
    me.xp = 1000;
    sim.exfil = { stage: 'offer', round, until: sim.t + 5000, horde: 33, voted: false, held: false, secured: false, resumeAt: 0, lz: { x: 0, y: 0 } } as ArcadeSim['exfil'];
    const v = exfilOfferView(sim)!;
    expect(v).toMatchObject({ round, count: 33, timeMs, bonusPct, bones, left: 0.25 });
    expect(v.xp).toBe(Math.round(1000 * me.xpMult * (1 + bonusPct / 100)));
  });
});
