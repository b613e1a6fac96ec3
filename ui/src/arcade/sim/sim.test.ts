import { describe, expect, it } from 'vitest';
import { ArcadeSim, EVENT_CAP } from './sim';
import { crashSite, pushOut, type Box } from './map';
import { NavGrid, UNREACHABLE } from './nav';
import { DEVICE, SIDEARMS, weapon } from './weapons';
import { baseHealth, bossMultiplier, houndCount, roundCount } from './horde';
import { busyScript, replay, type MatchScript } from './replay';
import type { MatchSetup, SimEvent } from './types';
import type { Player } from './player';
import { sanitizeProfile } from '../profile/profile';
import { applyMatchResult, consumeArmedItems } from '../profile/progression';

const solo: MatchSetup = { mode: 'classic', seed: 77 };
const duo: MatchSetup = { mode: 'classic', seed: 77, players: [{ name: 'A' }, { name: 'B' }] };

function kinds(sim: ArcadeSim): string[] {
  const out: SimEvent[] = [];
  sim.drain(out);
  return out.map((e) => e.k);
}

function stepUntil(sim: ArcadeSim, pred: () => boolean, limit = 100000) {
  for (let i = 0; i < limit && !pred(); i++) sim.step(null);
  if (!pred()) throw new Error('condition never met');
}

/** Puts the match at the end of round n with nothing left, so the next tick ends the round. */
function clearRound(sim: ArcadeSim, n: number) {
  sim.round = n;
  sim.phase = 'active';
  sim.toSpawn = 0;
  sim.step(null);
  expect(sim.phase).toBe('intermission');
}

/** Every player picks the first card of his hand in the open draft. */
function pickAll(sim: ArcadeSim) {
  expect(sim.draft).not.toBeNull();
  sim.players.forEach((_, i) => sim.command({ k: 'card', id: sim.draft?.hands[i][0] ?? '' }, i));
  expect(sim.draft).toBeNull();
}

describe('determinism', () => {
  it('two runs of the same script agree on every tick, and one changed input splits them from that tick', () => {
    const script: MatchScript = { ...busyScript(4242, 4, 36000), inputs: [], bot: true };
    const run = replay(script);
    const a = run.checksums;
    const b = replay(script).checksums;
    expect(a).toHaveLength(36000);
    expect(b).toEqual(a);
    // The bots play the economy too, so the trace covers it.
    const seen = new Set(run.events.map((e) => (e.event.k === 'bought' ? `bought:${e.event.what}` : e.event.k)));
    for (const k of ['bought:weapon', 'bought:ammo', 'bought:shop', 'bought:loadout', 'perk', 'gate', 'crateRoll', 'pickup', 'card', 'item']) {
      expect(seen, k).toContain(k);
    }

    const flipAt = 1000;
    const changed: MatchScript = { ...script, ticks: flipAt + 60, inputs: [{ at: flipAt, player: 3, input: { moveX: 1, moveY: 0.5, aimX: 0, aimY: 0 }, once: true }] };
    const c = replay(changed).checksums;
    expect(c.slice(0, flipAt - 1)).toEqual(a.slice(0, flipAt - 1));
    for (let i = flipAt - 1; i < c.length; i++) expect(c[i], `tick ${i + 1}`).not.toBe(a[i]);
  }, 240_000);

  it('survives hostile inputs, commands and setups without throwing or diverging', () => {
    const setup = { mode: 'weird', seed: -5, players: Array.from({ length: 6 }, (_, i) => ({ name: `P${i}`, prestige: 1e9 })) } as unknown as MatchSetup;
    const bad = [
      { moveX: NaN, moveY: Infinity, aimX: 1e300, aimY: -Infinity, fire: 'yes', slot: 7, belt: 'rocket', cycle: 5 },
      { moveX: 3, moveY: 4, slot: -3, belt: 'medpack' },
      null, 42, 'junk',
    ];
    const run = () => {
      const sim = new ArcadeSim(null, setup, 9);
      expect(sim.players).toHaveLength(4);
      expect(sim.viewer).toBe(3);
      expect(sim.setup.mode).toBe('classic');
      const sums: number[] = [];
      for (let i = 0; i < 900; i++) {
        sim.command({ k: 'card', id: 'nope' }, 1);
        sim.command({ k: 'shop', id: '???' } as never, 7);
        sim.command({ k: 'bogus' } as never, 0);
        sim.step(bad as never);
        sums.push(sim.checksum());
      }
      return { sim, sums };
    };
    const a = run(), b = run();
    expect(a.sums).toEqual(b.sums);
    const p1 = a.sim.players[1];
    expect(Number.isFinite(p1.x) && Number.isFinite(p1.y)).toBe(true);
    expect(Math.hypot(p1.x, p1.y)).toBeLessThanOrEqual(52);
  });
});

