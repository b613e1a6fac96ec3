import { describe, expect, it } from 'vitest';
import { ArcadeSim } from './sim';
import { CARDS } from './cards';
import { CRATE_WEAPONS } from './economy';
import { formatNumber, promptText, refusalText } from './texts';
import { freshSlot, maxHealth, type Player } from './player';
import { weapon } from './weapons';
import type { Station } from './map';
import type { MatchSetup, SimEvent } from './types';

const solo: MatchSetup = { mode: 'classic', seed: 5 };
const duo: MatchSetup = { mode: 'classic', seed: 5, players: [{ name: 'A' }, { name: 'B' }] };

function drained(sim: ArcadeSim): SimEvent[] {
  const out: SimEvent[] = [];
  sim.drain(out);
  return out;
}

const denials = (sim: ArcadeSim) => drained(sim).filter((e) => e.k === 'denied').map((e) => e.reason);

/** Stands the player in front of a station, facing it. */
function standAt(sim: ArcadeSim, p: Player, st: Station) {
  const across = st.kind === 'wall' ? 0.22 : 0.5;
  p.x = st.x + Math.cos(st.angle) * (across + 0.5);
  p.y = st.y + Math.sin(st.angle) * (across + 0.5);
  sim.zones.add(st.zone);
}

/** Replaces the generator's draws with a fixed sequence (then repeats the last). */
function scriptDraws(sim: ArcadeSim, draws: number[]) {
  let i = 0;
  sim.rng.next = () => draws[Math.min(i++, draws.length - 1)];
}

describe('points', () => {
  it('a 50-point kill pays 225 with Double Points, a running contract and two Bounty Hunter stacks', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    sim.round = 4;
    p.contractRound = 4;
    p.cards.set('bounty', 2);
    sim.powerups.set('doublepoints', sim.t + 30000);
    expect(sim.addPoints(p, 50)).toBe(225);
    expect([p.points, p.earned]).toEqual([725, 225]);
    p.contractRound = 5; // bought during round 4: pays only in round 5
    sim.powerups.clear();
    expect(sim.addPoints(p, 50)).toBe(Math.round(50 * 1.5));
  });

  it.each([
    ['no discount', 0, 0, 1000],
    ['Bargain Hunter 0.15 and one Haggler', 0.15, 1, 770],
    ['never more than half', 0.4, 2, 500],
  ])('discounts: %s', (_n, discount, haggler, want) => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.discount = discount;
    p.cards.set('haggler', haggler);
    expect(sim.discounted(p, 1000)).toBe(want);
  });
});

