// One arcade match, stepped in fixed ticks. Everything here is deterministic: time advances only by
// ticks, every random choice draws from the match's one generator, players go in index order and
// zombies in pool order, and no engine-dependent maths function is called.
import { SeededRng } from './rng';
import { atan2, exp } from './fmath';
import { crashSite, type ArcadeMap, type Point } from './map';
import { NavGrid } from './nav';
import { extractionHorde, extractionTimer, isBossRound, isHoundRound, roundCount } from './horde';
import { makePlayer, maxHealth, type Player } from './player';
import { weapon } from './weapons';
import {
  cleanInput, type MatchCommand, type MatchSetup, type MatchSummary, type Outcome, type Phase,
  type PlayerInput, type SimEvent,
} from './types';

export const TICK_MS = 1000 / 60;
const DT = 1 / 60;
export const POOL_SIZE = 96;
export const EVENT_CAP = 512;
const MAX_PLAYERS = 4;

export interface Zombie {
  id: number;
  live: boolean;
  dead: boolean;
  deadAt: number;
  x: number;
  y: number;
  hp: number;
  maxHp: number;
  boss: boolean;
}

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

  constructor(map: ArcadeMap | null, setup: MatchSetup, viewer = 0) {
    this.map = map ?? crashSite();
    const mode = setup && setup.mode === 'hardcore' ? 'hardcore' : 'classic';
    this.setup = { ...setup, mode, seed: num(setup?.seed, 0) >>> 0 };
    this.rng = new SeededRng(this.setup.seed);
    this.world = new NavGrid(this.map.solids, this.map.radius);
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
      this.zombies.push({ id: i, live: false, dead: false, deadAt: 0, x: 0, y: 0, hp: 0, maxHp: 0, boss: false });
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

    const max = maxHealth(p);
    const h = p.cards.get('healer') ?? 0;
    if (!this.mutators.includes('noregen') && this.t - p.lastHurtAt > 3500 * (1 - 0.3 * h) && p.hp < max) {
      p.hp = Math.min(max, p.hp + 60 * (1 + 0.5 * h) * DT);
    }
    if (p.hp > max) p.hp = max;
  }

  revive(p: Player, self: boolean): void {
    p.state = 'alive';
    p.stateAt = this.t;
    p.selfReviving = false;
    p.bleedUntil = 0;
    p.hp = maxHealth(p);
    this.emit({ k: 'revived', p: p.id, self });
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
