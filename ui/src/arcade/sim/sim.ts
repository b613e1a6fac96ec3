// One arcade match, stepped in fixed ticks. Everything here is deterministic: time advances only by
// ticks, every random choice draws from the match's one generator, players go in index order and
// zombies in pool order, and no engine-dependent maths function is called.
import { SeededRng } from './rng';
import { atan2, cos, exp, PI, sin } from './fmath';
import { crashSite, type ArcadeMap, type Point } from './map';
import { NavGrid } from './nav';
import { baseDamage, baseHealth, bossMultiplier, extractionHorde, extractionTimer, isBossRound, isHoundRound, roundCount } from './horde';
import {
  bruteChance, easing, emptyZombie, HOUND_SPEED, kindOf, MUTATORS, mutatorCount, RADIUS, SPECIALS, SPEED, specialChance,
  speedMix, sprintRate, type SpecialId, type Zombie,
} from './zombies';
import { makePlayer, maxHealth, type Player } from './player';
import { DEVICE, weapon, type Weapon } from './weapons';
import {
  cleanInput, type MatchCommand, type MatchSetup, type MatchSummary, type Outcome, type Phase,
  type PlayerInput, type SimEvent,
} from './types';

export const TICK_MS = 1000 / 60;
const DT = 1 / 60;
export const POOL_SIZE = 96;
export const EVENT_CAP = 512;
const MAX_PLAYERS = 4;

export interface Draft {
  cards: string[];
  hands: string[][];
  picked: boolean[];
  until: number;
  minUntil: number;
}

export interface Exfil {
  stage: 'offer' | 'prep' | 'wave';
  round: number;
  until: number;
  horde: number;
  voted: boolean;
  held: boolean;
  secured: boolean;
  resumeAt: number;
  lz: Point;
}

function num(v: unknown, fallback: number): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
}

export class ArcadeSim {
  readonly map: ArcadeMap;
  readonly setup: MatchSetup;
  readonly rng: SeededRng;
  readonly world: NavGrid;
  t = 0;
  phase: Phase = 'starting';
  phaseUntil = 8000;
  round = 0;
  toSpawn = 0;
  roundTotal = 0;
  nextSpawnAt = 0;
  bossPending = false;
  bossId = -1;
  dogRound = false;
  mutators: string[] = [];
  stragglers = false;
  powerupsDropped = 0;
  dropsThisRound = 0;
  zones = new Set<number>([0]);
  gatesOpen = new Set<number>();
  players: Player[];
  player: Player;
  viewer: number;
  zombies: Zombie[];
  draft: Draft | null = null;
  exfil: Exfil | null = null;
  exfilPending = false;
  killed = 0;
  bosses = 0;
  lastKill: Point = { x: 0, y: 0 };
  nextId = 1;
  readyAt = -1;
  events: SimEvent[] = [];
  summary: MatchSummary | null = null;
  summaries: MatchSummary[] = [];
  exfilOutcome: Outcome | null = null;
  private inputs: PlayerInput[] = [];
  private readonly scratch: Point = { x: 0, y: 0 };
  private readonly scratch2: Point = { x: 0, y: 0 };
  private readonly hitList: Zombie[] = [];
  private readonly hitHeads: boolean[] = [];
  field: Uint16Array;
  fieldBig: Uint16Array;
  decoyField: Uint16Array;
  fieldAt = -1e9;
  decoyFieldId = -1;
  seenSpecials: string[] = [];
  /** Toxic gas clouds, oldest first. */
  hazards: { id: number; x: number; y: number; r: number; until: number }[] = [];

  constructor(map: ArcadeMap | null, setup: MatchSetup, viewer = 0) {
    this.map = map ?? crashSite();
    const mode = setup && setup.mode === 'hardcore' ? 'hardcore' : 'classic';
    this.setup = { ...setup, mode, seed: num(setup?.seed, 0) >>> 0 };
    this.rng = new SeededRng(this.setup.seed);
    this.world = new NavGrid(this.map.solids, this.map.radius);
    this.field = this.world.newField();
    this.fieldBig = this.world.newField();
    this.decoyField = this.world.newField();
    const list = Array.isArray(setup?.players) && setup.players.length > 0
      ? setup.players.slice(0, MAX_PLAYERS)
      : [{ name: 'Player', upgrades: setup?.upgrades, items: setup?.items, prestige: setup?.prestige }];
    this.players = list.map((ps, i) => makePlayer(i, this.map.playerSpawns[i % 4], {
      name: typeof ps?.name === 'string' ? ps.name : 'Player',
      upgrades: ps?.upgrades && typeof ps.upgrades === 'object' ? ps.upgrades : {},
      items: ps?.items && typeof ps.items === 'object' ? ps.items : {},
      prestige: Math.min(10, Math.max(0, num(ps?.prestige, 0))),
      mode,
    }));
    this.viewer = Math.min(this.players.length - 1, Math.max(0, Math.floor(num(viewer, 0))));
    this.player = this.players[this.viewer];
    this.zombies = [];
    for (let i = 0; i < POOL_SIZE; i++) {
      this.zombies.push(emptyZombie(i));
    }
    this.emit({ k: 'starting', seconds: 8 });
  }

  // ---- queries ----

  isOver(): boolean {
    return this.phase === 'over';
  }

  livingCount(): number {
    let n = 0;
    for (let i = 0; i < this.zombies.length; i++) if (this.zombies[i].live && !this.zombies[i].dead) n++;
    return n;
  }

  get left(): number {
    return this.toSpawn + this.livingCount();
  }

  boss(): Zombie | null {
    for (const z of this.zombies) if (z.live && !z.dead && z.boss) return z;
    return null;
  }

  get maxHp(): number {
    return maxHealth(this.player);
  }

  currentSlot() {
    return this.player.slots[this.player.current] ?? null;
  }

  heldClass(): string {
    const s = this.currentSlot();
    return s ? weapon(s.id).cls : 'melee';
  }

  get unlocks(): string[] {
    return this.players[this.viewer].unlocks;
  }

  // ---- events ----

  emit(e: { k: string; p?: number; [f: string]: unknown }): void {
    if (this.events.length >= EVENT_CAP && e.k !== 'over') return;
    this.events.push({ ...e, p: e.p ?? this.player.id } as SimEvent);
  }

  drain(out: SimEvent[]): void {
    for (let i = 0; i < this.events.length; i++) out.push(this.events[i]);
    this.events.length = 0;
  }

  // ---- the tick ----

  step(inputs: PlayerInput | readonly (PlayerInput | null | undefined)[] | null | undefined): void {
    if (this.phase === 'over') return;
    const list = this.inputs;
    list.length = 0;
    for (let i = 0; i < this.players.length; i++) {
      const raw = Array.isArray(inputs) ? inputs[i] : i === 0 ? inputs : null;
      list.push(cleanInput(raw));
    }
    this.t += TICK_MS;
    for (let i = 0; i < this.players.length; i++) {
      this.player = this.players[i];
      this.updatePlayer(this.players[i], list[i]);
    }
    this.player = this.players[0];
    this.updatePhase(list);
    if (!this.isOver()) {
      if (this.phase === 'active') {
        this.tickSpawning();
        this.tickStragglers();
      }
      this.refreshFields();
      this.updateZombies();
      this.expireHazards();
      this.tickExtraction();
      if (this.phase === 'active' && !this.exfil && this.toSpawn <= 0 && this.livingCount() === 0) this.endRound();
      this.checkGameOver();
    }
    this.player = this.players[this.viewer];
  }

