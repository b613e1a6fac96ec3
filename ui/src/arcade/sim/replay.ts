// Plays a match from a setup and a scripted list of inputs and commands, recording the checksum of
// every tick and the events. The command-line runner, the determinism tests and the co-op test
// server's checksums all come from here, so every engine runs exactly this code.
import { ArcadeSim, TICK_MS } from './sim';
import { LOADOUTS } from './economy';
import { maxHealth } from './player';
import { crashSite } from './map';
import type { MatchCommand, MatchSetup, PlayerInput, SimEvent } from './types';
import { atan2, cos, exp, log, pow, sin } from './fmath';
import { SeededRng } from './rng';

export interface MatchScript {
  setup: MatchSetup;
  /** Ticks to play; the match may end sooner. */
  ticks: number;
  /** Each entry's input holds for its player from tick `at` until that player's next entry. */
  inputs?: { at: number; player: number; input: Partial<PlayerInput>; once?: boolean }[];
  /** Applied between ticks, before tick `at`, in list order. */
  commands?: { at: number; player: number; command: MatchCommand }[];
  /**
   * Players without a scripted input at a tick play by the built-in bot: aim at and fire on the
   * nearest zombie, back away from close ones, use belt items; between rounds walk to stations and
   * gates they can afford and buy there, shop, pick a loadout and cards, vote on extraction and ready
   * up. Scripted inputs for a tick (`at` with `once`) override it for that tick only.
   */
  bot?: boolean;
}

/** What the built-in bot does for player i this tick. */
export function botInput(sim: ArcadeSim, i: number): Partial<PlayerInput> {
  const p = sim.players[i];
  let best = -1, bd = Infinity;
  for (const z of sim.zombies) {
    if (!z.live || z.dead) continue;
    const d = (z.x - p.x) * (z.x - p.x) + (z.y - p.y) * (z.y - p.y);
    if (d < bd) { bd = d; best = z.id; }
  }
  const tick = Math.round(sim.t / TICK_MS);
  // Press interact every other tick at a station worth using: the press is what buys.
  const prompt = sim.prompts[i];
  const interact = !!prompt && prompt.blocked === 'none' && prompt.price <= p.points - 250 && tick % 2 === 0;
  if (best < 0) {
    const goal = botGoal(sim, i);
    const to = goal ?? sim.map.playerSpawns[i % 4];
    return { moveX: (to.x - p.x) / 4, moveY: (to.y - p.y) / 4, aimX: p.x - 5, aimY: p.y, ready: !goal, interact };
  }
  const z = sim.zombies[best];
  const d = Math.sqrt(bd) || 1;
  // Out of ammunition: switch to a gun that has some, or close in with the melee weapon.
  const loaded = (k: number) => p.slots[k] && p.slots[k].clip + p.slots[k].reserve > 0;
  let slot = -1;
  if (!loaded(p.current)) for (let k = 0; k < p.slots.length; k++) if (loaded(k)) { slot = k; break; }
  const brawl = slot < 0 && !loaded(p.current);
  const away = brawl ? (d > 1.6 ? -1 : 0) : d < 5 ? 1 : d > 12 ? -0.3 : 0;
  const side = (sim.round + i) % 2 === 0 ? 1 : -1;
  let belt: PlayerInput['belt'] = '';
  if (p.hp < 0.4 * maxHealth(p) && p.belt.medpack > 0) belt = 'medpack';
  else if (d < 3 && p.belt.shock > 0) belt = 'shock';
  else if (sim.ammoShare(p) < 0.3 && p.belt.ammopack > 0) belt = 'ammopack';
  else if (d < 6 && p.belt.decoy > 0 && tick % 97 === 0) belt = 'decoy';
  return {
    moveX: ((p.x - z.x) / d) * away + (-(z.y - p.y) / d) * 0.4 * side,
    moveY: ((p.y - z.y) / d) * away + ((z.x - p.x) / d) * 0.4 * side,
    aimX: z.x, aimY: z.y, fire: !brawl, melee: brawl && d < 2.4, sprint: d < 3 && !brawl, interact, belt,
    reload: p.slots[p.current]?.clip === 0, slot, cycle: slot < 0 && tick % 900 === 450 ? 1 : 0,
  };
}