describe('match phases', () => {
  it('starts round 1 at tick 480 with the round count for the players', () => {
    const sim = new ArcadeSim(null, duo);
    expect(kinds(sim)).toEqual(['starting']);
    for (let i = 1; i < 480; i++) sim.step(null);
    expect(sim.round).toBe(0);
    sim.step(null);
    expect(sim.round).toBe(1);
    expect(sim.toSpawn).toBe(roundCount(1, 2));
    expect(kinds(sim)).toEqual(['round']);
  });

  it('ready-up shortens the intermission to 3 s only when more than 3 s are left', () => {
    const sim = new ArcadeSim(null, duo);
    clearRound(sim, 3);
    const end = sim.phaseUntil;
    stepUntil(sim, () => sim.phaseUntil - sim.t <= 2000);
    sim.step([{ ready: true }, { ready: true }] as never);
    expect(sim.phaseUntil).toBe(end);
    expect(kinds(sim)).not.toContain('ready');

    const other = new ArcadeSim(null, duo);
    clearRound(other, 3);
    other.step([{ ready: true }] as never);
    expect(other.readyAt).toBe(-1);
    other.step([null, { ready: true }] as never);
    expect(other.phaseUntil).toBeCloseTo(other.t + 3000, 6);
    expect(kinds(other)).toContain('ready');
  });

  it('a player who leaves no longer blocks the ready-up and is never respawned', () => {
    const sim = new ArcadeSim(null, duo);
    clearRound(sim, 2);
    sim.command({ k: 'leave' }, 1);
    expect(kinds(sim)).toContain('playerLeft');
    sim.step([{ ready: true }] as never);
    expect(kinds(sim)).toContain('ready');
    stepUntil(sim, () => sim.round === 3);
    expect(sim.players[1].state).toBe('dead');
    sim.command({ k: 'exfil', go: true }, 1);
    expect(sim.players[1].exfilVote).toBe(false);
  });

  it('round 10 offers extraction; accepted, the wave is round 11 without boss or hounds and its loss earns nothing', () => {
    const sim = new ArcadeSim(null, duo);
    sim.players[0].xp = 999;
    clearRound(sim, 10);
    pickAll(sim);
    sim.step(null);
    expect(sim.exfil?.stage).toBe('offer');
    sim.command({ k: 'exfil', go: true }, 0);
    expect(sim.exfil?.stage).toBe('offer');
    sim.command({ k: 'exfil', go: true }, 1);
    expect(sim.exfil?.stage).toBe('prep');
    kinds(sim);
    stepUntil(sim, () => sim.exfil?.stage === 'wave');
    expect(sim.round).toBe(11);
    expect(sim.phase).toBe('active');
    expect(sim.bossPending).toBe(false);
    expect(sim.dogRound).toBe(false);
    expect(sim.mutators).toEqual([]);
    expect(kinds(sim)).toEqual(['exfilStart', 'round']);
    for (const p of sim.players) p.state = 'dead';
    sim.step(null);
    expect(sim.isOver()).toBe(true);
    expect(sim.summary).toMatchObject({ outcome: 'exfil_failed', rawXp: 0, tokensBonus: 0, exfilRound: 10, round: 11 });
  });

  it('a stay vote resumes the old intermission end or 4 s from now, whichever is later', () => {
    const sim = new ArcadeSim(null, solo);
    clearRound(sim, 10);
    pickAll(sim);
    sim.step(null);
    const resume = sim.exfil!.resumeAt;
    sim.command({ k: 'exfil', go: false }, 0);
    expect(sim.exfil).toBeNull();
    expect(sim.phaseUntil).toBe(Math.max(sim.t + 4000, resume));
  });

  it('a self-reviving downed player keeps the match going; when nobody is up it ends as died', () => {
    const sim = new ArcadeSim(null, duo);
    const [a, b] = sim.players;
    a.state = 'dead';
    b.state = 'downed';
    b.selfReviving = true;
    b.stateAt = sim.t;
    sim.step(null);
    expect(sim.isOver()).toBe(false);
    stepUntil(sim, () => b.state === 'alive');
    b.state = 'downed';
    b.selfReviving = false;
    sim.step(null);
    expect(sim.summary?.outcome).toBe('died');
    const after = sim.checksum();
    sim.step(null);
    sim.command({ k: 'leave' }, 0);
    expect(sim.checksum()).toBe(after);
  });

  it('caps the event queue at 512 but always keeps "over"', () => {
    const sim = new ArcadeSim(null, solo);
    for (let i = 0; i < 600; i++) sim.emit({ k: 'hounds' });
    sim.endGame('quit');
    const out: SimEvent[] = [];
    sim.drain(out);
    expect(out).toHaveLength(EVENT_CAP + 1);
    expect(out.at(-1)).toMatchObject({ k: 'over', p: 0, summary: { outcome: 'quit', map: 'crash' } });
    sim.drain(out);
    expect(out).toHaveLength(EVENT_CAP + 1);
  });
});