describe('stations', () => {
  const setup = () => {
    const sim = new ArcadeSim(null, solo);
    return { sim, p: sim.players[0], map: sim.map };
  };

  it('a wall gun, then its ammunition at half the wall price, or 2500 + 500 per overclock tier', () => {
    const { sim, p, map } = setup();
    const wall = map.walls[0]; // Combat Pistol, 750
    standAt(sim, p, wall);
    p.points = 5000;
    expect(sim.findPrompt(p)).toMatchObject({ kind: 'wall', subject: 'combatpistol', price: 750, blocked: 'none' });
    sim.interact(p);
    expect(p.slots.map((s) => s.id)).toEqual(['pistol', 'combatpistol']);
    expect(p.boughtGun).toBe(true);
    expect(sim.findPrompt(p)).toMatchObject({ kind: 'ammoWall', price: 375 });
    p.slots[1].tier = 3;
    expect(sim.findPrompt(p)).toMatchObject({ kind: 'ammoWall', price: 4000, tier: 3 });
    expect(promptText(sim.findPrompt(p)!)).toBe('Ammo for Combat Pistol III');
  });

  it.each([
    ['owned', (p: Player) => { p.perks = ['bulwark']; }, 'owned', 'You already have Bulwark Cola'],
    ['full', (p: Player) => { p.perks = ['a', 'b', 'c', 'd']; }, 'full', 'Your perk slots are full'],
    ['poor', (p: Player) => { p.points = 100; }, 'poor', 'Drink Bulwark Cola'],
  ])('a perk machine when %s', (_n, prep, blocked, text) => {
    const { sim, p, map } = setup();
    standAt(sim, p, map.perks[0]);
    prep(p);
    const pr = sim.findPrompt(p)!;
    expect(pr).toMatchObject({ kind: 'perk', blocked });
    expect(promptText(pr)).toBe(text);
    sim.interact(p);
    expect(denials(sim)).toEqual([blocked === 'poor' ? 'points' : blocked]);
  });

  it('Bulwark Cola raises health with its maximum; stations in closed zones offer nothing', () => {
    const { sim, p, map } = setup();
    standAt(sim, p, map.perks[0]);
    p.points = 3000;
    p.hp = 60;
    sim.interact(p);
    expect([p.hp, maxHealth(p), p.stats.perks]).toEqual([210, 250, 1]);
    const far = map.perks[2];
    standAt(sim, p, far);
    sim.zones.delete(far.zone);
    expect(sim.findPrompt(p)).toBeNull();
  });

  it('a gate opens its zone, and the flow fields are rebuilt on the next tick', () => {
    const { sim, p, map } = setup();
    const gate = map.gates[0];
    p.x = gate.x + 1.5;
    p.y = gate.y;
    p.points = 800;
    expect(sim.findPrompt(p)).toMatchObject({ kind: 'gate', subject: 'sandbags', price: 750 });
    sim.step(null); // the fields are fresh now
    const at = sim.fieldAt;
    sim.interact(p);
    expect(sim.zones.has(1)).toBe(true);
    expect(sim.world.isOpen(gate.x, gate.y)).toBe(true);
    expect(drained(sim).find((e) => e.k === 'gate')).toMatchObject({ label: 'sandbags' });
    sim.step(null);
    expect(sim.fieldAt).toBeGreaterThan(at);
  });

  it('the Armoury and the bench are not discounted; the bench needs a gun and stops at X', () => {
    const { sim, p, map } = setup();
    p.discount = 0.15;
    p.points = 1e6;
    standAt(sim, p, map.armory);
    expect(sim.findPrompt(p)).toMatchObject({ kind: 'armory', tier: 1, price: 2500 });
    standAt(sim, p, map.bench);
    expect(sim.findPrompt(p)).toMatchObject({ kind: 'bench', tier: 1, price: 5000 });
    p.cards.set('overcharge', 2);
    expect(sim.findPrompt(p)?.price).toBe(3500);
    p.slots[0].tier = 10;
    expect(sim.findPrompt(p)?.blocked).toBe('max');
  });
});

describe('the Overclock Bench', () => {
  const bench = (draws: number[]) => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    standAt(sim, p, sim.map.bench);
    p.points = 1e6;
    p.gunNut = 0.25;
    sim.interact(p);
    expect(p.overclockAt).toBe(sim.t + 2250);
    scriptDraws(sim, draws);
    return { sim, p };
  };

  it('finishes on the weapon it started with: a tier, a refill and "overclocked"', () => {
    const { sim, p } = bench([0.5]);
    p.slots[0].clip = 0;
    sim.t = p.overclockAt;
    sim.tickOverclock(p);
    expect(p.slots[0]).toMatchObject({ id: 'pistol', tier: 1, clip: 12, reserve: Math.round(84 * 1.25) - 12 });
    expect(drained(sim).find((e) => e.k === 'overclocked')).toMatchObject({ weapon: 'pistol', tier: 1 });
  });

  it('a draw under 0.01 + 0.01 per Lady Luck stack gives the Godslayer', () => {
    const { sim, p } = bench([0.015]);
    p.cards.set('fortune', 1);
    sim.t = p.overclockAt;
    sim.tickOverclock(p);
    expect(p.slots[0].id).toBe('godslayer');
    expect(p.unlocks).toEqual(['godslayer']);
  });

  it('nothing comes back when the gun is gone or the player went down', () => {
    const gone = bench([0]);
    gone.p.slots[0] = freshSlot('smg', 0);
    gone.sim.t = gone.p.overclockAt;
    gone.sim.tickOverclock(gone.p);
    expect(gone.p.slots[0].tier).toBe(0);
    const down = bench([0]);
    down.sim.down(down.p);
    expect(down.p.overclockAt).toBe(0);
    expect(down.p.points).toBe(1e6 - 5000);
  });
});