  // ---- players ----

  updatePlayer(p: Player, inp: PlayerInput): void {
    p.px = p.x;
    p.py = p.y;
    if (p.state === 'downed') {
      p.sprinting = false;
      p.moving = false;
      if (p.selfReviving) {
        if (this.t >= p.stateAt + 6000) this.revive(p, true);
      } else if (p.bleedUntil > 0 && this.t >= p.bleedUntil) {
        this.bleedOut(p);
      }
      return;
    }
    if (p.state === 'dead') return;
    if (this.teamRevive(p, inp)) return;

    p.aimX = inp.aimX;
    p.aimY = inp.aimY;
    p.aim = atan2(inp.aimY - p.y, inp.aimX - p.x);

    const len = Math.sqrt(inp.moveX * inp.moveX + inp.moveY * inp.moveY);
    const mx = len > 1 ? inp.moveX / len : inp.moveX, my = len > 1 ? inp.moveY / len : inp.moveY;
    p.moving = len > 0.1;
    const adrenaline = this.t < p.adrenalineUntil ? 1.1 : 1;
    const junk = p.perks.includes('junkrush');
    const wantSprint = inp.sprint && p.moving && !inp.fire && this.t - p.firedAt >= 250;
    if (wantSprint && !p.exhausted) {
      p.sprinting = true;
      if (!junk) p.stamina = Math.max(0, p.stamina - DT / 4.5);
      if (p.stamina <= 0) p.exhausted = true;
    } else {
      p.sprinting = false;
      p.stamina = Math.min(1, p.stamina + DT / 3.2);
      if (p.exhausted && p.stamina >= 0.3) p.exhausted = false;
    }
    const speed = p.sprinting
      ? 5.6 * (junk ? 1.18 : 1) * Math.min(1.49, 1 + 0.08 * (p.cards.get('swift') ?? 0)) * adrenaline
      : 4 * adrenaline;
    const k = 1 - exp(-DT * 16);
    p.vx += (mx * speed - p.vx) * k;
    p.vy += (my * speed - p.vy) * k;
    const pos = this.scratch;
    this.world.resolve(p.x + p.vx * DT, p.y + p.vy * DT, p.r, pos);
    p.x = pos.x;
    p.y = pos.y;
    p.gait += speed * DT;

    this.updateWeapons(p, inp);

    const max = maxHealth(p);
    const h = p.cards.get('healer') ?? 0;
    if (!this.mutators.includes('noregen') && this.t - p.lastHurtAt > 3500 * (1 - 0.3 * h) && p.hp < max) {
      p.hp = Math.min(max, p.hp + 60 * (1 + 0.5 * h) * DT);
    }
    if (p.hp > max) p.hp = max;

    if (this.t >= p.toxicAt) {
      for (const h of this.hazards) {
        if ((p.x - h.x) * (p.x - h.x) + (p.y - h.y) * (p.y - h.y) > h.r * h.r) continue;
        const lungs = 1 - Math.min(0.8, 0.4 * (p.cards.get('ironlungs') ?? 0));
        const mode = this.setup.mode === 'hardcore' ? 1.5 : 1;
        this.hurt(p, Math.max(1, Math.round(baseDamage(this.round) * 0.35 * mode * lungs * 500 / 1000)), h.x, h.y, false);
        p.toxicAt = this.t + 500;
        break;
      }
    }
  }

  revive(p: Player, self: boolean): void {
    p.state = 'alive';
    p.stateAt = this.t;
    p.selfReviving = false;
    p.bleedUntil = 0;
    p.graceUntil = this.t + 3000;
    if (self) p.perks = p.perks.filter((k) => k !== 'secondwind');
    p.hp = maxHealth(p);
    this.emit({ k: 'revived', p: p.id, self });
    if (self) this.reviveBlast(p);
  }

  bleedOut(p: Player): void {
    p.state = 'dead';
    p.stateAt = this.t;
    p.bleedUntil = 0;
    this.emit({ k: 'bledOut', p: p.id });
  }

  respawn(p: Player): void {
    const s = this.map.playerSpawns[p.id % 4];
    p.x = p.px = s.x + Math.floor(p.id / 4) * 1.2;
    p.y = p.py = s.y + Math.floor(p.id / 4) * 0.6;
    p.vx = p.vy = 0;
    p.state = 'alive';
    p.stateAt = this.t;
    p.graceUntil = this.t + 3000;
    const w = weapon('pistol');
    p.slots = [{ id: 'pistol', tier: 0, clip: Math.min(w.clip, w.ammo), reserve: w.ammo - Math.min(w.clip, w.ammo), acquired: this.t }];
    p.current = 0;
    p.perks = [];
    p.armor = 0;
    p.reloadUntil = 0;
    p.hp = maxHealth(p);
    this.emit({ k: 'respawned', p: p.id });
  }

  // ---- phases ----

  private updatePhase(inputs: readonly PlayerInput[]): void {
    if (this.phase === 'starting') {
      if (this.t >= this.phaseUntil) this.startRound();
      return;
    }
    if (this.phase !== 'intermission') return;
    const d = this.draft;
    if (d) {
      if (this.t >= d.until) {
        for (let i = 0; i < this.players.length; i++) {
          if (d.picked[i]) continue;
          const hand = d.hands[i];
          this.pickCard(hand[this.rng.int(hand.length)], i);
          if (!this.draft) break;
        }
      }
      return;
    }
    if (this.exfilPending) {
      this.exfilPending = false;
      for (const p of this.players) p.exfilVote = false;
      const r = this.round;
      this.exfil = {
        stage: 'offer', round: r, until: this.t + 20000, horde: extractionHorde(r), voted: false,
        held: false, secured: false, resumeAt: this.phaseUntil, lz: { x: this.map.exfil.x, y: this.map.exfil.y },
      };
      this.phaseUntil = Math.max(this.phaseUntil, this.exfil.until + 1000);
      this.emit({ k: 'exfilOffer', round: r });
    }
    const x = this.exfil;
    if (x) {
      if (x.stage === 'offer' && this.t >= x.until) this.voteExfil(false, 0, true);
      else if (x.stage === 'prep' && this.t >= x.until) this.startExtractionWave();
      return;
    }
    for (let i = 0; i < this.players.length; i++) if (inputs[i].ready) this.players[i].ready = true;
    let all = true;
    for (const p of this.players) if (p.state !== 'dead' && !p.ready) all = false;
    if (all && this.t + 3000 < this.phaseUntil) {
      this.phaseUntil = this.t + 3000;
      this.readyAt = this.t;
      this.emit({ k: 'ready' });
    }
    if (this.t >= this.phaseUntil) this.startRound();
  }