describe('players', () => {
  it('a fresh solo player has 100 health, 500 points and a Pistol with 12 + 72', () => {
    const p = new ArcadeSim(null, solo).players[0];
    expect(p).toMatchObject({ hp: 100, points: 500, name: 'Player' });
    expect(p.slots).toEqual([{ id: 'pistol', tier: 0, clip: 12, reserve: 72, acquired: 0 }]);
  });

  it.each([
    ['Deep Pockets tier 2 and a Head Start', { pockets: 2 }, { headstart: true }, (p: Player) => p.points, 500 + 500 + 2000],
    ['the Crate Fund pays points, not a Lucky Coin', {}, { lucky: true }, (p: Player) => `${p.points} ${p.lucky}`, '1450 false'],
    ['Thick Skin tier 3', { toughness: 3 }, {}, (p: Player) => p.hp, 150],
    ['Point Hoarder past its last tier', { hoarder: 9 }, {}, (p: Player) => p.pointsMult, 1.2],
    ['Extra Gulp and Gun Nut', { gulp: 1, gunnut: 2 }, {}, (p: Player) => `${p.perkSlots} ${p.gunNut}`, '5 0.5'],
    ['items given as text count for nothing', {}, { phoenix: 'yes', doublexp: 1 }, (p: Player) => `${p.phoenix} ${p.xpMult}`, '0 1'],
  ])('a player made with %s', (_n, upgrades, items, read, want) => {
    const p = new ArcadeSim(null, { mode: 'classic', seed: 1, upgrades, items } as unknown as MatchSetup).players[0];
    expect(read(p)).toEqual(want);
  });

  it('co-op players start at their spawn points and a respawn brings back the plain Pistol', () => {
    const setup: MatchSetup = { mode: 'classic', seed: 1, players: [0, 1, 2, 3].map((i) => ({ name: `P${i}`, upgrades: { sidearm: 3 } })) };
    const sim = new ArcadeSim(null, setup);
    const spawns = crashSite().playerSpawns;
    sim.players.forEach((p, i) => expect([p.x, p.y]).toEqual([spawns[i].x, spawns[i].y]));
    expect(sim.players[1].slots[0].id).toBe('heavypistol');
    sim.players[1].state = 'dead';
    clearRound(sim, 1);
    stepUntil(sim, () => sim.round === 2);
    expect(sim.players[1].state).toBe('alive');
    expect(sim.players[1].slots.map((s) => [s.id, s.clip, s.reserve])).toEqual([['pistol', 12, 72]]);
  });
});