describe('the Mystery Crate', () => {
  const roll = (sim: ArcadeSim, p: Player) => {
    sim.crate.state = 'idle';
    sim.buyCrate(p, sim.crateRollPrice(p));
    return sim.crate.teddy;
  };

  it('the teddy can come on the fifth roll at a crate, never the first four', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.points = 1e5;
    scriptDraws(sim, [0]);
    expect([1, 2, 3, 4, 5].map(() => roll(sim, p))).toEqual([false, false, false, false, true]);
  });

  it.each([
    ['a Lucky Coin roll is free', (_sim: ArcadeSim, p: Player) => { p.lucky = true; }, 0],
    ['a Fire Sale roll costs 10', (sim: ArcadeSim) => { sim.powerups.set('firesale', sim.t + 1000); }, 10],
  ])('%s and never the teddy', (_n, prep, price) => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.points = 1e5;
    sim.crate.rolls = 10;
    scriptDraws(sim, [0]);
    prep(sim, p);
    expect(sim.crateRollPrice(p)).toBe(price);
    expect(roll(sim, p)).toBe(false);
    expect(p.points).toBe(1e5 - price);
    expect(p.lucky).toBe(false);
  });

  it('a player who carries every crate gun gets a Pistol', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.slots = CRATE_WEAPONS.map((id) => freshSlot(id, 0));
    expect(sim.weaponsForCrate(p)).toEqual([]);
    expect(sim.rollCrateWeapon(p)).toBe('pistol');
  });

  it('rolls, waits 12 s for its owner only, and a teddy refunds and moves the crate', () => {
    const sim = new ArcadeSim(null, duo);
    const [a, b] = sim.players;
    a.points = b.points = 5000;
    const st = sim.map.crates[0];
    standAt(sim, a, st);
    standAt(sim, b, st);
    sim.interact(a);
    expect(sim.crate).toMatchObject({ state: 'rolling', owner: 0, rolls: 1 });
    expect(sim.findPrompt(b)).toMatchObject({ kind: 'crate', blocked: 'busy' });
    sim.t = sim.crate.until;
    sim.tickCrate();
    expect(sim.findPrompt(a)).toMatchObject({ kind: 'crateTake', price: 0 });
    expect(sim.findPrompt(b)?.blocked).toBe('busy');
    const gun = sim.crate.weapon;
    sim.interact(a);
    expect(a.slots.map((s) => s.id)).toContain(gun);
    expect(sim.crate).toMatchObject({ state: 'idle', rolls: 1 });

    sim.crate.rolls = 4;
    scriptDraws(sim, [0]);
    sim.interact(b);
    expect(sim.crate.teddy).toBe(true);
    sim.t = sim.crate.until;
    sim.tickCrate();
    expect([b.points, b.stats.spent, sim.crate.state]).toEqual([5000, 0, 'moving']);
    sim.t = sim.crate.until;
    sim.tickCrate();
    expect(sim.crate).toMatchObject({ state: 'idle', index: 1, rolls: 0 });
  });
});