  private startRound(): void {
    this.round += 1;
    this.phase = 'active';
    const n = this.round;
    this.dogRound = isHoundRound(n);
    this.toSpawn = this.dogRound ? 6 * this.players.length + Math.floor(n / 2) : roundCount(n, this.players.length);
    this.mutators = [];
    if (!this.dogRound) this.rollMutators();
    if (this.mutators.includes('swarm')) this.toSpawn = Math.round(this.toSpawn * 1.4);
    this.powerupsDropped = 0;
    this.dropsThisRound = 0;
    this.nextSpawnAt = this.t + 2500;
    this.bossPending = isBossRound(n);
    if (this.bossPending) this.toSpawn += 1;
    this.roundTotal = this.toSpawn;
    this.stragglers = false;
    for (const p of this.players) {
      p.ready = false;
      if (p.state === 'dead' && !p.gone) this.respawn(p);
      p.downsAtRound = p.stats.downs;
    }
    this.emit({ k: 'round', round: n, dog: this.dogRound, boss: this.bossPending });
    if (this.dogRound) this.emit({ k: 'hounds' });
    if (this.mutators.length > 0) this.emit({ k: 'mutators', list: this.mutators.slice() });
  }

  endRound(): void {
    this.phase = 'intermission';
    this.phaseUntil = this.t + 25000;
    this.stragglers = false;
    for (const p of this.players) {
      if (p.state === 'dead') continue;
      p.xp += 25 * this.round;
      if (p.state === 'downed') this.revive(p, false);
    }
    this.dogRound = false;
    this.emit({ k: 'roundEnd', round: this.round });
    if (this.round % 10 === 0) this.exfilPending = true;
  }

  /** Applies a level-up card pick for player `who`; an invalid id forfeits the pick. */
  pickCard(id: string, who: number): void {
    const d = this.draft;
    if (!d || d.picked[who]) return;
    if (typeof id === 'string' && d.hands[who]?.includes(id)) this.emit({ k: 'card', p: who, card: id });
    d.picked[who] = true;
    if (d.picked.every((v) => v)) {
      this.draft = null;
      this.phaseUntil = Math.max(this.t + 4000, d.minUntil);
    }
  }

  /** A vote on the extraction offer. */
  voteExfil(go: boolean, who: number, timedOut = false): void {
    const x = this.exfil;
    if (!x || x.stage !== 'offer') return;
    if (go && !timedOut) {
      this.players[who].exfilVote = true;
      for (const p of this.players) if (p.state !== 'dead' && !p.exfilVote) return;
      x.stage = 'prep';
      x.voted = true;
      x.until = this.t + 10000;
      x.lz = this.landingZone();
      this.phaseUntil = x.until;
      this.emit({ k: 'exfilGo', p: who });
      return;
    }
    this.exfil = null;
    this.phaseUntil = Math.max(this.t + 4000, x.resumeAt);
    this.emit({ k: 'exfilStay', p: who });
  }

  private landingZone(): Point {
    if (this.zones.has(this.map.exfilZone)) return { x: this.map.exfil.x, y: this.map.exfil.y };
    const first = this.players[0];
    let best: Point | null = null, bestD = -1;
    for (const s of this.map.zombieSpawns) {
      if (!this.zones.has(s.zone)) continue;
      if (Math.sqrt(s.x * s.x + s.y * s.y) > this.map.radius - 8) continue;
      const dx = s.x - first.x, dy = s.y - first.y, d = dx * dx + dy * dy;
      if (d > bestD) { bestD = d; best = s; }
    }
    const p = best ?? this.map.playerSpawns[0];
    return { x: p.x, y: p.y };
  }

  private startExtractionWave(): void {
    const x = this.exfil!;
    x.stage = 'wave';
    x.horde = extractionHorde(x.round);
    x.until = this.t + extractionTimer(x.round);
    x.held = false;
    x.secured = false;
    this.round += 1;
    this.phase = 'active';
    this.dogRound = false;
    this.mutators = [];
    this.bossPending = false;
    this.toSpawn = this.roundTotal = x.horde;
    this.stragglers = false;
    this.powerupsDropped = 0;
    this.dropsThisRound = 0;
    this.nextSpawnAt = this.t + 2500;
    this.player.downsAtRound = this.player.stats.downs;
    this.emit({ k: 'exfilStart' });
    this.emit({ k: 'round', round: this.round, dog: false, boss: false });
  }

  private tickExtraction(): void {
    const x = this.exfil;
    if (!x || x.stage !== 'wave') return;
    x.held = false;
    for (const p of this.players) {
      if (p.state !== 'alive') continue;
      const dx = p.x - x.lz.x, dy = p.y - x.lz.y;
      if (dx * dx + dy * dy <= 64) { x.held = true; break; }
    }
    if (this.t < x.until && this.toSpawn <= 0 && this.livingCount() === 0 && x.held) {
      x.secured = true;
      this.emit({ k: 'exfilWon' });
      this.endGame('extracted');
    } else if (this.t >= x.until) {
      this.emit({ k: 'exfilFailed' });
      this.endGame('exfil_failed');
    }
  }

  private checkGameOver(): void {
    if (this.phase === 'over') return;
    for (const p of this.players) {
      if (p.state === 'alive') return;
      if (p.state === 'downed' && p.selfReviving) return;
    }
    const x = this.exfil;
    this.endGame(x && (x.stage === 'prep' || x.stage === 'wave') ? 'exfil_failed' : 'died');
  }

  /** Ends the match with an outcome and builds every player's summary. */
  endGame(outcome: Outcome): void {
    if (this.phase === 'over') return;
    const x = this.exfil;
    const exfilRound = x && (x.stage === 'prep' || x.stage === 'wave') ? x.round : 0;
    this.phase = 'over';
    this.exfilOutcome = outcome;
    this.summaries = this.players.map((p) => this.summarise(p, outcome, exfilRound));
    this.summary = this.summaries[this.viewer];
    for (let i = 0; i < this.players.length; i++) {
      this.player = this.players[i];
      this.emit({ k: 'over', p: i, summary: this.summaries[i] });
    }
    this.player = this.players[this.viewer];
  }

  private summarise(p: Player, outcome: Outcome, exfilRound: number): MatchSummary {
    const s = p.stats;
    let rawXp = p.xp, tokensBonus = p.tokensBonus, bonusXp = 0;
    const offer = this.exfil?.round ?? 0;
    if (outcome === 'extracted') {
      bonusXp = Math.round(rawXp * p.xpMult * Math.min(0.6, 0.15 + 0.1 * offer / 10));
      tokensBonus += Math.round(25 * offer / 10);
    } else if (outcome === 'exfil_failed') {
      rawXp = 0;
      tokensBonus = 0;
    }
    let bestWeapon = '', bestKills = 0;
    for (const [id, k] of s.weaponKills) if (k > bestKills) { bestKills = k; bestWeapon = id; }
    return {
      outcome, mode: this.setup.mode, map: this.map.id, round: this.round, seconds: Math.round(this.t / 1000),
      killed: this.killed, points: p.earned, kills: s.kills, headshots: s.headshots, melee: s.melee,
      accuracy: s.shots < 10 ? -1 : Math.round((100 * s.hits) / s.shots), damage: Math.round(s.damage),
      downs: s.downs, bosses: s.bosses, rawXp, xpMult: p.xpMult, bonusXp, tokensBonus, exfilRound,
      bestWeapon, unlocks: p.unlocks.slice(), shots: s.shots, hits: s.hits, perks: p.perks.slice(), gates: s.gates,
    };
  }

  // ---- horde ----

  private rollMutators(): void {
    const u = this.rng.next();
    const count = mutatorCount(this.round, u);
    const remaining: string[] = [...MUTATORS];
    for (let i = 0; i < count; i++) this.mutators.push(remaining.splice(this.rng.int(remaining.length), 1)[0]);
  }