describe('horde numbers', () => {
  it.each([
    [1, 1, 6], [2, 1, 8], [20, 4, 193],
  ])('round %i with %i players has %i zombies', (n, p, want) => expect(roundCount(n, p)).toBe(want));

  it('hound round 5 has 8 hounds solo; bosses have 30x then 40x health', () => {
    expect(houndCount(5, 1)).toBe(8);
    expect(baseHealth(10) * bossMultiplier(10)).toBe(1045 * 30);
    expect(baseHealth(20) * bossMultiplier(20)).toBe(2710 * 40);
  });
});

describe('collision', () => {
  it('pushes a body outside the map back to 52 minus its radius', () => {
    const p = { x: 0, y: 0 };
    expect(new NavGrid([]).resolve(60, -80, 0.38, p)).toBe(true);
    expect(Math.hypot(p.x, p.y)).toBeCloseTo(52 - 0.38, 12);
  });

  it.each([
    ['wide box leaves along y', { kind: 'box', x: 0, y: 0, hw: 3, hh: 1, a: 0 } as Box, [0, 1.5]],
    ['tall box leaves along x', { kind: 'box', x: 0, y: 0, hw: 1, hh: 3, a: 0 } as Box, [1.5, 0]],
  ] as const)('a circle at a box centre: %s', (_n, box, [x, y]) => {
    const p = { x: 0, y: 0 };
    pushOut(p, 0.5, box);
    expect(p.x).toBeCloseTo(x, 12);
    expect(p.y).toBeCloseTo(y, 12);
  });

  it('pushes a circle off a circle to the sum of the radii', () => {
    const p = { x: 1, y: 0 };
    pushOut(p, 0.5, { kind: 'circle', x: 0, y: 0, r: 1 });
    expect(p).toEqual({ x: 1.5, y: 0 });
  });
});

describe('navigation', () => {
  // A wall across x = 0 from y = -10 to 10 with a gate in the middle (y -1..1).
  const wall = (): NavGrid => new NavGrid([
    { kind: 'box', x: 0, y: -6, hw: 0.22, hh: 5 },
    { kind: 'box', x: 0, y: 6, hw: 0.22, hh: 5 },
    { kind: 'box', x: 0, y: 0, hw: 0.22, hh: 1.2, gate: 3 },
  ].map((b) => ({ ...b, kind: 'box' as const, a: 0 })));

  it('blocks cells near solids and outside the disc, the big layer more widely', () => {
    const g = wall();
    expect(g.isOpen(0.1, 3)).toBe(false);
    expect(g.isOpen(3, 3)).toBe(true);
    expect(g.isOpen(51.6, 0)).toBe(false);
    expect(g.blockedBig[g.cellIndex(50.7, 7.2)]).toBe(1);
    expect(g.blocked[g.cellIndex(50.7, 7.2)]).toBe(0);
  });

  it('routes around a wall, through a gate once opened, and seeds from a blocked target', () => {
    const g = wall();
    const f = g.newField();
    g.flow(f, 0.05, 3.3, false); // inside the wall: seeded from the nearest open cell
    let zeros = 0;
    for (let i = 0; i < f.length; i++) if (f[i] === 0) zeros++;
    expect(zeros).toBe(1);
    const seed = f.indexOf(0);
    expect(g.blocked[seed]).toBe(0);
    const west = f[g.cellIndex(-5, 0)];
    expect(west).toBeGreaterThan(60); // around the end of the wall
    g.openGate(3);
    expect(g.isOpen(0.2, 0.3)).toBe(true);
    g.flow(f, 3, 0, false);
    expect(f[g.cellIndex(-3, 0)]).toBe(60);
    expect(g.reachable(f, -40, 0)).toBe(true);
    expect(f[g.cellIndex(60, 60)]).toBe(UNREACHABLE);
  });

  it('never steps diagonally through a blocked corner', () => {
    // One blocked cell north-east of the start: the diagonal past it must not be taken.
    const g = new NavGrid([{ kind: 'circle', x: 1.5, y: 0.5, r: 0.05 }]);
    const start = g.cellIndex(0.5, 0.5), target = g.cellIndex(1.5, 1.5);
    expect(g.blocked[g.cellIndex(1.5, 0.5)]).toBe(1);
    const f = g.newField();
    g.flow(f, 1.5, 1.5, false);
    expect(f[start]).toBe(20); // up then across, not the blocked 14 diagonal
    expect(g.step(f, false, start)).toBe(g.cellIndex(0.5, 1.5));
    expect(g.step(f, false, target)).toBe(-1);
    const dir = { x: 0, y: 0 };
    expect(g.downhill(f, 0.5, 0.5, dir, false)).toBe(true);
    expect(Math.hypot(dir.x, dir.y)).toBeCloseTo(1, 12);
    expect(g.alongRoute(f, 0.5, 0.5, 5, false)).toEqual({ x: 1.5, y: 1.5 });
  });

  it('measures rays to the first solid', () => {
    const g = new NavGrid([{ kind: 'circle', x: 10, y: 0, r: 1 }, { kind: 'box', x: 0, y: 10, hw: 1, hh: 2, a: 0 }]);
    expect(g.rayDistance(0, 0, 1, 0, 50)).toBeCloseTo(9, 12);
    expect(g.rayDistance(0, 0, 0, 1, 50)).toBeCloseTo(8, 12);
    expect(g.rayDistance(0, 0, -1, 0, 50)).toBe(50);
    expect(g.rayDistance(10, 0, 1, 0, 50)).toBe(0);
  });
});