/** Between rounds the bot walks to the nearest station or gate it can afford. */
function botGoal(sim: ArcadeSim, i: number): { x: number; y: number } | null {
  const p = sim.players[i];
  if (p.state !== 'alive' || sim.phase !== 'intermission') return null;
  let goal: { x: number; y: number } | null = null, gd = Infinity;
  const consider = (x: number, y: number, price: number) => {
    const d = (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y);
    if (price <= p.points - 250 && d < gd && d < 40 * 40) { gd = d; goal = { x, y }; }
  };
  for (const st of sim.stations) {
    if (!sim.zones.has(st.zone)) continue;
    const pr = sim.stationPrompt(p, st);
    if (!pr || pr.blocked !== 'none' || (pr.kind === 'ammoWall' && sim.ammoShare(p) > 0.6)) continue;
    if (pr.kind === 'ammo' && sim.ammoShare(p) > 0.6) continue;
    consider(st.x, st.y, pr.price);
  }
  for (const g of sim.map.gates) if (!sim.gatesOpen.has(g.id)) consider(g.x + 1.5, g.y, g.cost + 1500);
  return goal;
}

/** The bot's choices between ticks: a loadout, cards, the extraction vote and the shop. */
export function botCommands(sim: ArcadeSim, i: number): MatchCommand[] {
  const p = sim.players[i];
  const out: MatchCommand[] = [];
  if (sim.loadoutOpen(p)) out.push({ k: 'loadout', id: LOADOUTS[(i + sim.setup.seed) % LOADOUTS.length].id });
  const d = sim.draft;
  if (d && !d.picked[i] && Math.round(sim.t / TICK_MS) % 120 === 60 * (i % 2)) out.push({ k: 'card', id: d.hands[i][0] ?? '' });
  if (sim.exfil?.stage === 'offer' && !p.exfilVote) out.push({ k: 'exfil', go: sim.round >= 30 });
  if (sim.phase === 'intermission' && p.state === 'alive') {
    for (const id of ['ammopack', 'medpack', 'shock', 'decoy', 'plate', 'luckycoin', 'contract']) {
      const price = sim.shopPrice(id, p);
      const have = id in p.belt ? p.belt[id as keyof typeof p.belt] : sim.shopHeld(id, p) ? 1 : 0;
      if (price !== null && have === 0 && price <= p.points - 1500) { out.push({ k: 'shop', id }); break; }
    }
  }
  return out;
}

export interface ReplayResult {
  checksums: number[];
  events: { tick: number; event: SimEvent }[];
}

/**
 * Plays the script. `onTick` sees each tick's checksum and events; `onStart` the events the match
 * emitted when it was made (tick 0).
 */
export function replay(
  script: MatchScript,
  onTick?: (tick: number, checksum: number, events: SimEvent[]) => void,
  onStart?: (events: SimEvent[]) => void,
): ReplayResult {
  const sim = new ArcadeSim(crashSite(), script.setup, 0);
  const inputs = [...(script.inputs ?? [])].map((e, i) => ({ e, i })).sort((a, b) => a.e.at - b.e.at || a.i - b.i).map((x) => x.e);
  const commands = [...(script.commands ?? [])].map((e, i) => ({ e, i })).sort((a, b) => a.e.at - b.e.at || a.i - b.i).map((x) => x.e);
  const held: Partial<PlayerInput>[] = sim.players.map(() => ({}));
  const once: (Partial<PlayerInput> | null)[] = sim.players.map(() => null);
  const now: Partial<PlayerInput>[] = sim.players.map(() => ({}));
  const result: ReplayResult = { checksums: [], events: [] };
  const out: SimEvent[] = [];
  sim.drain(out);
  for (const ev of out) result.events.push({ tick: 0, event: ev });
  onStart?.(out);
  let ii = 0, ci = 0;
  const ticks = Math.max(0, Math.floor(script.ticks));
  for (let tick = 1; tick <= ticks && !sim.isOver(); tick++) {
    while (ci < commands.length && commands[ci].at <= tick) {
      const c = commands[ci++];
      sim.command(c.command, c.player);
    }
    if (script.bot) for (let i = 0; i < now.length; i++) for (const c of botCommands(sim, i)) sim.command(c, i);
    while (ii < inputs.length && inputs[ii].at <= tick) {
      const e = inputs[ii++];
      if (e.player < 0 || e.player >= held.length) continue;
      if (e.once) once[e.player] = e.input;
      else held[e.player] = e.input;
    }
    for (let i = 0; i < now.length; i++) {
      now[i] = once[i] ?? (script.bot ? botInput(sim, i) : held[i]);
      once[i] = null;
    }
    sim.step(now as PlayerInput[]);
    const sum = sim.checksum();
    result.checksums.push(sum);
    out.length = 0;
    sim.drain(out);
    for (const ev of out) result.events.push({ tick, event: ev });
    onTick?.(tick, sum, out);
  }
  return result;
}