  private livingPlayers(): number {
    let n = 0;
    for (const p of this.players) if (p.state === 'alive') n++;
    return n;
  }

  /** Releases the round's zombies at the round's pace. */
  tickSpawning(): void {
    if (this.toSpawn <= 0 || this.t < this.nextSpawnAt) return;
    const n = this.round, p = this.players.length;
    const cap = Math.min(36, 14 + Math.min(12, Math.floor(n / 5)) + 6 * (p - 1));
    if (this.livingCount() >= cap) return;
    let interval = Math.round(Math.max(220, 1800 - 55 * (n - 1)) / (1 + 0.35 * (p - 1)));
    if (this.exfil?.stage === 'wave') interval = Math.max(1, Math.round(interval / 2));
    this.nextSpawnAt = this.t + interval;
    if (this.spawnZombie(this.bossPending)) this.toSpawn -= 1;
  }

  /** The last few zombies of a round all turn into sprinters. */
  tickStragglers(): void {
    if (this.stragglers || this.exfil?.stage === 'wave' || this.bossPending || this.boss()) return;
    const left = this.left;
    if (!(left > 0 && left <= Math.max(3, 0.1 * this.roundTotal))) return;
    this.stragglers = true;
    const rate = sprintRate(this.round, this.players.length);
    for (const z of this.zombies) {
      if (!z.live || z.dead || z.dog) continue;
      z.sp = z.baseSp = 3;
      z.straggler = true;
      z.rate = rate;
      z.progressAt = this.t;
    }
    this.emit({ k: 'stragglers' });
  }

  /** A spawn point near the players, or null when no open zone has one. */
  pickSpawn(out: Point): boolean {
    const cands: { x: number; y: number; d: number }[] = [];
    const anyAlive = this.livingPlayers() > 0;
    for (const s of this.map.zombieSpawns) {
      if (!this.zones.has(s.zone)) continue;
      let d = Infinity;
      for (const p of this.players) {
        if (anyAlive && p.state !== 'alive') continue;
        const dd = Math.sqrt((s.x - p.x) * (s.x - p.x) + (s.y - p.y) * (s.y - p.y));
        if (dd < d) d = dd;
      }
      cands.push({ x: s.x, y: s.y, d });
    }
    if (cands.length === 0) return false;
    let chosen: { x: number; y: number; d: number } | null = null;
    const x = this.exfil;
    if (x && x.stage === 'wave') {
      for (const min of [12, 8]) {
        const ok = cands.filter((c) => c.d >= min);
        if (ok.length === 0) continue;
        const lz = x.lz;
        const byLz = ok.map((c, i) => ({ c, i, l: (c.x - lz.x) * (c.x - lz.x) + (c.y - lz.y) * (c.y - lz.y) }))
          .sort((a, b) => a.l - b.l || a.i - b.i).slice(0, 3).map((e) => e.c);
        chosen = this.rng.pick(byLz);
        break;
      }
    }
    if (!chosen && this.stragglers) {
      for (const c of cands) if (c.d >= 12 && (!chosen || c.d < chosen.d)) chosen = c;
    }
    if (!chosen) {
      const mid = cands.filter((c) => c.d >= 12 && c.d <= 32);
      if (mid.length > 0) chosen = this.rng.pick(mid);
    }
    if (!chosen) {
      let best: (typeof cands)[number] | null = null;
      for (const c of cands) if (c.d >= 8 && (!best || c.d < best.d)) best = c;
      if (!best) for (const c of cands) if (!best || c.d > best.d) best = c;
      chosen = best!;
    }
    for (let i = 0; i < 6; i++) {
      const jx = chosen.x + this.rng.range(-1.4, 1.4);
      const jy = chosen.y + this.rng.range(-1.4, 1.4);
      if (this.world.isOpen(jx, jy)) { out.x = jx; out.y = jy; return true; }
    }
    out.x = chosen.x;
    out.y = chosen.y;
    return true;
  }

  /** A free record, else the corpse that died earliest; null when all are alive. */
  freeZombie(): Zombie | null {
    let corpse: Zombie | null = null;
    for (const z of this.zombies) {
      if (!z.live) return z;
      if (z.dead && (!corpse || z.deadAt < corpse.deadAt)) corpse = z;
    }
    return corpse;
  }

  rollSpecial(): SpecialId | null {
    let r = this.rng.next();
    for (const s of SPECIALS) {
      const c = specialChance(s, this.round);
      if (r >= c) { r -= c; continue; }
      let alive = 0;
      for (const z of this.zombies) if (z.live && !z.dead && z.special === s.id) alive++;
      return alive < s.maxAlive ? s.id : null;
    }
    return null;
  }

  capSprinters(s: number): number {
    if (s !== 3) return s;
    let sprinters = 0;
    for (const z of this.zombies) if (z.live && !z.dead && !z.dog && z.sp === 3) sprinters++;
    return sprinters >= 1 + Math.max(1, this.livingPlayers()) + Math.floor(this.round / 10) ? 2 : 3;
  }

  spawnZombie(boss: boolean): boolean {
    const at = this.scratch;
    if (!this.pickSpawn(at)) return false;
    const z = this.freeZombie();
    if (!z) return false;
    const n = this.round, players = this.players.length;
    const dog = this.dogRound && !boss;
    const brute = !dog && (boss || this.rng.next() < bruteChance(n));
    const special = dog || brute ? null : this.rollSpecial();
    let s: number;
    if (this.mutators.includes('frenzy')) s = 3;
    else {
      const r = this.rng.next();
      const [w, j] = speedMix(n);
      const a = Math.max(0, 1 - w - j) * 0.5 * easing(n, players);
      s = r < w ? 1 : r < w + j + a ? 2 : 3;
      s = this.capSprinters(s);
    }
    const specialRow = special ? SPECIALS.find((x) => x.id === special)! : null;
    let sp = dog ? 3 : brute ? 2 : specialRow && specialRow.sp ? specialRow.sp : s;
    if (this.stragglers) sp = 3;
    if (this.exfil?.stage === 'wave') sp = Math.max(2, sp);
    const kindMult = boss ? bossMultiplier(n) : brute ? 5 : dog ? 0.6 : specialRow ? specialRow.health : 1;
    const hp = Math.max(1, Math.round(baseHealth(n) * kindMult * (this.setup.mode === 'hardcore' ? 1.6 : 1)));
    const fresh = emptyZombie(z.id);
    Object.assign(z, fresh);
    z.live = true;
    z.x = z.px = at.x;
    z.y = z.py = at.y;
    z.hp = z.maxHp = hp;
    if (special === 'armored') z.armor = z.armorMax = Math.round(hp * 0.5);
    z.sp = z.baseSp = sp;
    z.rate = sp === 3 ? sprintRate(n, 1) : 1;
    z.brute = brute;
    z.boss = boss;
    z.dog = dog;
    z.special = special;
    z.r = boss ? RADIUS.boss : brute ? RADIUS.brute : dog ? RADIUS.hound : special === 'bloater' ? RADIUS.bloater : RADIUS.zombie;
    z.riseUntil = this.t + (dog ? 420 : boss ? 1400 : 750);
    z.spawnedAt = this.t;
    z.nextScreamAt = this.t + 7000;
    z.variant = this.rng.int(65536);
    z.straggler = this.stragglers;
    const target = this.nearestPlayer(z.x, z.y);
    z.face = atan2(target.y - z.y, target.x - z.x);
    z.round = n;
    z.nextAttackAt = z.riseUntil;
    z.progressAt = this.t;
    z.checkAt = this.t;
    z.checkX = z.x;
    z.checkY = z.y;
    if (boss) {
      this.bossPending = false;
      this.bossId = z.id;
      this.emit({ k: 'boss' });
    }
    if (special && !this.seenSpecials.includes(special)) {
      this.seenSpecials.push(special);
      this.emit({ k: 'special', special });
    }
    this.emit({ k: 'spawn', x: z.x, y: z.y, kind: kindOf(z) });
    return true;
  }