describe('the Crash Site', () => {
  const map = crashSite();

  it('has its stations, gates, fences and props in world form', () => {
    expect([map.stations.length, map.walls.length, map.perks.length, map.crates.length, map.ammoCrates.length]).toEqual([19, 8, 5, 2, 2]);
    expect(map.gates.map((g) => [g.id, g.x, g.y, g.opens])).toEqual([[0, 10.5, 8, 1], [1, 10.5, -17, 1], [2, -17, 1, 2], [3, -17, 26, 2]]);
    expect(map.props).toHaveLength(27);
    expect(map.exfil).toEqual({ x: -9.5, y: 4.1 });
    // Each fence line is cut by its two gate openings into three stretches reaching the map edge.
    expect(map.fences).toHaveLength(6);
    const line = map.fences.filter((f) => f.x === 10.5);
    const covered = line.reduce((sum, f) => sum + 2 * f.hh, 0);
    expect(covered).toBeCloseTo(2 * Math.sqrt(52 * 52 - 10.5 * 10.5) - 4 * 1.7, 9);
    // A prop's box offset turns with the prop but is not flipped: the heli (0 degrees) keeps +3.6.
    const heli = map.props.find((p) => p.type === 'heli')!;
    expect(heli.shapes[1]).toMatchObject({ x: 2.3, y: 20.1 + 3.6 });
    // A station at 0 degrees faces -90 degrees; its box lies along world x.
    const wall0 = map.walls[0];
    expect(wall0.angle).toBeCloseTo(-Math.PI / 2, 15);
    expect(wall0.box.a).toBeCloseTo(0, 15);
  });

  it('keeps zombies out of a closed gate until it opens, and spawn points open', () => {
    const g = new NavGrid(map.solids, map.radius);
    for (const s of map.playerSpawns) expect(g.isOpen(s.x, s.y)).toBe(true);
    const gate = map.gates[0];
    const cell = g.cellIndex(gate.x, gate.y);
    expect([g.blocked[cell], g.blockedBig[cell]]).toEqual([1, 1]);
    const f = g.newField();
    g.flow(f, map.playerSpawns[0].x, map.playerSpawns[0].y, false);
    const before = f[g.cellIndex(0, 8)];
    g.openGate(0);
    expect([g.blocked[cell], g.blockedBig[cell]]).toEqual([0, 0]);
    g.flow(f, map.playerSpawns[0].x, map.playerSpawns[0].y, false);
    expect(f[g.cellIndex(0, 8)]).toBeLessThan(before);
  });
});