describe('the shop', () => {
  it.each([
    ['downed', (_s: ArcadeSim, p: Player) => { p.state = 'downed'; }, 'medpack', 'downed'],
    ['armour maxed', (_s: ArcadeSim, p: Player) => { p.armor = 6; }, 'plate', 'max'],
    ['a second Lucky Coin', (_s: ArcadeSim, p: Player) => { p.lucky = true; }, 'luckycoin', 'held'],
    ['a contract already pending', (s: ArcadeSim, p: Player) => { p.contractRound = s.round + 1; }, 'contract', 'held'],
    ['a full belt', (_s: ArcadeSim, p: Player) => { p.belt.shock = 2; }, 'shock', 'beltFull'],
    ['too few points', (_s: ArcadeSim, p: Player) => { p.points = 10; }, 'adrenaline', 'points'],
  ])('refuses %s', (_n, prep, id, reason) => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.points = 1e5;
    prep(sim, p);
    const before = p.points;
    sim.shopBuy(id, p);
    expect(denials(sim)).toEqual([reason]);
    expect(p.points).toBe(before);
  });

  it('prices the plate at the next tier x1.25 then discounted; ignores unknown ids', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.discount = 0.1;
    expect(sim.shopPrice('plate', p)).toBe(Math.round(3125 * 0.9));
    p.armor = 5;
    expect(sim.shopPrice('plate', p)).toBe(Math.round(75000 * 1.25 * 0.9));
    expect(sim.shopPrice('rocket', p)).toBeNull();
    sim.command({ k: 'shop', id: 'rocket' }, 0);
    expect(drained(sim).filter((e) => e.k !== 'starting')).toEqual([]);
  });

  it('the Medic loadout makes the next Med Pack free, then the normal price applies', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    sim.command({ k: 'loadout', id: 'medic' }, 0);
    expect(sim.shopPrice('medpack', p)).toBe(0);
    sim.command({ k: 'shop', id: 'medpack' }, 0);
    expect([p.points, p.belt.medpack, sim.shopPrice('medpack', p)]).toEqual([500, 1, 1200]);
  });

  it('a belt item bought during its cool-down waits in the belt; using it early is refused', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.points = 1e5;
    p.hp = 10;
    sim.shopBuy('medpack', p);
    sim.step({ belt: 'medpack' } as never);
    expect(p.hp).toBe(100);
    sim.shopBuy('medpack', p);
    expect(p.belt.medpack).toBe(1);
    drained(sim);
    sim.step({ belt: 'medpack' } as never);
    expect(denials(sim)).toEqual(['cooldown']);
    expect(p.belt.medpack).toBe(1);
  });

  it('a contract pays 1.5x during the next round only', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.points = 5000;
    sim.round = 3;
    sim.shopBuy('contract', p);
    expect(sim.shopHeld('contract', p)).toBe(true);
    expect(sim.addPoints(p, 100)).toBe(100);
    sim.round = 4;
    sim.phase = 'active';
    expect(sim.addPoints(p, 100)).toBe(150);
  });
});

describe('loadouts', () => {
  it.each([
    ['gunslinger', (p: Player) => p.slots.map((s) => s.id).join(), 'pistol,heavypistol'],
    ['bruiser', (p: Player) => `${p.melee} ${p.armor}`, 'machete 1'],
    ['banker', (p: Player) => `${p.points} ${p.earned}`, '1250 0'],
    ['sharpshooter', (p: Player) => p.cards.get('crit'), 1],
    ['survivor', (p: Player) => p.selfReviveKit, true],
  ])('%s', (id, read, want) => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    sim.pickLoadout(id, p);
    expect(read(p)).toEqual(want);
    expect(p.boughtGun).toBe(false);
  });

  it('only one, before round 2; an unknown id locks the choice', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    sim.pickLoadout('nonsense', p);
    expect(sim.loadoutOpen(p)).toBe(false);
    sim.pickLoadout('banker', p);
    expect(p.points).toBe(500);
    const late = new ArcadeSim(null, solo);
    late.round = 2;
    late.pickLoadout('banker', late.players[0]);
    expect(denials(late)).toEqual(['loadoutLocked']);
  });
});

describe('devices', () => {
  it('a shock charge goes off after 1.5 s for half of each zombie\'s health, 5% of a boss\'s', () => {
    const sim = new ArcadeSim(null, duo);
    const [a, b] = sim.players;
    b.belt.shock = 1;
    for (const [i, boss] of [[0, false], [1, true]] as const) {
      Object.assign(sim.zombies[i], { live: true, dead: false, x: b.x + 2 + i, y: b.y, hp: 1000, maxHp: 1000, boss, riseUntil: 1e9 });
    }
    sim.step([null, { belt: 'shock' }] as never);
    expect(sim.devices).toHaveLength(1);
    for (let i = 0; i < 90 && sim.devices.length > 0; i++) sim.step(null);
    expect([sim.zombies[0].hp, sim.zombies[1].hp]).toEqual([500, 950]);
    // The damage is credited to the player current during that step: the first.
    expect([a.stats.damage, b.stats.damage]).toEqual([550, 0]);
  });

  it('zombies within 30 m chase a decoy instead of the player', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.belt.decoy = 1;
    const z = sim.zombies[0];
    Object.assign(z, { live: true, dead: false, x: p.x - 8, y: p.y, hp: 1e6, maxHp: 1e6, riseUntil: 0 });
    sim.step({ belt: 'decoy', aimX: p.x, aimY: p.y - 10 } as never);
    const d = sim.decoy()!;
    expect(Math.hypot(d.x - p.x, d.y - p.y)).toBeCloseTo(4, 1);
    const before = Math.hypot(z.x - d.x, z.y - d.y);
    for (let i = 0; i < 60; i++) sim.step(null);
    expect(Math.hypot(z.x - d.x, z.y - d.y)).toBeLessThan(before - 1);
    expect(z.attackAt).toBe(0);
  });
});