  /** The nearest living player, or the nearest of all when none lives. */
  private nearestPlayer(x: number, y: number): Player {
    const anyAlive = this.livingPlayers() > 0;
    let best = this.players[0], bestD = Infinity;
    for (const p of this.players) {
      if (anyAlive && p.state !== 'alive') continue;
      const d = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
      if (d < bestD) { bestD = d; best = p; }
    }
    return best;
  }

  /** Refreshes the flow fields towards the living players every 200 ms. */
  private refreshFields(): void {
    if (this.t - this.fieldAt < 200) return;
    this.fieldAt = this.t;
    const targets: Point[] = [];
    for (const p of this.players) if (p.state === 'alive') targets.push(p);
    if (targets.length === 0) for (const p of this.players) targets.push(p);
    this.world.flowTo(this.field, targets, false);
    let big = false;
    for (const z of this.zombies) if (z.live && !z.dead && (z.brute || z.boss)) big = true;
    if (big) this.world.flowTo(this.fieldBig, targets, true);
  }

  /** Puts a zombie that lost its way back into the count to spawn. */
  requeue(z: Zombie): void {
    z.live = false;
    z.dead = false;
    this.toSpawn += 1;
  }

  updateZombies(): void {
    const dt = DT, t = this.t;
    const dir = this.scratch2;
    for (const z of this.zombies) {
      if (!z.live) continue;
      z.px = z.x;
      z.py = z.y;
      if (z.dead) {
        if (t >= z.deadAt + 4500) z.live = false;
        continue;
      }
      if (t < z.riseUntil) continue;
      const target = this.nearestPlayer(z.x, z.y);
      let speed = z.dog ? HOUND_SPEED : SPEED[z.sp] * (z.sp === 3 ? z.rate : 1);
      if (!z.dog && t < z.frenzyUntil) speed = SPEED[3] * z.rate;
      if (z.boss && z.bossPhase < 2) speed = 0.95 * SPEED[2];
      if (z.attackAt > 0) speed *= 0.3;
      if (target.state !== 'alive') speed *= 0.45;
      const big = z.brute || z.boss;
      if (t >= z.losAt) {
        const dx = target.x - z.x, dy = target.y - z.y;
        z.los = dx * dx + dy * dy <= 1600 && this.world.lineOfSight(z.x, z.y, target.x, target.y, big);
        z.losAt = t + 160 + (z.id % 7) * 11;
      }
      let dx = target.x - z.x, dy = target.y - z.y;
      const dist = Math.sqrt(dx * dx + dy * dy);
      let straight = z.los || dist < 1.2 || t < z.straightUntil;
      if (!straight && !this.world.downhill(big ? this.fieldBig : this.field, z.x, z.y, dir, big)) straight = true;
      if (straight) {
        if (t < z.straightUntil) {
          const w = sin(t / 180 + z.id) * 0.8;
          const bx = dx - dy * w, by = dy + dx * w;
          dx = bx;
          dy = by;
        }
        const d = Math.sqrt(dx * dx + dy * dy);
        dir.x = d > 0 ? dx / d : 0;
        dir.y = d > 0 ? dy / d : 0;
      }
      const moving = dist > z.r + target.r + 0.15;
      const k = 1 - exp(-dt * (z.dog ? 10 : 7));
      const wantX = moving ? dir.x * speed : 0, wantY = moving ? dir.y * speed : 0;
      z.vx += (wantX - z.vx) * k;
      z.vy += (wantY - z.vy) * k;
      z.x += z.vx * dt;
      z.y += z.vy * dt;
      const want = atan2(dir.y, dir.x);
      let diff = want - z.face;
      while (diff > PI) diff -= 2 * PI;
      while (diff < -PI) diff += 2 * PI;
      z.face += diff * Math.min(1, dt * 9);
      z.gait += Math.sqrt((z.x - z.px) * (z.x - z.px) + (z.y - z.py) * (z.y - z.py));
      this.zombieAttack(z, target);
      if (z.special === 'screamer' && t >= z.nextScreamAt && dist <= 25) this.scream(z);
      if (t >= z.checkAt + 1250) {
        const moved = Math.sqrt((z.x - z.checkX) * (z.x - z.checkX) + (z.y - z.checkY) * (z.y - z.checkY));
        if (moving && z.attackAt === 0 && moved < 0.3) z.stuck += 1;
        else z.stuck = 0;
        if (z.stuck === 2) z.straightUntil = t + 1200;
        if (z.stuck >= 4) {
          const to = this.world.alongRoute(big ? this.fieldBig : this.field, z.x, z.y, 3, big);
          if (to) { z.x = to.x; z.y = to.y; }
          z.stuck = 0;
        }
        z.checkAt = t;
        z.checkX = z.x;
        z.checkY = z.y;
      }
      if (dist < z.bestDist - 0.5) { z.bestDist = dist; z.progressAt = t; }
      if (!z.boss && t - z.progressAt > 9000 && dist > 18) this.requeue(z);
    }
    this.separate();
  }

  private separate(): void {
    const zs = this.zombies;
    for (let i = 0; i < zs.length; i++) {
      const a = zs[i];
      if (!a.live || a.dead) continue;
      for (let j = i + 1; j < zs.length; j++) {
        const b = zs[j];
        if (!b.live || b.dead) continue;
        const dx = b.x - a.x, dy = b.y - a.y, rr = a.r + b.r;
        const d2 = dx * dx + dy * dy;
        if (d2 >= rr * rr) continue;
        const d = Math.sqrt(d2) || 0.000001;
        const over = rr - d;
        const wa = a.boss || a.brute ? 0.25 : 1, wb = b.boss || b.brute ? 0.25 : 1;
        const nx = dx / d, ny = dy / d;
        a.x -= nx * over * wa / (wa + wb);
        a.y -= ny * over * wa / (wa + wb);
        b.x += nx * over * wb / (wa + wb);
        b.y += ny * over * wb / (wa + wb);
      }
    }
    const out = this.scratch;
    for (const z of zs) {
      if (!z.live || z.dead) continue;
      this.world.resolve(z.x, z.y, z.r, out);
      z.x = out.x;
      z.y = out.y;
    }
    for (const p of this.players) {
      if (p.state !== 'alive') continue;
      for (const z of zs) {
        if (!z.live || z.dead || this.t < z.riseUntil) continue;
        const dx = p.x - z.x, dy = p.y - z.y, rr = p.r + z.r;
        const d2 = dx * dx + dy * dy;
        if (d2 >= rr * rr) continue;
        const d = Math.sqrt(d2) || 0.000001;
        const over = rr - d, nx = dx / d, ny = dy / d;
        p.x += nx * over * 0.85;
        p.y += ny * over * 0.85;
        z.x -= nx * over * 0.15;
        z.y -= ny * over * 0.15;
      }
      this.world.resolve(p.x, p.y, p.r, out);
      p.x = out.x;
      p.y = out.y;
    }
  }