describe('horde and combat', () => {
  /** A living zombie placed in front of player 0, who aims at it. */
  function target(sim: ArcadeSim, hp: number, d = 3) {
    const p = sim.players[0];
    const z = sim.zombies[0];
    Object.assign(z, { live: true, dead: false, x: p.x + d, y: p.y, hp, maxHp: hp, riseUntil: 0 });
    p.aim = 0;
    return z;
  }

  it('counts a zombie hit by several shotgun pellets once', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.slots = [{ id: 'pump', tier: 0, clip: 8, reserve: 0, acquired: 0 }];
    target(sim, 1e9, 2);
    sim.tryFire(p);
    expect(p.stats).toMatchObject({ shots: 1, hits: 1 });
    const hits = sim.events.filter((e) => e.k === 'hit');
    expect(hits).toHaveLength(1);
  });

  it('pays hit points for the first 30 paid hits only; the kill still pays', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    const z = target(sim, 1e9);
    const pistol = { id: 'pistol', label: 'Pistol', price: 0, ammo: 84, crateWeight: 0, damage: 40, rpm: 360, clip: 12, reload: 1300, spread: 1.4, range: 40, pellets: 1, reach: 0, rarity: 'common', cls: 'pistol', godly: false } as const;
    for (let i = 0; i < 30; i++) sim.damageZombie(p, z, 1, false, pistol, true, false);
    expect(p.points).toBe(500 + 300);
    sim.damageZombie(p, z, 1, false, pistol, true, false);
    expect(p.points).toBe(800);
    z.hp = 1;
    sim.damageZombie(p, z, 5, false, pistol, true, false);
    expect(z.dead).toBe(true);
    expect(p.points).toBe(850);
    expect(sim.killed).toBe(1);
  });

  it('Second Wind saves three downs; the fourth ends a solo match', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    for (let i = 1; i <= 4; i++) {
      p.perks = ['secondwind'];
      p.state = 'alive';
      sim.hurt(p, 1000, 0, 0, true);
      expect(p.state).toBe('downed');
      expect(p.selfReviving).toBe(i <= 3);
      sim.step(null);
      expect(sim.isOver()).toBe(i === 4);
      p.graceUntil = 0;
    }
  });

  it('hound round 5 releases 8 hounds solo and nothing else', () => {
    const sim = new ArcadeSim(null, solo);
    clearRound(sim, 4);
    stepUntil(sim, () => sim.round === 5);
    expect(sim.dogRound).toBe(true);
    expect(sim.toSpawn).toBe(8);
    const spawns: string[] = [];
    for (let i = 0; i < 60 * 30 && sim.toSpawn > 0; i++) {
      sim.players[0].graceUntil = sim.t + 1e9;
      sim.step(null);
      const out: SimEvent[] = [];
      sim.drain(out);
      for (const e of out) if (e.k === 'spawn') spawns.push(e.kind as string);
    }
    expect(spawns).toEqual(Array(8).fill('dog'));
  });
});

describe('chains and revives', () => {
  it('announces each chain tier once, then annihilation every 5 kills; the streak at 25', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    for (let i = 0; i < 26; i++) sim.countChain(p);
    const out: SimEvent[] = [];
    sim.drain(out);
    expect(out.filter((e) => e.k === 'chain').map((e) => e.count)).toEqual([2, 3, 4, 5, 7, 10, 15, 20, 25]);
    expect(out.filter((e) => e.k === 'streak').map((e) => [e.tier, e.count])).toEqual([['bloodthirsty', 25]]);
  });

  it('a teammate holding interact within 1.8 m for 3 s gets a downed player up', () => {
    const sim = new ArcadeSim(null, duo);
    const [a, b] = sim.players;
    sim.down(b);
    expect(b.bleedUntil).toBeCloseTo(sim.t + 30000, 9);
    b.x = a.x + 1.7;
    b.y = a.y;
    for (let i = 0; i < 179; i++) sim.step([{ interact: true }] as never);
    expect(b.state).toBe('downed');
    sim.step([{ interact: true }] as never);
    expect(b.state).toBe('alive');
    const out: SimEvent[] = [];
    sim.drain(out);
    expect(out.find((e) => e.k === 'teamRevived')).toMatchObject({ by: 0, who: 1 });
  });
});