describe('drops and power-ups', () => {
  it('with nearly empty guns a kill drops supplies 32% of the time, 92% of them ammunition', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.slots[0].clip = 0;
    p.slots[0].reserve = 5;
    let drops = 0, ammo = 0;
    const n = 40000;
    for (let i = 0; i < n; i++) {
      sim.dropsThisRound = 0;
      sim.pickups.length = 0;
      sim.maybeDropSupply(p, 0, 0);
      if (sim.pickups.length) { drops++; if (sim.pickups[0].kind === 'ammo') ammo++; }
    }
    expect(drops / n).toBeCloseTo(0.32, 2);
    expect(ammo / drops).toBeCloseTo(0.92, 1.7);
  });

  it('at most 4 power-ups and 24 supply drops per round, 40 pickups on the ground', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    scriptDraws(sim, [0]);
    for (let i = 0; i < 10; i++) sim.maybeDropPowerup(p, 0, 0);
    expect(sim.powerupsDropped).toBe(4);
    for (let i = 0; i < 30; i++) sim.maybeDropSupply(p, 0, 0);
    expect(sim.dropsThisRound).toBe(24);
    for (let i = 0; i < 20; i++) sim.addPickup('cash', 0, 0, 1000);
    expect(sim.pickups).toHaveLength(40);
  });

  it('a nuke kills every zombie, the boss too, but pays only its 400 points; Scavenger pays per pickup', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.scavenger = 100;
    for (let i = 0; i < 5; i++) Object.assign(sim.zombies[i], { live: true, dead: false, x: i, y: 30, hp: 10, maxHp: 10, riseUntil: 0, boss: i === 4 });
    sim.addPickup('nuke', p.x + 1, p.y, 25000);
    sim.tickPickups();
    expect(sim.livingCount()).toBe(0);
    expect(sim.killed).toBe(5);
    expect([p.points, p.stats.kills, p.tokensBonus, sim.bosses]).toEqual([1000, 0, 0, 1]);
    expect(sim.pickups).toEqual([]);
  });

  it('calling the extraction clears power-ups but not supplies, and stops power-up drops', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    for (const k of ['maxammo', 'instakill', 'ammo', 'cash', 'nuke'] as const) sim.addPickup(k, 0, 0, 25000);
    sim.powerups.set('doublepoints', sim.t + 30000);
    sim.round = 10;
    sim.phase = 'intermission';
    sim.exfil = { stage: 'offer', round: 10, until: sim.t + 20000, horde: 5, voted: false, held: false, secured: false, resumeAt: sim.t, lz: { x: 0, y: 0 } };
    sim.voteExfil(true, 0);
    expect(sim.pickups.map((k) => k.kind)).toEqual(['maxammo', 'ammo', 'cash']);
    expect(sim.active()).toBe(false);
    scriptDraws(sim, [0]);
    expect(sim.maybeDropPowerup(p, 0, 0)).toBe(false);
  });

  it('Insta-Kill kills through armour; timed power-ups end after 30 s', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    sim.addPickup('instakill', p.x, p.y, 25000);
    sim.tickPickups();
    const z = sim.zombies[0];
    Object.assign(z, { live: true, dead: false, x: p.x + 3, y: p.y, hp: 5000, maxHp: 5000, armor: 2500, riseUntil: 0 });
    sim.applyHit(p, z, weapon('pistol'), 0, false);
    expect(z.dead).toBe(true);
    sim.t += 30000;
    sim.tickPowerups();
    expect(drained(sim).filter((e) => e.k === 'powerupEnd').map((e) => e.kind)).toEqual(['instakill']);
  });
});