  zombieAttack(z: Zombie, p: Player): void {
    const t = this.t;
    if (p.state !== 'alive') { z.attackAt = 0; return; }
    const extra = z.r - 0.38;
    const dx = p.x - z.x, dy = p.y - z.y, d = Math.sqrt(dx * dx + dy * dy);
    if (z.attackAt === 0) {
      if (t >= z.nextAttackAt && d <= (z.dog ? 1.4 : 1.25) + extra) {
        z.attackAt = t + (z.dog ? 260 : 420);
        this.emit({ k: 'attack', p: p.id, x: z.x, y: z.y, dog: z.dog });
      }
      return;
    }
    if (t < z.attackAt) return;
    z.attackAt = 0;
    z.nextAttackAt = t + (z.dog ? 1040 : 1300);
    if (d > (z.dog ? 1.6 : 1.55) + extra) return;
    if (t - z.hitPlayerAt < (z.dog ? 880 : 1100) || t - p.anyHitAt < 350 || t < p.graceUntil) return;
    z.hitPlayerAt = t;
    const kind = z.boss ? (z.round <= 10 ? 2 : 3) : z.brute ? 2 : z.dog ? 0.7 : 1;
    const dmg = Math.max(1, Math.round(baseDamage(z.round) * kind * (1 - 0.08 * (p.cards.get('plated') ?? 0))
      * (this.setup.mode === 'hardcore' ? 1.5 : 1) * (this.mutators.includes('bloodlust') ? 1.5 : 1)));
    this.hurt(p, dmg, z.x, z.y, true);
  }

  scream(z: Zombie): void {
    z.nextScreamAt = this.t + 7000;
    for (const o of this.zombies) {
      if (o === z || !o.live || o.dead || o.dog) continue;
      if ((o.x - z.x) * (o.x - z.x) + (o.y - z.y) * (o.y - z.y) <= 400) o.frenzyUntil = this.t + 8000;
    }
    this.emit({ k: 'scream', x: z.x, y: z.y });
  }

  /** Damage to a player; at 0 he goes down. */
  hurt(p: Player, amount: number, x: number, y: number, zombieHit: boolean): void {
    if (p.state !== 'alive' || this.t < p.graceUntil) return;
    p.hp -= amount;
    p.lastHurtAt = this.t;
    if (zombieHit) p.anyHitAt = this.t;
    this.emit({ k: 'hurt', p: p.id, dmg: amount, x, y });
    if (p.hp <= 0) this.down(p);
  }

  down(p: Player): void {
    p.hp = 0;
    p.state = 'downed';
    p.stateAt = this.t;
    p.stats.downs += 1;
    p.reloadUntil = 0;
    p.streak = 0;
    p.chain = 0;
    p.selfReviving = false;
    const secondWind = p.perks.includes('secondwind') && p.selfRevivesUsed < 3;
    if (secondWind) { p.selfRevivesUsed += 1; p.selfReviving = true; }
    else if (p.phoenix > 0) { p.phoenix -= 1; p.selfReviving = true; }
    p.perks = secondWind ? ['secondwind'] : [];
    if (!p.selfReviving && this.players.length > 1) p.bleedUntil = this.t + 30000;
    this.emit({ k: 'downed', p: p.id });
  }

  // ---- weapons ----

  private updateWeapons(p: Player, inp: PlayerInput): void {
    if (inp.slot >= 0 && inp.slot < p.slots.length && inp.slot !== p.current) this.swapTo(p, inp.slot);
    else if (inp.cycle !== 0 && p.slots.length > 1) this.swapTo(p, (p.current + inp.cycle + p.slots.length) % p.slots.length);
    if (inp.reload) this.startReload(p);
    if (p.reloadUntil > 0 && this.t >= p.reloadUntil) this.finishReload(p);
    if (inp.melee && this.t >= p.meleeAt) this.doMelee(p);
    else if (inp.fire) this.tryFire(p);
  }

  swapTo(p: Player, slot: number): void {
    if (slot === p.current || slot < 0 || slot >= p.slots.length) return;
    p.current = slot;
    p.reloadUntil = 0;
    p.swapUntil = this.t + 350;
    this.emit({ k: 'swap', p: p.id, weapon: p.slots[slot].id });
  }

  startReload(p: Player): void {
    const s = p.slots[p.current];
    if (!s || p.reloadUntil > 0 || this.t < p.swapUntil) return;
    const w = weapon(s.id);
    if (w.godly || w.cls === 'melee' || s.clip >= w.clip || s.reserve <= 0) return;
    p.reloadUntil = this.t + w.reload;
  }

  finishReload(p: Player): void {
    const s = p.slots[p.current];
    p.reloadUntil = 0;
    if (!s) return;
    const w = weapon(s.id);
    const moved = Math.min(w.clip - s.clip, s.reserve);
    s.clip += moved;
    s.reserve -= moved;
    this.emit({ k: 'reload', p: p.id, weapon: s.id });
  }

  tryFire(p: Player): void {
    const s = p.slots[p.current];
    if (!s || this.t < p.nextFireAt || this.t < p.swapUntil || p.reloadUntil > 0 || this.t < p.meleeUntil) return;
    const w = weapon(s.id);
    if (w.cls === 'melee') return;
    if (!w.godly && s.clip <= 0) {
      if (s.reserve > 0) this.startReload(p);
      else if (this.t - p.emptyAt >= 350) { p.emptyAt = this.t; this.emit({ k: 'empty', p: p.id }); }
      return;
    }
    p.nextFireAt = this.t + 60000 / w.rpm;
    if (!w.godly) s.clip -= 1;
    p.sprinting = false;
    p.firedAt = this.t;
    this.shoot(p, w, s.tier);
    if (!w.godly && s.clip <= 0 && s.reserve > 0) this.startReload(p);
  }