describe('toxic gas', () => {
  it('a dead bloater leaves gas that hurts a player inside every 500 ms until it clears', () => {
    const sim = new ArcadeSim(null, solo);
    sim.round = 12;
    const p = sim.players[0];
    const z = sim.zombies[0];
    Object.assign(z, { live: true, dead: false, x: p.x + 1, y: p.y, hp: 1, maxHp: 1, special: 'bloater', riseUntil: 0 });
    sim.damageZombie(p, z, 5, false, DEVICE, false, false);
    expect(sim.hazards).toHaveLength(1);
    const hurts = () => sim.events.filter((e) => e.k === 'hurt').length;
    for (let i = 0; i < 60; i++) sim.step(null);
    expect(hurts()).toBe(2); // at 0 and 500 ms into the second
    sim.step([{ moveX: 1 }] as never);
    p.x += 8; // out of the cloud
    for (let i = 0; i < 60 * 7; i++) sim.step(null);
    expect(hurts()).toBeLessThanOrEqual(3);
    expect(sim.hazards).toHaveLength(0);
  });
});

describe('inputs a peer should never send', () => {
  it.each([
    ['an unknown belt name', { belt: 'rocket' }, []],
    ['a belt item the player has none of', { belt: 'medpack' }, ['denied:empty']],
    ['a slot outside 0..2', { slot: 7 }, []],
    ['a slot the player does not have', { slot: 2 }, []],
    ['a cycle of 5', { cycle: 5 }, []],
  ])('%s is ignored or refused', (_name, input, want) => {
    const sim = new ArcadeSim(null, solo);
    kinds(sim);
    sim.step(input as never);
    const out: SimEvent[] = [];
    sim.drain(out);
    expect(out.map((e) => (e.k === 'denied' ? `denied:${e.reason}` : e.k))).toEqual(want);
    expect(sim.players[0].current).toBe(0);
  });
});

describe('shots and the horde', () => {
  it.each([
    [0, true, true], [0.15, true, true], [0.17, true, false], [0.37, true, false], [0.4, false, false],
  ])('a pellet %f m from the centre of a 0.38 m zombie: hit %s, headshot %s', (off, hit, head) => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    const z = sim.zombies[0];
    Object.assign(z, { live: true, dead: false, x: p.x + 3, y: p.y + off, hp: 1e9, maxHp: 1e9, riseUntil: 0 });
    p.aim = 0;
    sim.shoot(p, { ...weapon('sniper'), spread: 0 }, 0);
    const hits = sim.events.filter((e) => e.k === 'hit');
    expect(hits.length).toBe(hit ? 1 : 0);
    if (hit) expect(hits[0].head).toBe(head);
  });

  it('frenzy makes every plain zombie a sprinter past the sprinter cap', () => {
    const sprinters = (mutators: string[]) => {
      const sim = new ArcadeSim(null, solo);
      sim.round = 3;
      sim.mutators = mutators;
      for (let i = 0; i < 12; i++) sim.spawnZombie(false);
      return sim.zombies.filter((z) => z.live).map((z) => z.sp);
    };
    expect(sprinters([])).not.toContain(3);
    expect(sprinters(['frenzy'])).toEqual(Array(12).fill(3));
  });

  it('a zombie lost far away for 9 s goes back into the count to spawn, but never the boss', () => {
    const sim = new ArcadeSim(null, solo);
    const far = sim.map.zombieSpawns[0];
    for (const [i, boss] of [[0, false], [1, true]] as const) {
      Object.assign(sim.zombies[i], {
        live: true, dead: false, x: far.x + i, y: far.y, hp: 100, maxHp: 100, riseUntil: 0, boss, brute: boss,
        bestDist: 0, progressAt: sim.t - 9100,
      });
    }
    sim.step(null);
    expect([sim.zombies[0].live, sim.zombies[1].live]).toEqual([false, true]);
    expect(sim.toSpawn).toBe(1);
  });
});

