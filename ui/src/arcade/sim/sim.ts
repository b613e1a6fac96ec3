// One arcade match, stepped in fixed ticks. Everything here is deterministic: time advances only by
// ticks, every random choice draws from the match's one generator, players go in index order and
// zombies in pool order, and no engine-dependent maths function is called.
import { SeededRng } from './rng';
import type { LockstepGame } from '../sim';
import { atan2, cos, exp, PI, sin } from './fmath';
import { boxDistance, crashSite, type ArcadeMap, type Gate, type Point, type Station } from './map';
import { NavGrid } from './nav';
import { baseDamage, baseHealth, bossMultiplier, extractionHorde, extractionTimer, isBossRound, isHoundRound, roundCount } from './horde';
import {
  bruteChance, easing, emptyZombie, HOUND_SPEED, kindOf, MUTATORS, mutatorCount, RADIUS, SPECIALS, SPEED, specialChance,
  speedMix, sprintRate, type SpecialId, type Zombie,
} from './zombies';
import { freshSlot, makePlayer, maxHealth, type Player, type Slot } from './player';
import { DEVICE, weapon, type Weapon } from './weapons';
import {
  ARMOUR, CRATE, CRATE_WEAPONS, MAX_ARMOUR, MAX_PICKUPS, MAX_TIER, OVERCLOCK, overclockTier, perk, POWERUP_LIES_MS,
  POWERUP_MS, POWERUPS, POWERUPS_PER_ROUND, SECOND_WIND_LIMIT, shopItem, SUPPLIES, SUPPLIES_PER_ROUND, SUPPLY_LIES_MS,
  TIMED_POWERUPS, type CrateState, type Device, type Pickup, type Prompt, type PromptBlock,
} from './economy';
import { card, CARDS, RARITY_WEIGHT } from './cards';
import {
  accuracy, benchAchievements, bossKillAchievements, houndRoundAchievements, killAchievements, matchEndAchievements,
  newUnlocks, roundStartAchievements,
} from '../profile/progression';
import { MAX_PRESTIGE, modeInfo, type AchievementId } from '../profile/tables';
import {
  cleanInput, type BeltItem, type MatchCommand, type MatchSetup, type MatchSummary, type Outcome, type Phase,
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

export class ArcadeSim implements LockstepGame {
  readonly map: ArcadeMap;
  /** The setup as played: mode and seed checked, at most four players with every field present. */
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
  readonly stations: readonly Station[];
  /** Each player's interaction prompt after the last tick (null when none or not alive). */
  prompts: (Prompt | null)[];
  prompt: Prompt | null = null;
  /** Power-ups and supply drops lying on the ground, oldest first. */
  pickups: Pickup[] = [];
  devices: Device[] = [];
  /** Running timed power-ups and when each ends. */
  powerups = new Map<string, number>();
  crate: CrateState = { index: 0, state: 'idle', weapon: '', until: 0, rolls: 0, teddy: false, paid: 0, startedAt: 0, owner: -1 };
  /** Set when a gate opens: the flow fields are rebuilt on the next tick whatever their age. */
  private fieldsStaleAt = -1;

  constructor(map: ArcadeMap | null, setup: MatchSetup, viewer = 0) {
    this.map = map ?? crashSite();
    const mode = setup && setup.mode === 'hardcore' ? 'hardcore' : 'classic';
    const seed = num(setup?.seed, 0) >>> 0;
    this.rng = new SeededRng(seed);
    this.world = new NavGrid(this.map.solids, this.map.radius);
    this.stations = this.map.stations;
    this.field = this.world.newField();
    this.fieldBig = this.world.newField();
    this.decoyField = this.world.newField();
    const list = Array.isArray(setup?.players) && setup.players.length > 0
      ? setup.players.slice(0, MAX_PLAYERS)
      : [{ name: 'Player', upgrades: setup?.upgrades, items: setup?.items, prestige: setup?.prestige }];
    const made = list.map((ps) => ({
      name: typeof ps?.name === 'string' ? ps.name : 'Player',
      upgrades: ps?.upgrades && typeof ps.upgrades === 'object' ? ps.upgrades : {},
      items: ps?.items && typeof ps.items === 'object' ? ps.items : {},
      prestige: Math.min(MAX_PRESTIGE, Math.max(0, Math.floor(num(ps?.prestige, 0)))),
    }));
    this.setup = Array.isArray(setup?.players) && setup.players.length > 0
      ? { mode, seed, players: made }
      : { mode, seed, upgrades: made[0].upgrades, items: made[0].items, prestige: made[0].prestige };
    this.players = made.map((m, i) => makePlayer(i, this.map.playerSpawns[i % 4], { ...m, mode }));
    this.viewer = Math.min(this.players.length - 1, Math.max(0, Math.floor(num(viewer, 0))));
    this.player = this.players[this.viewer];
    this.prompts = this.players.map(() => null);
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

  /** Whether a timed power-up runs, or with no id whether any does. */
  active(id?: string): boolean {
    if (id === undefined) {
      for (const end of this.powerups.values()) if (this.t < end) return true;
      return false;
    }
    const end = this.powerups.get(id);
    return end !== undefined && this.t < end;
  }

  /** The most ammunition a carried gun can hold: its overclock and the Bandolier raise it. */
  slotMax(slot: Slot | null | undefined, p: Player = this.player): number {
    if (!slot) return 0;
    const w = weapon(slot.id);
    if (w.godly || w.cls === 'melee') return 0;
    return Math.round(w.ammo * overclockTier(slot.tier).ammo * (1 + 0.2 * (p.cards.get('bandolier') ?? 0)));
  }

  /** Whether the player may still pick a loadout: none picked, before round 2, match not over. */
  loadoutOpen(p: Player = this.player): boolean {
    return !p.loadout && this.round < 2 && this.phase !== 'over';
  }

  /** A shop item's price for the player, or null when it has none (unknown id, armour maxed). */
  shopPrice(id: string, p: Player = this.player): number | null {
    const item = shopItem(id);
    if (!item) return null;
    if (item.id === 'plate') return p.armor >= MAX_ARMOUR ? null : this.discounted(p, Math.round(ARMOUR[p.armor + 1][0] * 1.25));
    if (item.id === 'medpack' && p.freeMedpack) return 0;
    return this.discounted(p, item.price);
  }

  /** Whether the player already holds a held shop item (kit, coin, a pending or running contract). */
  shopHeld(id: string, p: Player = this.player): boolean {
    switch (id) {
      case 'selfrevive': return p.selfReviveKit;
      case 'luckycoin': return p.lucky;
      case 'contract': return p.contractRound > this.round || (p.contractRound > 0 && p.contractRound === this.round && this.phase === 'active');
      default: return false;
    }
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

  step(inputs: PlayerInput | readonly (Partial<PlayerInput> | null | undefined)[] | null | undefined): void {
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
      this.tickDevices();
      this.expireHazards();
      this.tickPickups();
      this.tickPowerups();
      this.tickCrate();
      for (const p of this.players) this.tickOverclock(p);
      this.tickExtraction();
      if (this.phase === 'active' && !this.exfil && this.toSpawn <= 0 && this.livingCount() === 0) this.endRound();
      this.checkGameOver();
    }
    for (let i = 0; i < this.players.length; i++) {
      const p = this.players[i];
      this.prompts[i] = p.state === 'alive' && !this.isOver() ? this.findPrompt(p) : null;
    }
    this.player = this.players[this.viewer];
    this.prompt = this.prompts[this.viewer];
  }

  // ---- players ----

  updatePlayer(p: Player, inp: PlayerInput): void {
    p.px = p.x;
    p.py = p.y;
    const pressed = inp.interact && !p.interactHeld;
    p.interactHeld = inp.interact;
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
    if (pressed) this.interact(p);
    if (inp.belt) this.useBelt(p, inp.belt);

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
        const mode = modeInfo(this.setup.mode).damage;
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
    p.slots = [freshSlot('pistol', this.t)];
    this.refill(p, p.slots[0]);
    p.current = 0;
    p.perks = [];
    p.armor = 0;
    p.reloadUntil = 0;
    p.overclockAt = 0;
    p.overclockWeapon = '';
    p.lowAmmoWarned = false;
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
          this.pickCard(this.randomDraftCard(i), i);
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
      this.roundAchievements(p);
    }
    this.emit({ k: 'round', round: n, dog: this.dogRound, boss: this.bossPending });
    if (this.dogRound) this.emit({ k: 'hounds' });
    if (this.mutators.length > 0) this.emit({ k: 'mutators', list: this.mutators.slice() });
  }

  endRound(): void {
    this.phase = 'intermission';
    this.phaseUntil = this.t + 25000;
    this.stragglers = false;
    if (this.dogRound) this.addPickup('maxammo', this.lastKill.x, this.lastKill.y, POWERUP_LIES_MS);
    for (const p of this.players) {
      if (this.dogRound && p.state !== 'dead') this.unlock(p, houndRoundAchievements(this.round, p.stats.downs !== p.downsAtRound));
      if (p.state === 'dead') continue;
      p.xp += 25 * this.round;
      this.addAmmo(p, 0.25);
      if (p.state === 'downed') this.revive(p, false);
    }
    this.dogRound = false;
    this.emit({ k: 'roundEnd', round: this.round });
    if (this.round % 5 === 0) this.startDraft();
    if (this.round % 10 === 0) this.exfilPending = true;
  }

  // ---- achievements ----

  /**
   * Records what a player earned, each achievement once per match, and announces the new ones; the
   * profile stores them from the summary. The rules themselves are the profile's.
   */
  unlock(p: Player, earned: readonly AchievementId[]): void {
    if (earned.length === 0) return;
    for (const id of newUnlocks(p.unlocks, earned)) {
      p.unlocks.push(id);
      this.emit({ k: 'achievement', p: p.id, id });
    }
  }

  private roundAchievements(p: Player): void {
    this.unlock(p, roundStartAchievements({
      round: this.round, players: this.players.length, downs: p.stats.downs, boughtGun: p.boughtGun,
    }));
  }

  // ---- level-up cards ----

  /** Deals each player who is not dead up to three cards and opens the draft when any hand has one. */
  startDraft(): void {
    const hands = this.players.map((p) => {
      const hand: string[] = [];
      if (p.state === 'dead') return hand;
      const pool = CARDS.filter((c) => !c.teamOnly && (p.cards.get(c.id) ?? 0) < c.max);
      for (let i = 0; i < 3 && pool.length > 0; i++) {
        const c = this.rng.weighted(pool, (x) => RARITY_WEIGHT[x.rarity])!;
        hand.push(c.id);
        pool.splice(pool.indexOf(c), 1);
      }
      return hand;
    });
    if (hands.every((h) => h.length === 0)) return;
    const until = this.t + 12000;
    this.draft = { cards: hands[0], hands, picked: hands.map((h) => h.length === 0), until, minUntil: this.phaseUntil };
    this.phaseUntil = Math.max(this.phaseUntil, until + 4000);
    hands.forEach((h, i) => { if (h.length > 0) this.emit({ k: 'draft', p: i, cards: h.slice() }); });
  }

  /** The card a player gets when the pick deadline passes: a draw over his hand. */
  randomDraftCard(who: number): string {
    const hand = this.draft?.hands[who] ?? [];
    return hand.length > 0 ? hand[this.rng.int(hand.length)] : '';
  }

  /** Applies a level-up card pick for player `who`; an invalid id forfeits the pick. */
  pickCard(id: string, who: number): void {
    const d = this.draft;
    if (!d || d.picked[who]) return;
    const c = card(id);
    const p = this.players[who];
    if (c && p && d.hands[who]?.includes(c.id) && (p.cards.get(c.id) ?? 0) < c.max) {
      const before = maxHealth(p);
      p.cards.set(c.id, (p.cards.get(c.id) ?? 0) + 1);
      if (c.id === 'lastbreath') p.phoenix += 1;
      if (c.id === 'thickskin' && p.state === 'alive') p.hp = Math.min(maxHealth(p), p.hp + maxHealth(p) - before);
      if (c.id === 'bandolier') for (const s of p.slots) this.capAmmo(p, s);
      this.emit({ k: 'card', p: who, card: c.id });
    }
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
      this.pickups = this.pickups.filter((k) => k.kind === 'ammo' || k.kind === 'medkit' || k.kind === 'cash' || k.kind === 'maxammo');
      for (const id of TIMED_POWERUPS) {
        if (!this.powerups.has(id)) continue;
        this.powerups.delete(id);
        this.emit({ k: 'powerupEnd', kind: id });
      }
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
    this.roundAchievements(this.player);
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
    this.unlock(p, matchEndAchievements(this.round, s.shots, s.hits));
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
      accuracy: accuracy(s.hits, s.shots), damage: Math.round(s.damage),
      downs: s.downs, bosses: s.bosses, rawXp, xpMult: p.xpMult, bonusXp, tokensBonus, exfilRound,
      bestWeapon, unlocks: p.unlocks.slice(), shots: s.shots, hits: s.hits, perks: s.perks, gates: s.gates,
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
    const hp = Math.max(1, Math.round(baseHealth(n) * kindMult * modeInfo(this.setup.mode).health));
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
    const decoy = this.decoy();
    if (decoy && decoy.id !== this.decoyFieldId) {
      this.decoyFieldId = decoy.id;
      this.world.flowTo(this.decoyField, [decoy], false);
    }
    const stale = this.fieldsStaleAt >= 0 && this.t > this.fieldsStaleAt;
    if (!stale && this.t - this.fieldAt < 200) return;
    this.fieldsStaleAt = -1;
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
    if (z.boss) {
      this.bossPending = true;
      if (this.bossId === z.id) this.bossId = -1;
    }
  }

  updateZombies(): void {
    const dt = DT, t = this.t;
    const dir = this.scratch2;
    const decoy = this.decoy();
    for (const z of this.zombies) {
      if (!z.live) continue;
      z.px = z.x;
      z.py = z.y;
      if (z.dead) {
        if (t >= z.deadAt + 4500) z.live = false;
        continue;
      }
      if (t < z.riseUntil) continue;
      const player = this.nearestPlayer(z.x, z.y);
      const lured = decoy !== null && (decoy.x - z.x) * (decoy.x - z.x) + (decoy.y - z.y) * (decoy.y - z.y) <= 900;
      const target: Point = lured ? decoy! : player;
      let speed = z.dog ? HOUND_SPEED : SPEED[z.sp] * (z.sp === 3 ? z.rate : 1);
      if (!z.dog && t < z.frenzyUntil) speed = SPEED[3] * z.rate;
      if (z.boss && z.bossPhase < 2) speed = 0.95 * SPEED[2];
      if (z.attackAt > 0) speed *= 0.3;
      if (!lured && player.state !== 'alive') speed *= 0.45;
      const big = z.brute || z.boss;
      if (t >= z.losAt) {
        const dx = target.x - z.x, dy = target.y - z.y;
        z.los = dx * dx + dy * dy <= 1600 && this.world.lineOfSight(z.x, z.y, target.x, target.y, big);
        z.losAt = t + 160 + (z.id % 7) * 11;
      }
      let dx = target.x - z.x, dy = target.y - z.y;
      const dist = Math.sqrt(dx * dx + dy * dy);
      let straight = z.los || dist < 1.2 || t < z.straightUntil;
      const field = lured ? this.decoyField : big ? this.fieldBig : this.field;
      if (!straight && !this.world.downhill(field, z.x, z.y, dir, big)) straight = true;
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
      const moving = lured ? dist > 0.6 : dist > z.r + player.r + 0.15;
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
      if (!lured) {
        this.zombieAttack(z, player);
        if (z.special === 'screamer' && t >= z.nextScreamAt && dist <= 25) this.scream(z);
      }
      if (t >= z.checkAt + 1250) {
        const moved = Math.sqrt((z.x - z.checkX) * (z.x - z.checkX) + (z.y - z.checkY) * (z.y - z.checkY));
        if (moving && z.attackAt === 0 && moved < 0.3) z.stuck += 1;
        else z.stuck = 0;
        if (z.stuck === 2) z.straightUntil = t + 1200;
        if (z.stuck >= 4) {
          const to = this.world.alongRoute(field, z.x, z.y, 3, big);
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
    const dmg = Math.max(1, Math.round(baseDamage(z.round) * kind * (1 - ARMOUR[Math.min(MAX_ARMOUR, p.armor)][1])
      * (1 - 0.08 * (p.cards.get('plated') ?? 0))
      * modeInfo(this.setup.mode).damage * (this.mutators.includes('bloodlust') ? 1.5 : 1)));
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
    p.overclockAt = 0;
    p.overclockWeapon = '';
    p.streak = 0;
    p.chain = 0;
    p.selfReviving = false;
    const secondWind = p.perks.includes('secondwind') && p.selfRevivesUsed < SECOND_WIND_LIMIT;
    if (secondWind) { p.selfRevivesUsed += 1; p.selfReviving = true; }
    else if (p.phoenix > 0) { p.phoenix -= 1; p.selfReviving = true; }
    else if (p.selfReviveKit) { p.selfReviveKit = false; p.selfReviving = true; }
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
    p.lowAmmoWarned = false;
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
    this.checkLowAmmo(p);
  }

  /** Warns once when the held gun falls below a fifth of its maximum; re-arms above it. */
  checkLowAmmo(p: Player): void {
    const s = p.slots[p.current];
    if (!s || weapon(s.id).godly) return;
    const max = this.slotMax(s, p);
    if (s.clip + s.reserve < 0.2 * max) {
      if (!p.lowAmmoWarned) {
        p.lowAmmoWarned = true;
        this.emit({ k: 'lowAmmo', p: p.id });
      }
    } else {
      p.lowAmmoWarned = false;
    }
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
  applyHit(p: Player, z: Zombie, w: Weapon, tier: number, head: boolean): number {
    if (!w.godly) p.stats.hits += 1;
    const headshot = head && !w.godly;
    const roll = this.rng.next();
    if (this.active('instakill')) {
      const amount = Math.max(1, z.hp + z.armor);
      this.damageZombie(p, z, amount, headshot, w, true, false);
      return amount;
    }
    const c = (id: string) => p.cards.get(id) ?? 0;
    let r = w.damage * (w.cls === 'melee' ? 1 : overclockTier(tier).damage);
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
    if (z.armor > 0 && !w.godly && !this.active('instakill')) {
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

  /** Points income: every reward is paid through here. Returns what was paid. */
  addPoints(p: Player, amount: number): number {
    const v = Math.round(amount * (this.active('doublepoints') ? 2 : 1) * p.pointsMult
      * (1 + 0.25 * (p.cards.get('bounty') ?? 0)) * (p.contractRound > 0 && p.contractRound === this.round ? 1.5 : 1));
    p.points += v;
    p.earned += v;
    return v;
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
      this.bosses += 1;
      if (this.bossId === z.id) this.bossId = -1;
      // A nuke pays only its own 400 points, the boss's reward included.
      if (how !== 'nuke') {
        this.addPoints(p, 1000);
        p.tokensBonus += 25;
        p.stats.bosses += 1;
        this.addPickup('maxammo', z.x, z.y, POWERUP_LIES_MS);
      }
      this.emit({ k: 'bossDown', p: p.id });
      this.unlock(p, bossKillAchievements(how === 'melee'));
    }
    if (how === 'nuke') return;
    const s = p.stats;
    s.kills += 1;
    s.weaponKills.set(w.id, (s.weaponKills.get(w.id) ?? 0) + 1);
    if (how === 'melee') s.melee += 1;
    if (z.special) s.specials += 1;
    if (z.dog) s.hounds += 1;
    if (how === 'head') s.headshots += 1;
    this.unlock(p, killAchievements(s.kills, s.headshots));
    const vampire = p.cards.get('vampire') ?? 0;
    if (vampire > 0 && p.state === 'alive') {
      p.hp = Math.min(maxHealth(p), p.hp + 5 * vampire);
      this.emit({ k: 'heal', p: p.id, amount: 5 * vampire });
    }
    this.addPoints(p, (how === 'melee' ? 130 : how === 'head' ? 100 : 50) * (big ? 3 : 1));
    p.xp += (10 + (how === 'head' ? 5 : 0) + (how === 'melee' ? 10 : 0)) * (big ? 3 : 1);
    this.countChain(p);
    if (!this.maybeDropPowerup(p, z.x, z.y)) this.maybeDropSupply(p, z.x, z.y);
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
    if (this.active('instakill')) {
      this.damageZombie(p, z, Math.max(1, z.hp + z.armor), false, w, true, false);
      return;
    }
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

  // ---- points and stations ----

  /** Takes a price from the player's points, or refuses with "points". */
  spend(p: Player, price: number): boolean {
    if (p.points < price) {
      this.emit({ k: 'denied', p: p.id, reason: 'points', price });
      return false;
    }
    p.points -= price;
    p.stats.spent += price;
    return true;
  }

  /** A base price after the player's discount and Haggler cards, never below half. */
  discounted(p: Player, base: number): number {
    const off = Math.min(0.5, p.discount + 0.08 * (p.cards.get('haggler') ?? 0));
    return Math.max(0, Math.round(base * (1 - off)));
  }

  /** What ammunition for a carried gun costs before discounts. */
  ammoPrice(slot: Slot): number {
    if (slot.tier > 0) return 2500 + 500 * slot.tier;
    const w = weapon(slot.id);
    return w.price > 0 ? Math.floor(w.price / 2) : 1000;
  }

  /** Whether a station's interaction box is within reach of the player. */
  nearStation(p: Player, st: Station): boolean {
    return this.zones.has(st.zone) && boxDistance(st.box, p.x, p.y) <= 1.15 + p.r;
  }

  /** The prompt of the nearest station or closed gate within reach, or null. */
  findPrompt(p: Player): Prompt | null {
    let best: Prompt | null = null, bestD = Infinity;
    for (const st of this.stations) {
      if (!this.nearStation(p, st)) continue;
      const pr = this.stationPrompt(p, st);
      if (!pr) continue;
      const d = (st.x - p.x) * (st.x - p.x) + (st.y - p.y) * (st.y - p.y);
      if (d < bestD) { bestD = d; best = pr; }
    }
    for (const g of this.map.gates) {
      if (this.gatesOpen.has(g.id)) continue;
      const d = (g.x - p.x) * (g.x - p.x) + (g.y - p.y) * (g.y - p.y);
      if (d > 3.1 * 3.1 || d >= bestD) continue;
      bestD = d;
      best = { kind: 'gate', index: g.id, subject: g.label, tier: 0, price: g.cost, blocked: p.points < g.cost ? 'poor' : 'none' };
    }
    return best;
  }

  /** What a station offers the player, with the reason it is blocked; null when it offers nothing. */
  stationPrompt(p: Player, st: Station): Prompt | null {
    const make = (kind: Prompt['kind'], subject: string, tier: number, price: number, blocked: PromptBlock = 'none'): Prompt => ({
      kind, index: st.index, subject, tier, price, blocked: blocked === 'none' && p.points < price ? 'poor' : blocked,
    });
    const held = p.slots[p.current] ?? null;
    switch (st.kind) {
      case 'wall': {
        const w = weapon(st.content);
        if (w.cls === 'melee') return make('wall', w.id, 0, this.discounted(p, w.price), p.melee === w.id ? 'owned' : 'none');
        const carried = p.slots.find((s) => s.id === w.id);
        if (carried) return make('ammoWall', w.id, carried.tier, this.discounted(p, this.ammoPrice(carried)));
        return make('wall', w.id, 0, this.discounted(p, w.price));
      }
      case 'perk': {
        const k = perk(st.content);
        if (!k) return null;
        const blocked: PromptBlock = p.perks.includes(k.id) ? 'owned' : p.perks.length >= p.perkSlots ? 'full'
          : k.id === 'secondwind' && p.selfRevivesUsed >= SECOND_WIND_LIMIT ? 'soldOut' : 'none';
        return make('perk', k.id, 0, this.discounted(p, k.price), blocked);
      }
      case 'crate': {
        const c = this.crate;
        if (st.index !== c.index) return null;
        if (c.state === 'ready' && c.owner === p.id) return make('crateTake', c.weapon, 0, 0);
        if (c.state !== 'idle') return make('crate', '', 0, 0, 'busy');
        return make('crate', '', 0, this.crateRollPrice(p));
      }
      case 'bench': {
        if (!held || weapon(held.id).cls === 'melee') return make('bench', '', 0, 0, 'hold');
        if (p.overclockAt > 0) return make('bench', held.id, held.tier, 0, 'busy');
        if (weapon(held.id).godly || held.tier >= MAX_TIER) return make('bench', held.id, held.tier, 0, 'max');
        const price = Math.round(OVERCLOCK[held.tier + 1].cost * (1 - 0.15 * (p.cards.get('overcharge') ?? 0)));
        return make('bench', held.id, held.tier + 1, price);
      }
      case 'armory':
        if (p.armor >= MAX_ARMOUR) return make('armory', '', p.armor, 0, 'max');
        return make('armory', '', p.armor + 1, ARMOUR[p.armor + 1][0]);
      case 'ammo':
        if (!held || weapon(held.id).godly || weapon(held.id).cls === 'melee') return make('ammo', '', 0, 0, 'hold');
        return make('ammo', held.id, held.tier, this.discounted(p, this.ammoPrice(held)));
      default:
        return null;
    }
  }

  /** A Mystery Crate roll's price: free with a Lucky Coin, 10 during a Fire Sale. */
  crateRollPrice(p: Player): number {
    if (p.lucky) return 0;
    if (this.active('firesale')) return CRATE.fireSalePrice;
    return this.discounted(p, CRATE.price);
  }

  /** The interact button was pressed: act on the current prompt. */
  interact(p: Player): void {
    const pr = this.findPrompt(p);
    if (!pr) return;
    if (pr.blocked !== 'none' && pr.blocked !== 'poor') {
      this.emit({ k: 'denied', p: p.id, reason: pr.blocked });
      return;
    }
    if (pr.kind === 'crate') { this.buyCrate(p, pr.price); return; }
    if (pr.kind === 'crateTake') { this.takeCrate(p); return; }
    if (!this.spend(p, pr.price)) return;
    switch (pr.kind) {
      case 'wall': case 'ammoWall': this.buyWall(p, pr.subject); break;
      case 'perk': this.grantPerk(p, pr.subject); break;
      case 'bench': {
        const held = p.slots[p.current];
        p.overclockAt = this.t + Math.round(3000 * (1 - Math.min(0.5, p.gunNut)));
        p.overclockWeapon = held.id;
        this.emit({ k: 'overclockStart', p: p.id, weapon: held.id, tier: held.tier + 1 });
        break;
      }
      case 'armory':
        p.armor += 1;
        this.emit({ k: 'armor', p: p.id, tier: p.armor });
        break;
      case 'ammo': {
        const held = p.slots[p.current];
        this.refill(p, held);
        this.emit({ k: 'bought', p: p.id, what: 'ammo', id: held.id, tier: held.tier });
        break;
      }
      case 'gate': this.openGate(this.map.gates.find((g) => g.id === pr.index)!, p); break;
      default: break;
    }
  }

  /** A wall purchase already paid for: a melee weapon, ammunition for a carried gun, or the gun. */
  buyWall(p: Player, id: string): void {
    const w = weapon(id);
    if (w.cls === 'melee') {
      if (p.melee === w.id) return;
      p.melee = w.id;
      this.emit({ k: 'bought', p: p.id, what: 'weapon', id: w.id, tier: 0 });
      return;
    }
    const carried = p.slots.find((s) => s.id === w.id);
    if (carried) {
      this.refill(p, carried);
      this.emit({ k: 'bought', p: p.id, what: 'ammo', id: w.id, tier: carried.tier });
      return;
    }
    this.giveWeapon(p, w.id, true);
    this.emit({ k: 'bought', p: p.id, what: 'weapon', id: w.id, tier: 0 });
  }

  grantPerk(p: Player, id: string): void {
    const before = maxHealth(p);
    p.perks.push(id);
    p.stats.perks += 1;
    if (id === 'bulwark') p.hp += maxHealth(p) - before;
    this.emit({ k: 'perk', p: p.id, perk: id });
  }

  /** The crate's guns the player does not carry. */
  weaponsForCrate(p: Player): string[] {
    return CRATE_WEAPONS.filter((id) => !p.slots.some((s) => s.id === id));
  }

  /** A weighted draw over the crate's guns the player lacks; the Pistol when he carries them all. */
  rollCrateWeapon(p: Player): string {
    return this.rng.weighted(this.weaponsForCrate(p), (id) => weapon(id).crateWeight) ?? 'pistol';
  }

  /** Pays for and starts a crate roll. */
  buyCrate(p: Player, price: number): void {
    const c = this.crate;
    if (c.state !== 'idle') {
      this.emit({ k: 'denied', p: p.id, reason: 'busy' });
      return;
    }
    const coin = p.lucky, fireSale = this.active('firesale');
    if (!this.spend(p, price)) return;
    if (coin) p.lucky = false;
    p.stats.crateRolls += 1;
    c.rolls += 1;
    const teddy = !coin && this.map.crates.length > 1 && !fireSale && c.rolls > CRATE.safeRolls && this.rng.next() < CRATE.teddyChance;
    c.weapon = teddy ? '' : this.rollCrateWeapon(p);
    c.teddy = teddy;
    c.state = 'rolling';
    c.until = this.t + CRATE.rollMs;
    c.paid = price;
    c.owner = p.id;
    c.startedAt = this.t;
    const st = this.map.crates[c.index];
    this.emit({ k: 'crateRoll', p: p.id, weapon: c.weapon, teddy, x: st.x, y: st.y });
  }

  /** Moves the crate on when its current state's time is up. */
  tickCrate(): void {
    const c = this.crate;
    if (c.state === 'idle' || this.t < c.until) return;
    const owner = this.players[c.owner];
    if (c.state === 'rolling' && c.teddy) {
      if (owner) { owner.points += c.paid; owner.stats.spent -= c.paid; }
      c.state = 'moving';
      c.until = this.t + CRATE.moveMs;
      this.emit({ k: 'crateTeddy', p: c.owner });
    } else if (c.state === 'rolling') {
      c.state = 'ready';
      c.until = this.t + CRATE.waitMs;
      this.emit({ k: 'crateReady', p: c.owner, weapon: c.weapon });
    } else if (c.state === 'moving') {
      const others = this.map.crates.map((_, i) => i).filter((i) => i !== c.index);
      if (others.length > 0) c.index = this.rng.pick(others);
      c.rolls = 0;
      c.state = 'idle';
      c.teddy = false;
      this.emit({ k: 'crateMoved', p: c.owner });
    } else {
      c.state = 'idle';
      c.weapon = '';
    }
  }

  /** The owner takes the waiting gun. */
  takeCrate(p: Player): void {
    const c = this.crate;
    if (c.state !== 'ready' || c.owner !== p.id) return;
    const id = c.weapon;
    c.state = 'idle';
    c.weapon = '';
    this.giveWeapon(p, id, true);
    this.emit({ k: 'bought', p: p.id, what: 'weapon', id, tier: 0 });
  }

  /** Finishes a player's overclock when its time has come. */
  tickOverclock(p: Player): void {
    if (p.overclockAt <= 0 || this.t < p.overclockAt) return;
    const id = p.overclockWeapon;
    p.overclockAt = 0;
    p.overclockWeapon = '';
    const i = p.slots.findIndex((s) => s.id === id);
    if (i < 0 || p.state !== 'alive') return;
    if (!p.slots.some((s) => weapon(s.id).godly) && this.rng.next() < 0.01 + 0.01 * (p.cards.get('fortune') ?? 0)) {
      p.slots[i] = { id: 'godslayer', tier: 0, clip: 0, reserve: 0, acquired: this.t };
      if (p.current !== i) this.swapTo(p, i);
      p.boughtGun = true;
      this.unlock(p, benchAchievements(true, 0));
      this.emit({ k: 'godly', p: p.id });
      return;
    }
    const s = p.slots[i];
    s.tier = Math.min(MAX_TIER, s.tier + 1);
    this.unlock(p, benchAchievements(false, s.tier));
    this.refill(p, s);
    this.emit({ k: 'overclocked', p: p.id, weapon: s.id, tier: s.tier });
  }

  /** Opens a closed gate already paid for: its zone, stations and spawn points come into play. */
  openGate(g: Gate, p: Player = this.player): void {
    if (!g || this.gatesOpen.has(g.id)) return;
    this.gatesOpen.add(g.id);
    this.zones.add(g.opens);
    p.stats.gates += 1;
    this.world.openGate(g.id);
    this.fieldsStaleAt = this.t;
    this.emit({ k: 'gate', p: p.id, label: g.label, x: g.x, y: g.y });
  }

  // ---- carried guns ----

  /** Gives a gun: replaces the same gun, fills a free slot, else replaces the held one. */
  giveWeapon(p: Player, id: string, bought: boolean): void {
    const w = weapon(id);
    if (bought) p.boughtGun = true;
    const slot: Slot = { id: w.id, tier: 0, clip: 0, reserve: 0, acquired: this.t };
    const limit = p.perks.includes('packmule') ? 3 : 2;
    let i = p.slots.findIndex((s) => s.id === w.id);
    if (i < 0 && p.slots.length < limit) i = p.slots.length;
    if (i < 0) i = p.current;
    p.slots[i] = slot;
    if (!w.godly) this.refill(p, slot);
    p.current = i;
    p.reloadUntil = 0;
    p.swapUntil = this.t + 350;
    p.lowAmmoWarned = false;
  }

  /** Fills a gun to its maximum. */
  refill(p: Player, s: Slot): void {
    const w = weapon(s.id);
    if (w.godly) return;
    const max = this.slotMax(s, p);
    s.clip = Math.min(w.clip, max);
    s.reserve = max - s.clip;
    if (p.slots[p.current] === s) p.lowAmmoWarned = false;
  }

  refillAll(p: Player): void {
    for (const s of p.slots) this.refill(p, s);
    p.lowAmmoWarned = false;
  }

  /** Cuts the reserve so that the gun holds no more than its maximum. */
  capAmmo(p: Player, s: Slot): void {
    if (weapon(s.id).godly) return;
    s.reserve = Math.max(0, Math.min(s.reserve, this.slotMax(s, p) - s.clip));
  }

  /** Gives every gun back a share of its maximum, up to the maximum. */
  addAmmo(p: Player, share: number): void {
    for (const s of p.slots) {
      if (weapon(s.id).godly) continue;
      const max = this.slotMax(s, p);
      const total = Math.min(max, s.clip + s.reserve + Math.ceil(max * share));
      s.reserve = Math.max(s.reserve, total - s.clip);
    }
    p.lowAmmoWarned = false;
  }

  /** The share of ammunition left over the player's guns (1 without any). */
  ammoShare(p: Player): number {
    let have = 0, max = 0;
    for (const s of p.slots) {
      if (weapon(s.id).godly) continue;
      have += s.clip + s.reserve;
      max += this.slotMax(s, p);
    }
    return max > 0 ? have / max : 1;
  }

  // ---- shop, loadouts and the belt ----

  /** Buys a shop item for the player; every refusal is a "denied" event. */
  shopBuy(id: string, p: Player = this.player): void {
    const item = shopItem(id);
    if (!item || this.phase === 'over') return;
    const deny = (reason: string) => this.emit({ k: 'denied', p: p.id, reason });
    if (p.state !== 'alive') return deny('downed');
    const price = this.shopPrice(item.id, p);
    if (price === null) return deny('max');
    if (item.held && this.shopHeld(item.id, p)) return deny('held');
    if (item.belt > 0 && p.belt[item.id as BeltItem] >= item.belt) return deny('beltFull');
    if (!this.spend(p, price)) return;
    if (item.id === 'medpack' && price === 0 && p.freeMedpack) p.freeMedpack = false;
    if (item.belt > 0) p.belt[item.id as BeltItem] += 1;
    switch (item.id) {
      case 'plate':
        p.armor += 1;
        this.emit({ k: 'armor', p: p.id, tier: p.armor });
        break;
      case 'selfrevive': p.selfReviveKit = true; break;
      case 'luckycoin': p.lucky = true; break;
      case 'contract': p.contractRound = this.round + 1; break;
      default: break;
    }
    this.emit({ k: 'bought', p: p.id, what: 'shop', id: item.id, tier: 0 });
  }

  /** Picks the match's one free loadout; an unknown id locks the choice without effect. */
  pickLoadout(id: string, p: Player = this.player): void {
    if (!this.loadoutOpen(p)) {
      if (this.phase !== 'over') this.emit({ k: 'denied', p: p.id, reason: 'loadoutLocked' });
      return;
    }
    const key = typeof id === 'string' && id ? id.slice(0, 32) : '?';
    p.loadout = key;
    switch (key) {
      case 'gunslinger':
        if (!p.slots.some((s) => s.id === 'heavypistol')) this.giveWeapon(p, 'heavypistol', false);
        break;
      case 'bruiser':
        p.melee = 'machete';
        p.armor = Math.max(p.armor, 1);
        break;
      case 'banker': p.points += 750; break;
      case 'medic': p.freeMedpack = true; break;
      case 'sharpshooter': p.cards.set('crit', Math.min(card('crit')!.max, (p.cards.get('crit') ?? 0) + 1)); break;
      case 'survivor': p.selfReviveKit = true; break;
      default: break;
    }
    this.emit({ k: 'bought', p: p.id, what: 'loadout', id: key, tier: 0 });
  }

  /** Uses a belt item from the input. */
  useBelt(p: Player, id: BeltItem): void {
    const item = shopItem(id);
    if (!item || item.belt <= 0 || p.state !== 'alive' || this.phase === 'over') return;
    if (p.belt[id] <= 0) { this.emit({ k: 'denied', p: p.id, reason: 'empty' }); return; }
    if (this.t < p.cooldowns[id]) { this.emit({ k: 'denied', p: p.id, reason: 'cooldown' }); return; }
    p.belt[id] -= 1;
    p.cooldowns[id] = this.t + item.cooldown;
    switch (id) {
      case 'medpack': p.hp = maxHealth(p); break;
      case 'adrenaline': p.adrenalineUntil = this.t + 20000; break;
      case 'shock':
        this.devices.push({ id: this.nextId++, kind: 'shock', x: p.x, y: p.y, at: this.t, until: this.t + 1500 });
        break;
      case 'decoy': {
        const at = this.scratch;
        this.world.resolve(p.x + cos(p.aim) * 4, p.y + sin(p.aim) * 4, 0.2, at);
        this.devices.push({ id: this.nextId++, kind: 'decoy', x: at.x, y: at.y, at: this.t, until: this.t + 8000 });
        this.emit({ k: 'decoy', p: p.id, x: at.x, y: at.y });
        break;
      }
      case 'ammopack': this.addAmmo(p, 0.5); break;
      default: break;
    }
    this.emit({ k: 'item', p: p.id, id });
  }

  /** The first decoy lying on the map, or null. */
  decoy(): Device | null {
    for (const d of this.devices) if (d.kind === 'decoy') return d;
    return null;
  }

  /** Sets off due devices, last placed first; their damage is credited to the current player. */
  tickDevices(): void {
    for (let i = this.devices.length - 1; i >= 0; i--) {
      const d = this.devices[i];
      if (this.t < d.until) continue;
      this.devices.splice(i, 1);
      const shock = d.kind === 'shock';
      this.emit({ k: shock ? 'shock' : 'decoyBurst', x: d.x, y: d.y });
      const r = shock ? 6 : 5;
      for (const z of this.zombies) {
        if (!z.live || z.dead) continue;
        if ((z.x - d.x) * (z.x - d.x) + (z.y - d.y) * (z.y - d.y) > r * r) continue;
        const share = z.boss ? (shock ? 0.05 : 0.04) : shock ? 0.5 : 0.4;
        this.damageZombie(this.player, z, Math.max(1, Math.round((z.maxHp + z.armor) * share)), false, DEVICE, false, false);
      }
    }
  }

  // ---- drops and power-ups ----

  addPickup(kind: Pickup['kind'], x: number, y: number, life: number): void {
    this.pickups.push({ id: this.nextId++, kind, x, y, until: this.t + life, at: this.t });
    if (this.pickups.length > MAX_PICKUPS) this.pickups.shift();
  }

  /** At a kill: maybe a power-up (never during an extraction's prep or wave). Returns whether one dropped. */
  maybeDropPowerup(p: Player, x: number, y: number): boolean {
    const xs = this.exfil;
    if (xs && (xs.stage === 'prep' || xs.stage === 'wave')) return false;
    if (this.powerupsDropped >= POWERUPS_PER_ROUND) return false;
    if (this.rng.next() >= 0.03 + 0.01 * (p.cards.get('packrat') ?? 0)) return false;
    const kind = this.rng.weighted(POWERUPS, (u) => u.weight)!;
    this.powerupsDropped += 1;
    this.addPickup(kind.id, x, y, POWERUP_LIES_MS);
    return true;
  }

  /** At a kill without a power-up: maybe a supply drop, ammunition when the killer runs low. */
  maybeDropSupply(p: Player, x: number, y: number): void {
    if (this.dropsThisRound >= SUPPLIES_PER_ROUND) return;
    const share = this.ammoShare(p);
    const chance = (share < 0.25 ? 0.32 : share < 0.5 ? 0.16 : 0.08) * (1 + 0.3 * (p.cards.get('packrat') ?? 0));
    if (this.rng.next() >= chance) return;
    let kind: Pickup['kind'] = 'ammo';
    if (share >= 0.25 || this.rng.next() >= 0.8) kind = this.rng.weighted(SUPPLIES, (s) => s.weight)!.id;
    this.dropsThisRound += 1;
    this.addPickup(kind, x, y, SUPPLY_LIES_MS);
  }

  /** Expires pickups and lets the first living player within 1.8 m collect each, last first. */
  tickPickups(): void {
    for (let i = this.pickups.length - 1; i >= 0; i--) {
      const k = this.pickups[i];
      if (this.t >= k.until) { this.pickups.splice(i, 1); continue; }
      for (const p of this.players) {
        if (p.state !== 'alive') continue;
        if ((p.x - k.x) * (p.x - k.x) + (p.y - k.y) * (p.y - k.y) > 1.8 * 1.8) continue;
        this.pickups.splice(i, 1);
        this.collect(p, k);
        break;
      }
    }
  }

  collect(p: Player, k: Pickup): void {
    if (p.scavenger > 0) this.addPoints(p, p.scavenger);
    this.emit({ k: 'pickup', p: p.id, kind: k.kind, x: k.x, y: k.y });
    switch (k.kind) {
      case 'maxammo':
        for (const o of this.players) if (o.state !== 'dead') this.refillAll(o);
        break;
      case 'instakill': case 'doublepoints': case 'firesale':
        this.powerups.set(k.kind, this.t + POWERUP_MS);
        break;
      case 'nuke':
        for (const z of this.zombies) if (z.live && !z.dead) this.killZombie(p, z, 'nuke', DEVICE);
        this.addPoints(p, 400);
        this.emit({ k: 'nuke', p: p.id });
        break;
      case 'ammo': this.addAmmo(p, 0.5); break;
      case 'medkit': p.hp = maxHealth(p); break;
      case 'cash': this.addPoints(p, 200); break;
      default: break;
    }
  }

  /** Ends timed power-ups whose time is up, in table order. */
  tickPowerups(): void {
    for (const id of TIMED_POWERUPS) {
      const end = this.powerups.get(id);
      if (end === undefined || this.t < end) continue;
      this.powerups.delete(id);
      this.emit({ k: 'powerupEnd', kind: id });
    }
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
      case 'shop': this.asPlayer(p, () => this.shopBuy(c.id, p)); break;
      case 'loadout': this.asPlayer(p, () => this.pickLoadout(c.id, p)); break;
      case 'leave': this.leave(who); break;
      default: break;
    }
  }

  /** Runs an action on a player's behalf: events without a player name him. */
  private asPlayer(p: Player, act: () => void): void {
    const before = this.player;
    this.player = p;
    try {
      act();
    } finally {
      this.player = before;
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