  shoot(p: Player, w: Weapon, tier: number): void {
    const mx = p.x + cos(p.aim) * 0.62, my = p.y + sin(p.aim) * 0.62;
    if (!w.godly) p.stats.shots += 1;
    this.emit({ k: 'shot', p: p.id, weapon: w.id, tier, x: mx, y: my, a: p.aim, godly: w.godly });
    const spread = w.spread * (p.moving ? 1.6 : 1) * PI / 180;
    const hits = this.hitList;
    const heads = this.hitHeads;
    hits.length = 0;
    heads.length = 0;
    for (let k = 0; k < w.pellets; k++) {
      const a = p.aim + this.rng.gauss() * spread;
      const dx = cos(a), dy = sin(a);
      let end = this.world.rayDistance(mx, my, dx, dy, w.range);
      let hit: Zombie | null = null;
      for (const z of this.zombies) {
        if (!z.live || z.dead) continue;
        const fx = mx - z.x, fy = my - z.y;
        const b = fx * dx + fy * dy, c = fx * fx + fy * fy - z.r * z.r;
        let at: number;
        if (c <= 0) at = 0;
        else {
          const disc = b * b - c;
          if (disc < 0 || b > 0) continue;
          at = -b - Math.sqrt(disc);
        }
        if (at < end) { end = at; hit = z; }
      }
      this.emit({ k: 'tracer', p: p.id, x1: mx, y1: my, x2: mx + dx * end, y2: my + dy * end, tier, godly: w.godly, ray: w.id === 'raycarbine' || w.godly });
      if (!hit) continue;
      const cx = hit.x - mx, cy = hit.y - my;
      const off = Math.abs(cx * dy - cy * dx);
      const head = off < 0.42 * hit.r;
      const i = hits.indexOf(hit);
      if (i < 0) { hits.push(hit); heads.push(head); } else if (head) heads[i] = true;
    }
    for (let i = 0; i < hits.length; i++) {
      const z = hits[i];
      if (z.dead) continue;
      const dmg = this.applyHit(p, z, w, tier, heads[i]);
      const piercing = p.cards.get('piercing') ?? 0;
      if (w.godly) {
        for (const o of this.zombies) {
          if (o === z || !o.live || o.dead) continue;
          if ((o.x - z.x) * (o.x - z.x) + (o.y - z.y) * (o.y - z.y) <= 16) this.damageZombie(p, o, Math.max(1, Math.round(dmg * 0.5)), false, w, false, false);
        }
      } else if (piercing > 0) {
        let near: Zombie | null = null, nd = 6.25;
        for (const o of this.zombies) {
          if (o === z || !o.live || o.dead) continue;
          const d = (o.x - z.x) * (o.x - z.x) + (o.y - z.y) * (o.y - z.y);
          if (d <= nd && (!near || d < nd)) { nd = d; near = o; }
        }
        if (near) this.damageZombie(p, near, Math.max(1, Math.round(dmg * 0.3 * piercing)), false, w, false, false);
      }
    }
  }

  /** One hit of a firearm on a zombie; returns the damage dealt. */
  applyHit(p: Player, z: Zombie, w: Weapon, _tier: number, head: boolean): number {
    if (!w.godly) p.stats.hits += 1;
    const headshot = head && !w.godly;
    const roll = this.rng.next();
    const c = (id: string) => p.cards.get(id) ?? 0;
    // The overclock tier's damage factor joins here with the bench.
    let r = w.damage;
    if (headshot && z.armor <= 0 && !this.mutators.includes('thickskull')) r *= 2.5 * (1 + 0.5 * c('headhunter'));
    if (p.perks.includes('overkill')) r *= 1.5;
    r *= 1 + 0.2 * c('hollow');
    if (z.hp < 0.3 * z.maxHp) r *= 1 + 0.4 * c('execute');
    if (z.brute || z.boss) r *= 1 + 0.5 * c('giantslayer');
    const crit = !w.godly && roll < 0.12 * c('crit') + 0.05 * c('brutal');
    if (crit) r *= 2.5 + c('brutal');
    if (this.t < p.adrenalineUntil) r *= 1.25;
    if (this.mutators.includes('ironclad')) r *= 0.7;
    const amount = Math.max(1, Math.round(r));
    this.damageZombie(p, z, amount, headshot, w, true, crit);
    return amount;
  }

  damageZombie(p: Player, z: Zombie, amount: number, head: boolean, w: Weapon, paid: boolean, crit: boolean): void {
    let shown = amount, armour = false;
    if (z.armor > 0 && !w.godly) {
      shown = Math.max(1, Math.round(amount * 0.5));
      const absorbed = Math.min(z.armor, shown);
      z.armor -= absorbed;
      p.stats.damage += absorbed;
      const rest = shown - absorbed;
      p.stats.damage += Math.min(Math.max(0, z.hp), rest);
      z.hp -= rest;
      armour = true;
      head = false;
    } else {
      p.stats.damage += Math.min(Math.max(0, z.hp), amount);
      z.hp -= amount;
    }
    z.hitFlash = this.t + 90;
    if (paid && z.pointHits < 30) { z.pointHits += 1; this.addPoints(p, 10); }
    const kill = z.hp <= 0;
    if (!kill && z.boss) this.bossPhases(z);
    this.emit({ k: 'hit', p: p.id, x: z.x, y: z.y, dmg: shown, head, crit, kill, armour, godly: w.godly, splash: !paid, a: atan2(z.y - p.y, z.x - p.x) });
    if (kill) this.killZombie(p, z, w.cls === 'melee' ? 'melee' : w.godly ? 'godly' : head ? 'head' : 'kill', w);
  }

  bossPhases(z: Zombie): void {
    if (z.bossPhase === 0 && z.hp <= z.maxHp / 2) {
      z.bossPhase = 1;
      this.toSpawn += 4;
      this.roundTotal += 4;
      this.nextSpawnAt = this.t;
      this.emit({ k: 'bossSummon' });
    }
    if (z.bossPhase === 1 && z.hp <= z.maxHp / 4) {
      z.bossPhase = 2;
      z.sp = z.baseSp = 3;
      z.rate = 1;
      this.emit({ k: 'bossEnrage' });
    }
  }

  addPoints(p: Player, amount: number): void {
    const v = Math.round(amount * p.pointsMult);
    p.points += v;
    p.earned += v;
  }

  killZombie(p: Player, z: Zombie, how: Zombie['killedBy'], w: Weapon): void {
    if (z.dead) return;
    z.dead = true;
    z.deadAt = this.t;
    z.hp = 0;
    z.attackAt = 0;
    z.killedBy = how;
    this.killed += 1;
    this.lastKill = { x: z.x, y: z.y };
    const big = z.brute || z.boss;
    this.emit({ k: 'kill', p: p.id, x: z.x, y: z.y, head: how === 'head', melee: how === 'melee', godly: how === 'godly', nuke: how === 'nuke', kind: kindOf(z), special: z.special, a: atan2(z.y - p.y, z.x - p.x), big });
    if (how !== 'nuke' && z.special === 'bloater') this.addHazard(z.x, z.y);
    else if (this.mutators.includes('toxic') && !z.dog && !z.boss && z.special !== 'bloater') {
      if (this.rng.next() < 0.2 && how !== 'nuke') this.addHazard(z.x, z.y);
    }
    if (z.boss) {
      this.addPoints(p, 1000);
      p.tokensBonus += 25;
      p.stats.bosses += 1;
      this.bosses += 1;
      if (this.bossId === z.id) this.bossId = -1;
      this.emit({ k: 'bossDown', p: p.id });
    }
    if (how === 'nuke') return;
    const s = p.stats;
    s.kills += 1;
    s.weaponKills.set(w.id, (s.weaponKills.get(w.id) ?? 0) + 1);
    if (how === 'melee') s.melee += 1;
    if (z.special) s.specials += 1;
    if (z.dog) s.hounds += 1;
    if (how === 'head') s.headshots += 1;
    this.addPoints(p, (how === 'melee' ? 130 : how === 'head' ? 100 : 50) * (big ? 3 : 1));
    p.xp += (10 + (how === 'head' ? 5 : 0) + (how === 'melee' ? 10 : 0)) * (big ? 3 : 1);
    this.countChain(p);
  }

  // ---- toxic gas ----

  addHazard(x: number, y: number): void {
    this.hazards.push({ id: this.nextId++, x, y, r: 3.5, until: this.t + 7000 });
    if (this.hazards.length > 12) this.hazards.shift();
    this.emit({ k: 'toxic', x, y });
  }