describe('round ends', () => {
  it('gives back a quarter of the ammunition, warns once when low, and drops Max Ammo after a hound round', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.slots[0].clip = 0;
    p.slots[0].reserve = 10;
    sim.lastKill = { x: 1, y: 2 };
    sim.dogRound = true;
    clearRound(sim, 5);
    expect(p.slots[0].clip + p.slots[0].reserve).toBe(10 + Math.ceil(84 * 0.25));
    expect(sim.pickups).toMatchObject([{ kind: 'maxammo', x: 1, y: 2 }]);
    expect(sim.pickups[0].until).toBeCloseTo(sim.t + 25000, 6);

    p.slots[0] = { id: 'pistol', tier: 0, clip: 12, reserve: 5, acquired: 0 };
    for (let i = 0; i < 3; i++) { p.nextFireAt = 0; sim.tryFire(p); }
    expect(sim.events.filter((e) => e.k === 'lowAmmo')).toHaveLength(1);
  });

  it('a boss killed by melee drops Max Ammo where it fell and earns its achievement', () => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    const z = sim.zombies[0];
    Object.assign(z, { live: true, dead: false, x: p.x + 1, y: p.y, hp: 1, maxHp: 30000, boss: true, brute: true, riseUntil: 0 });
    sim.damageZombie(p, z, 5, false, weapon('knife'), true, false);
    expect(sim.pickups[0]).toMatchObject({ kind: 'maxammo', x: z.x, y: z.y });
    expect(p.unlocks).toContain('bossMelee');
    expect(p.tokensBonus).toBe(25);
  });

  it.each<[string, { round: number; downs?: number; bought?: boolean; loadout?: boolean }, string[]]>([
    ['round 30 alone', { round: 29 }, ['round30', 'loneWolf', 'untouchable', 'purist']],
    ['round 25 after a down and a bought gun', { round: 24, downs: 1, bought: true }, []],
    ['round 20 with a loadout gun only', { round: 19, loadout: true }, ['purist']],
  ])('round achievements: %s', (_name, c, want) => {
    const sim = new ArcadeSim(null, solo);
    const p = sim.players[0];
    p.stats.downs = c.downs ?? 0;
    p.boughtGun = !!c.bought;
    if (c.loadout) sim.pickLoadout('gunslinger', p);
    clearRound(sim, c.round);
    sim.phaseUntil = sim.t;
    sim.draft = null;
    sim.step(null);
    expect(sim.round).toBe(c.round + 1);
    expect(p.unlocks).toEqual(want);
  });
});

describe('a solo match from the arcade profile', () => {
  it('starts with what the profile armed and bought, and its summary banks its achievements once', () => {
    const stored = sanitizeProfile({
      prestige: 2, upgrades: { pockets: 2, toughness: 1, sidearm: 3, medic: 2 },
      items: { headstart: { count: 1 }, lucky: { count: 2 }, phoenix: { count: 1 }, doublexp: { count: 1, armed: false } },
    });
    const { setup, profile } = consumeArmedItems(stored, 'hardcore', 1234);
    const sim = new ArcadeSim(null, setup);
    const p = sim.players[0];
    expect(p.points).toBe(500 + 500 + 2000 + 950);
    expect(p.hp).toBe(115);
    expect(p.phoenix).toBe(1);
    expect(p.slots[0].id).toBe(SIDEARMS[3]);
    expect(p.xpMult).toBeCloseTo(1.1 * 1.75, 12);

    clearRound(sim, 29);
    sim.phaseUntil = sim.t;
    sim.step(null);
    expect(sim.round).toBe(30);
    sim.endGame('quit');
    const earned = ['round30', 'loneWolf', 'untouchable', 'purist'];
    expect(sim.summary!.unlocks).toEqual(earned);
    const banked = applyMatchResult(profile, sim.summary!, 5000);
    expect(banked.result.unlocked).toEqual([...earned, 'legend']);
    expect(banked.profile.items).toStrictEqual({ lucky: { count: 1, armed: true }, doublexp: { count: 1, armed: false } });
    expect(applyMatchResult(banked.profile, sim.summary!, 6000).result.unlocked).toEqual([]);
  });
});