describe('level-up cards', () => {
  it('deals three different cards, never Field Surgeon, and opens the draft', () => {
    const seen = new Set<string>();
    for (let seed = 1; seed <= 60; seed++) {
      const sim = new ArcadeSim(null, { ...duo, seed });
      sim.startDraft();
      for (const hand of sim.draft!.hands) {
        expect(new Set(hand).size).toBe(3);
        hand.forEach((c) => seen.add(c));
      }
    }
    expect(seen.has('surgeon')).toBe(false);
    expect(seen.size).toBe(CARDS.length - 1);
  });

  it('a player holding every card at its maximum gets an empty hand and counts as picked', () => {
    const sim = new ArcadeSim(null, duo);
    const [a] = sim.players;
    for (const c of CARDS) a.cards.set(c.id, c.max);
    sim.startDraft();
    expect(sim.draft!.hands[0]).toEqual([]);
    expect(sim.draft!.picked).toEqual([true, false]);
    const solo1 = new ArcadeSim(null, solo);
    for (const c of CARDS) solo1.players[0].cards.set(c.id, c.max);
    solo1.startDraft();
    expect(solo1.draft).toBeNull();
  });

  it.each([
    ['lastbreath', (p: Player) => p.phoenix, 1],
    ['thickskin', (p: Player) => `${p.hp}/${maxHealth(p)}`, '90/140'],
    ['bandolier', (p: Player) => p.slots[0].clip + p.slots[0].reserve, 50],
  ])('picking %s acts at once', (id, read, want) => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.hp = 50;
    p.slots[0].reserve = 38;
    sim.draft = { cards: [id], hands: [[id]], picked: [false], until: sim.t + 12000, minUntil: 0 };
    sim.command({ k: 'card', id }, 0);
    expect(p.cards.get(id)).toBe(1);
    expect(read(p)).toEqual(want);
  });

  it('the Sharpshooter\'s free stack counts towards Critical Strike\'s maximum of 3', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    sim.pickLoadout('sharpshooter', p);
    for (let i = 0; i < 3; i++) {
      sim.draft = { cards: ['crit'], hands: [['crit']], picked: [false], until: sim.t + 12000, minUntil: 0 };
      sim.pickCard('crit', 0);
    }
    expect(p.cards.get('crit')).toBe(3);
    expect(drained(sim).filter((e) => e.k === 'card')).toHaveLength(2);
    for (let seed = 0; seed < 30; seed++) {
      const other = new ArcadeSim(null, { ...solo, seed });
      other.players[0].cards.set('crit', 3);
      other.startDraft();
      expect(other.draft!.hands[0]).not.toContain('crit');
    }
  });

  it('at the deadline everyone who has not picked gets a random card of his hand', () => {
    const sim = new ArcadeSim(null, duo);
    sim.phase = 'intermission';
    sim.phaseUntil = sim.t + 25000;
    sim.startDraft();
    sim.command({ k: 'card', id: 'not-a-card' }, 0);
    expect(sim.draft!.picked).toEqual([true, false]);
    const hand = sim.draft!.hands[1];
    while (sim.draft) sim.step(null);
    const picked = [...sim.players[1].cards.keys()];
    expect(picked).toHaveLength(1);
    expect(hand).toContain(picked[0]);
    expect(sim.players[0].cards.size).toBe(0);
  });
});

describe('texts', () => {
  it.each([
    [0, '0'], [-5, '0'], [999.6, '1,000'], [12500, '12,500'], [99999, '99,999'], [100000, '100k'],
    [250400, '250k'], [1000000, '1.00M'], [3404999, '3.40M'], [1250000000, '1.25B'], [NaN, '0'],
  ])('formats %d as %s', (n, want) => {
    expect(formatNumber(n)).toBe(want);
  });

  it('refusals name their price; a price of 0 reads Free', () => {
    expect(refusalText('points', 12500)).toBe('You need 12,500 points.');
    expect(refusalText('beltFull')).toBe('Your belt is full of those. Use one first.');
    expect(refusalText('whatever')).toBe('');
    expect(promptText({ kind: 'bench', index: 0, subject: 'smg', tier: 3, price: 1, blocked: 'none' })).toBe('Overclock SMG II to III');
    expect(promptText({ kind: 'gate', index: 1, subject: 'campGate', tier: 0, price: 1, blocked: 'poor' })).toBe('Clear The camp gate');
  });
});