  private expireHazards(): void {
    let w = 0;
    for (let i = 0; i < this.hazards.length; i++) if (this.t < this.hazards[i].until) this.hazards[w++] = this.hazards[i];
    this.hazards.length = w;
  }

  // ---- chains, melee, revives ----

  countChain(p: Player): void {
    if (this.t - p.chainAt > 1600) { p.chain = 0; p.chainAnnounced = 0; }
    p.chainAt = this.t;
    p.chain += 1;
    const tiers: [number, string][] = [[20, 'annihilation'], [15, 'carnage'], [10, 'massacre'], [7, 'rampage'], [5, 'multi'], [4, 'quad'], [3, 'triple'], [2, 'double']];
    const tier = tiers.find(([n]) => p.chain >= n);
    if (tier) {
      const [n, id] = tier;
      if (n > p.chainAnnounced || (id === 'annihilation' && p.chain - p.chainAnnounced >= 5)) {
        p.chainAnnounced = p.chain;
        this.emit({ k: 'chain', p: p.id, tier: id, count: p.chain });
      }
    }
    p.streak += 1;
    const streaks: Record<number, string> = { 25: 'bloodthirsty', 50: 'relentless', 100: 'unstoppable', 200: 'godlike', 500: 'extinction' };
    if (streaks[p.streak]) this.emit({ k: 'streak', p: p.id, tier: streaks[p.streak], count: p.streak });
  }

  doMelee(p: Player): void {
    const w = weapon(p.melee).cls === 'melee' ? weapon(p.melee) : weapon('knife');
    p.meleeAt = this.t + 60000 / w.rpm;
    p.meleeUntil = this.t + 260;
    p.reloadUntil = 0;
    const reach = w.reach + 0.36;
    const arc = 55 * PI / 180;
    let best: Zombie | null = null, bestD = Infinity;
    for (const z of this.zombies) {
      if (!z.live || z.dead) continue;
      const dx = z.x - p.x, dy = z.y - p.y;
      const centre = Math.sqrt(dx * dx + dy * dy);
      const d = centre - z.r;
      if (d > reach) continue;
      let diff = atan2(dy, dx) - p.aim;
      while (diff > PI) diff -= 2 * PI;
      while (diff < -PI) diff += 2 * PI;
      if (Math.abs(diff) > arc && centre >= 0.4) continue;
      if (d < bestD) { bestD = d; best = z; }
    }
    this.emit({ k: 'melee', p: p.id, x: p.x, y: p.y, a: p.aim, weapon: w.id, hit: !!best });
    if (!best) return;
    this.applyMeleeHit(p, best, w);
  }

  private applyMeleeHit(p: Player, z: Zombie, w: Weapon): void {
    const roll = this.rng.next();
    const c = (id: string) => p.cards.get(id) ?? 0;
    let r = w.damage;
    if (p.perks.includes('overkill')) r *= 1.5;
    r *= 1 + 0.2 * c('hollow');
    if (z.hp < 0.3 * z.maxHp) r *= 1 + 0.4 * c('execute');
    if (z.brute || z.boss) r *= 1 + 0.5 * c('giantslayer');
    const crit = roll < 0.12 * c('crit') + 0.05 * c('brutal');
    if (crit) r *= 2.5 + c('brutal');
    if (this.t < p.adrenalineUntil) r *= 1.25;
    if (this.mutators.includes('ironclad')) r *= 0.7;
    this.damageZombie(p, z, Math.max(1, Math.round(r)), false, w, true, crit);
    if (!z.dead) {
      const dx = z.x - p.x, dy = z.y - p.y, d = Math.sqrt(dx * dx + dy * dy) || 0.000001;
      const push = z.boss ? 0.1 : z.brute ? 0.25 : 0.7;
      z.x += (dx / d) * push;
      z.y += (dy / d) * push;
    }
  }

  /** The blast that follows a self-revive: every zombie within 6 m is hurt as device damage. */
  reviveBlast(p: Player): void {
    this.emit({ k: 'shock', p: p.id, x: p.x, y: p.y });
    const current = this.player;
    const device = DEVICE;
    for (const z of this.zombies) {
      if (!z.live || z.dead) continue;
      if ((z.x - p.x) * (z.x - p.x) + (z.y - p.y) * (z.y - p.y) > 36) continue;
      const share = z.brute || z.boss ? 0.15 : 1;
      this.damageZombie(current, z, Math.max(1, Math.round((z.maxHp + z.armor) * share)), false, device, false, false);
    }
  }

  /** Holding interact next to a downed teammate for 3 s gets him up. Returns whether reviving. */
  private teamRevive(p: Player, inp: PlayerInput): boolean {
    if (this.players.length < 2 || !inp.interact) { p.reviveTarget = -1; p.reviveMs = 0; return false; }
    let target = -1;
    for (const o of this.players) {
      if (o === p || o.state !== 'downed' || o.selfReviving) continue;
      if ((o.x - p.x) * (o.x - p.x) + (o.y - p.y) * (o.y - p.y) <= 1.8 * 1.8) { target = o.id; break; }
    }
    if (target < 0) { p.reviveTarget = -1; p.reviveMs = 0; return false; }
    if (target !== p.reviveTarget) { p.reviveTarget = target; p.reviveMs = 0; }
    p.reviveMs += TICK_MS;
    p.vx = p.vy = 0;
    p.moving = false;
    p.sprinting = false;
    if (p.reviveMs >= 3000 - 1e-6) { // 180 ticks of 1000/60 ms sum to a hair under 3000
      const o = this.players[target];
      this.revive(o, false);
      o.bleedUntil = 0;
      this.emit({ k: 'teamRevived', p: target, by: p.id, who: target });
      p.reviveTarget = -1;
      p.reviveMs = 0;
    }
    return true;
  }

  // ---- commands ----

  command(c: MatchCommand, who: number): void {
    if (this.phase === 'over' || !c || typeof c !== 'object') return;
    if (!Number.isInteger(who) || who < 0 || who >= this.players.length) return;
    const p = this.players[who];
    if (p.gone) return;
    switch (c.k) {
      case 'card': this.pickCard(c.id, who); break;
      case 'exfil': this.voteExfil(c.go === true, who); break;
      case 'leave': this.leave(who); break;
      default: break;
    }
  }

  private leave(who: number): void {
    const p = this.players[who];
    p.gone = true;
    p.state = 'dead';
    p.stateAt = this.t;
    p.bleedUntil = 0;
    p.selfReviving = false;
    this.emit({ k: 'playerLeft', p: who, who });
    this.checkGameOver();
  }

  // ---- checksum ----

  checksum(): number {
    let h = 2166136261;
    const fold = (v: number) => {
      h = Math.imul(h ^ (Math.round(v * 1000) | 0), 16777619);
    };
    fold(this.t);
    fold(this.round);
    fold(this.left);
    fold(this.killed);
    fold(this.rng.state());
    for (const p of this.players) {
      fold(p.x); fold(p.y); fold(p.hp); fold(p.points);
      fold(p.state === 'alive' ? 1 : p.state === 'downed' ? 2 : 3);
    }
    for (const z of this.zombies) {
      if (!z.live) continue;
      fold(z.id); fold(z.x); fold(z.y); fold(z.hp);
    }
    return h >>> 0;
  }
}