/** A busy scripted match for determinism checks: every player walks, aims, sprints and fires. */
export function busyScript(seed: number, players: number, ticks: number): MatchScript {
  const inputs: MatchScript['inputs'] = [];
  let s = seed >>> 0 || 1;
  const next = () => { s = (Math.imul(s, 1103515245) + 12345) >>> 0; return s / 4294967296; };
  for (let at = 1; at <= ticks; at += 30) {
    for (let p = 0; p < players; p++) {
      inputs.push({
        at, player: p,
        input: {
          moveX: next() * 2 - 1, moveY: next() * 2 - 1, aimX: next() * 80 - 40, aimY: next() * 80 - 40,
          fire: next() < 0.5, sprint: next() < 0.3, ready: next() < 0.1, reload: next() < 0.05,
        },
      });
    }
  }
  return {
    setup: { mode: 'classic', seed, players: Array.from({ length: players }, (_, i) => ({ name: `P${i + 1}` })) },
    ticks, inputs,
  };
}

/**
 * The simulation's maths functions over n seeded arguments each, for comparing engines directly:
 * a difference here shows which function drifted before any match diverges.
 */
export function mathsTrace(n: number): number[] {
  const rng = new SeededRng(31337);
  const out: number[] = [];
  for (let i = 0; i < n; i++) {
    const a = rng.range(-2000, 2000), b = rng.range(-50, 50), c = rng.range(0, 1e4), d = rng.range(-700, 700);
    out.push(sin(a), cos(a), atan2(b, a / 40), exp(d), log(c), pow(c / 1000, b / 10), rng.gauss());
  }
  return out;
}

/**
 * The benchmarks' scene: a classic match of `players` players past its starting phase with every
 * zone and gate open and, when `zombies`, the whole pool of zombies alive across the map. Nothing
 * more spawns, zombies cannot die, and `benchHold` before each tick keeps the players from being
 * hurt, so the load stays the same for as long as the bench runs.
 */
export function benchScene(players: number, zombies: boolean): ArcadeSim {
  const setup: MatchSetup = { mode: 'classic', seed: 99, players: Array.from({ length: players }, (_, i) => ({ name: `P${i + 1}` })) };
  const sim = new ArcadeSim(crashSite(), setup, 0);
  for (let i = 0; i < 481; i++) sim.step(null);
  sim.toSpawn = 0;
  sim.zones.add(1).add(2);
  for (const g of sim.map.gates) sim.world.openGate(g.id);
  if (zombies) {
    const rng = new SeededRng(5);
    for (const z of sim.zombies) {
      let x = 0, y = 0;
      do { x = rng.range(-45, 45); y = rng.range(-45, 45); } while (!sim.world.isOpen(x, y) || x * x + y * y > 45 * 45);
      Object.assign(z, { live: true, dead: false, x, y, px: x, py: y, hp: 1e12, maxHp: 1e12, riseUntil: 0, sp: 1 + (z.id % 3), baseSp: 1 + (z.id % 3), rate: 1, round: 1 });
    }
  }
  return sim;
}

/** Keeps a bench scene's players unhurt through the next tick and its round running after it. */
export function benchHold(sim: ArcadeSim): void {
  for (const p of sim.players) p.graceUntil = sim.t + 1e9;
  if (sim.phase !== 'active') sim.phase = 'active';
}

/**
 * Milliseconds per tick for a match of `players` bot players against a full pool of zombies (or
 * none), timed with the caller's clock so the simulation itself never reads one.
 */
export function benchMatch(players: number, zombies: boolean, ticks: number, now: () => number): number {
  const sim = benchScene(players, zombies);
  const inputs: Partial<PlayerInput>[] = sim.players.map(() => ({}));
  const out: SimEvent[] = [];
  let spent = 0;
  for (let k = 0; k < ticks; k++) {
    benchHold(sim);
    for (let i = 0; i < sim.players.length; i++) inputs[i] = botInput(sim, i);
    const t0 = now();
    sim.step(inputs as PlayerInput[]);
    spent += now() - t0;
    out.length = 0;
    sim.drain(out);
  }
  return spent / ticks;
}
