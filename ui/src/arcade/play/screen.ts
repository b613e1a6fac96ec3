// What the match screen keeps besides the game: banners and toasts with their limits, point popups
// and the chain badge, the window's current match (kept here, outside any page component, so that a
// match survives leaving the arcade page and coming back), and the screen overlay both views draw.
import { shallowRef } from 'vue';
import type { ArcadeSim } from '../sim/sim';
import type { SimEvent } from '../sim/types';
import type { CoopNet } from '../lockstep';
import { applyMatchResult, type MatchResult } from '../profile/progression';
import type { ArcadeProfile } from '../profile/profile';
import { GATE_LABELS, refusalText, weaponName, type Translate } from '../sim/texts';
import { CRATE, perk, POWERUPS } from '../sim/economy';
import { weapon } from '../sim/weapons';
import { maxHealth } from '../sim/player';
import { card } from '../sim/cards';
import { ACHIEVEMENTS } from '../profile/tables';
import { SPECIALS } from '../sim/zombies';
import { MUTATOR_LABELS } from './hud';
import { aged, EffectRing } from './effects';

export type Tone = 'plain' | 'round' | 'gold' | 'red' | 'purple' | 'green' | 'blue' | 'info' | 'bad';

export interface Banner { id: number; text: string; tone: Tone; big: boolean; sub: string; until: number }
export interface Toast { id: number; text: string; tone: Tone; until: number }

export const MAX_BANNERS = 3;
export const MAX_TOASTS = 4;
export const TOAST_MS = 2200;

/** Banners and toasts on screen, newest last; a new one past the limit pushes out the oldest. */
export class MessageBoard {
  banners: Banner[] = [];
  toasts: Toast[] = [];
  /** The kill chain or streak last announced, until its time runs out. */
  chain: ChainBadge | null = null;
  private next = 1;

  banner(now: number, text: string, tone: Tone, ms: number, big = false, sub = ''): void {
    this.banners.push({ id: this.next++, text, tone, big, sub, until: now + ms });
    while (this.banners.length > MAX_BANNERS) this.banners.shift();
  }

  toast(now: number, text: string, tone: Tone = 'info', ms = TOAST_MS): void {
    this.toasts.push({ id: this.next++, text, tone, until: now + ms });
    while (this.toasts.length > MAX_TOASTS) this.toasts.shift();
  }

  /** Drops what has run its time; true when anything went. */
  expire(now: number): boolean {
    const b = this.banners.length, t = this.toasts.length;
    this.banners = this.banners.filter((x) => x.until > now);
    this.toasts = this.toasts.filter((x) => x.until > now);
    const chainGone = !!this.chain && this.chain.until <= now;
    if (chainGone) this.chain = null;
    return chainGone || b !== this.banners.length || t !== this.toasts.length;
  }
}

const MODE_LABEL: Record<string, string> = { classic: 'Classic', hardcore: 'Hardcore' };

/** Words for one event on the board; returns what else the screen must do. */
export function eventWords(
  e: SimEvent, board: MessageBoard, now: number, sim: ArcadeSim, tr: Translate,
): 'reelOpen' | 'reelClose' | 'reelCloseSoon' | 'reelCloseLater' | 'chain' | 'over' | null {
  const str = (v: unknown) => (typeof v === 'string' ? v : '');
  switch (e.k) {
    case 'starting':
      board.banner(now, tr('Get ready'), 'plain', 2400, true, tr('Crash Site · {mode}', { mode: tr(MODE_LABEL[sim.setup.mode] ?? 'Classic') }));
      return null;
    case 'round': {
      const sub = e.boss ? tr('The Abomination has risen') : e.dog ? tr('Hellhounds!') : '';
      board.banner(now, tr('Round {n}', { n: Number(e.round) || sim.round }), 'round', 3000, true, sub);
      return null;
    }
    case 'roundEnd':
      board.banner(now, tr('Round {n} survived', { n: Number(e.round) || sim.round }), 'gold', 2600);
      return null;
    case 'boss': board.banner(now, tr('The Abomination has risen'), 'red', 3200, true); return null;
    case 'bossDown': board.banner(now, tr('Abomination slain! +1,000 points and +25 Bones'), 'gold', 3600, true); return null;
    case 'bossSummon': board.banner(now, tr('The boss calls for help!'), 'red', 2600); return null;
    case 'bossEnrage': board.banner(now, tr('The boss is enraged!'), 'red', 2600); return null;
    case 'special': board.banner(now, tr(SPECIALS.find((x) => x.id === e.special)?.banner ?? str(e.special)), 'purple', 3400); return null;
    case 'scream': board.toast(now, tr('A Screamer is calling the horde!'), 'bad'); return null;
    case 'mutators': {
      const list = Array.isArray(e.list) ? e.list.map((m) => tr(MUTATOR_LABELS[String(m)] ?? String(m))).join(', ') : '';
      board.banner(now, tr('Round modifiers: {list}', { list }), 'purple', 3600);
      return null;
    }
    case 'stragglers': board.toast(now, tr('Last zombies! They are sprinting at you'), 'bad', 2600); return null;
    case 'pickup': {
      const kind = str(e.kind);
      if (kind === 'ammo') board.toast(now, tr('Ammo'), 'info', 1200);
      else if (kind === 'medkit') board.toast(now, tr('Medkit'), 'info', 1200);
      else if (kind === 'cash') board.toast(now, tr('Cash +200'), 'gold', 1200);
      else if (kind === 'nuke') board.banner(now, tr('Kaboom!'), 'green', 2200, true);
      else board.banner(now, tr(POWERUPS.find((p) => p.id === kind)?.label ?? kind), 'green', 2200, true);
      return null;
    }
    case 'perk': board.banner(now, tr(perk(str(e.perk))?.label ?? str(e.perk)), 'gold', 2200); return null;
    case 'armor': board.banner(now, tr('Armour tier {tier}', { tier: Number(e.tier) || 0 }), 'blue', 2000); return null;
    case 'gate': board.banner(now, tr('{label} cleared', { label: tr(GATE_LABELS[str(e.label)] ?? str(e.label)) }), 'gold', 2400); return null;
    case 'bought':
      if (e.what === 'weapon') board.toast(now, weaponName(str(e.id), 0, tr), 'gold', 1600);
      return null;
    case 'denied': {
      const text = refusalText(str(e.reason), Number(e.price) || 0, tr);
      if (text) board.toast(now, text, 'bad');
      return null;
    }
    case 'crateRoll': return 'reelOpen';
    case 'crateTeddy': board.banner(now, tr('Teddy! The crate is moving'), 'red', 3000); return 'reelCloseSoon';
    case 'crateReady': return 'reelCloseLater';
    case 'crateMoved': board.toast(now, tr('The Mystery Crate has moved'), 'info', 2600); return 'reelClose';
    case 'overclocked':
      board.banner(now, weaponName(str(e.weapon), Number(e.tier) || 0, tr), 'blue', 2600, true, tr('Overclocked'));
      return null;
    case 'godly': board.banner(now, tr('You unpacked the GODSLAYER'), 'purple', 4200, true); return null;
    case 'chain': case 'streak': {
      const badge = chainBadge(e, now);
      if (badge) board.chain = badge;
      return 'chain';
    }
    case 'lowAmmo': board.toast(now, tr('Low ammo'), 'bad', 1600); return null;
    case 'revived':
      if (e.self === true || e.p === sim.viewer) board.banner(now, tr('Back on your feet'), 'blue', 2000);
      return null;
    case 'card': board.toast(now, tr(card(str(e.card))?.label ?? str(e.card)), 'gold', 2000); return null;
    case 'exfilOffer': board.banner(now, tr('Exfil available'), 'green', 2400); return null;
    case 'exfilGo': board.banner(now, tr('Exfil called. Get ready'), 'green', 2600); return null;
    case 'exfilStay': board.toast(now, tr('You stay and fight')); return null;
    case 'exfilStart': board.banner(now, tr('Clear the horde and reach the landing zone'), 'green', 3600, true); return null;
    case 'exfilWon': board.banner(now, tr('Extracted!'), 'green', 3600, true); return null;
    case 'exfilFailed': board.banner(now, tr('The exfil failed'), 'red', 3600, true); return null;
    case 'achievement': {
      const a = ACHIEVEMENTS.find((x) => x.id === e.id);
      board.toast(now, tr('Achievement unlocked: {name}', { name: tr(a?.label ?? str(e.id)) }), 'gold', 4000);
      return null;
    }
    case 'over': return e.p === sim.viewer ? 'over' : null;
    default: return null;
  }
}

/**
 * Set while the settings capture a key for rebinding: the match's controls then ignore the keyboard,
 * so the captured key (Escape included) never reaches the game.
 */
export const keyCapture = { active: false };

/** A match as the arcade page holds it. */
export interface CurrentMatch {
  game: ArcadeSim;
  mode: 'classic' | 'hardcore';
  banked: boolean;
  net: CoopNet | null;
  result: MatchResult | null;
}

/** The window's current match, or none (the menu shows). */
export const currentMatch = shallowRef<CurrentMatch | null>(null);

/**
 * Adds a finished match to the profile once: the first call replaces the profile and returns the
 * result; later calls (the same match shown again) do nothing and return null.
 */
export function bankMatch(
  match: CurrentMatch, store: { profile: ArcadeProfile; set(p: ArcadeProfile): void }, now: number,
): MatchResult | null {
  if (match.banked || !match.game.isOver() || !match.game.summary) return null;
  match.banked = true;
  const { profile, result } = applyMatchResult(store.profile, match.game.summary, now);
  store.set(profile);
  match.result = result;
  return result;
}

/** Minutes and seconds ("4:07"); hours carry into the minutes. */
export function clockText(ms: number): string {
  const s = Math.max(0, Math.floor((Number.isFinite(ms) ? ms : 0) / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** A 32-bit match seed from the clock and a random draw. */
export function newSeed(): number {
  return (Date.now() ^ Math.floor(Math.random() * 2147483647)) >>> 0;
}

// ---------------------------------------------------------------------------------------------
// Points and the chain badge

export const MAX_GAINS = 5;
export const GAIN_MS = 900;
export const CHAIN_MS = 1500;

export interface PointGain { id: number; amount: number; until: number }

/** "+n" popups each time the points rise; at most five, the oldest pushed out. */
export class PointGains {
  popups: PointGain[] = [];
  private last: number | null = null;
  private next = 1;

  /** Follows the points; true when a popup was added. A fall (spending) only moves the baseline. */
  update(points: number, now: number): boolean {
    if (!Number.isFinite(points)) return false;
    const before = this.last;
    this.last = points;
    if (before === null || points <= before) return false;
    this.popups.push({ id: this.next++, amount: points - before, until: now + GAIN_MS });
    while (this.popups.length > MAX_GAINS) this.popups.shift();
    return true;
  }

  expire(now: number): boolean {
    const n = this.popups.length;
    this.popups = this.popups.filter((p) => p.until > now);
    return n !== this.popups.length;
  }
}

export interface ChainBadge { label: string; count: number; level: number; streak: boolean; until: number }

const CHAIN_TIERS: readonly [string, string][] = [
  ['double', 'Double Kill'], ['triple', 'Triple Kill'], ['quad', 'Quad Kill'], ['multi', 'Multi Kill'],
  ['rampage', 'Rampage'], ['massacre', 'Massacre'], ['carnage', 'Carnage'], ['annihilation', 'Annihilation'],
];
const STREAK_TIERS: readonly [string, string][] = [
  ['bloodthirsty', 'Bloodthirsty'], ['relentless', 'Relentless'], ['unstoppable', 'Unstoppable'], ['godlike', 'Godlike'],
  ['extinction', 'Extinction Event'],
];

/** The badge for a "chain" or "streak" event: chain levels 1 (double) to 8, streak levels 5 to 9. */
export function chainBadge(e: SimEvent, now: number): ChainBadge | null {
  const streak = e.k === 'streak';
  if (!streak && e.k !== 'chain') return null;
  const tiers = streak ? STREAK_TIERS : CHAIN_TIERS;
  const i = tiers.findIndex(([id]) => id === e.tier);
  if (i < 0) return null;
  const count = Math.max(0, Math.floor(Number(e.count) || 0));
  return { label: tiers[i][1], count, level: streak ? 5 + i : 1 + i, streak, until: now + CHAIN_MS };
}

// ---------------------------------------------------------------------------------------------
// The screen overlay, drawn over either view on a 2D canvas

/** Names and prices as the overlay writes them; the match screen translates them. */
export interface Labeller {
  station(kind: string, id: string): string;
  price(n: number): string;
  /** The tag of a downed teammate: "DOWN {n}" with the bleed-out seconds, or "DOWN" (seconds < 0). */
  downed(seconds: number): string;
}

/** A point on the overlay canvas, in its CSS pixels. */
export interface ScreenPoint { x: number; y: number }

/**
 * World to overlay pixels: ground position (x, y) in metres and a height `up` in metres above it.
 * A point off the screen is still answered (edge markers point to it); null means it cannot be
 * placed at all (behind a 3D camera), and then nothing is drawn for it.
 */
export type Project = (x: number, y: number, up?: number) => ScreenPoint | null;

/** What the overlay needs of a frame; nothing here depends on how the view projects. */
export interface OverlayFrame {
  /** Size of the overlay canvas in CSS pixels. */
  width: number;
  height: number;
  /** Seconds since the previous frame (0 while a solo match is paused). */
  dt: number;
  /** Interpolation between the previous and the current tick. */
  alpha: number;
  cursorX: number;
  cursorY: number;
  padAim: boolean;
  project: Project;
}

export const EDGE_INSET = 26;
const NUMBER_POOL = 72;
const NUMBER_RISE = 1.4;

interface DamageNumber { x: number; y: number; text: string; colour: string; size: number; age: number; life: number }

export interface NumberStyle { text: string; colour: string; size: number; life: number }

/** How a hit's damage number looks: thousands with k from 100000, colour and size by the kind of hit. */
export function damageNumberStyle(e: SimEvent): NumberStyle | null {
  const dmg = typeof e.dmg === 'number' && Number.isFinite(e.dmg) ? Math.round(e.dmg) : 0;
  if (!(dmg > 0)) return null;
  return {
    text: dmg >= 100000 ? `${Math.round(dmg / 1000)}k` : String(dmg),
    colour: e.kill ? '#ff3b30' : e.godly ? '#d6a6ff' : e.splash ? '#7fd3ff' : e.armour ? '#a9b9cc' : e.head ? '#ffd84a' : e.crit ? '#ffb02e' : '#efe9dc',
    size: e.crit ? 34 : e.splash ? 15 : e.kill ? 26 : e.head ? 24 : 20,
    life: e.crit ? 1.1 : 0.95,
  };
}

/** Where an arrow for an off-screen point sits: on the screen's edge, inset, towards the point. */
export function edgePoint(p: ScreenPoint, w: number, h: number, inset = EDGE_INSET): { x: number; y: number; angle: number } | null {
  if (!Number.isFinite(p.x) || !Number.isFinite(p.y)) return null;
  if (p.x >= inset && p.x <= w - inset && p.y >= inset && p.y <= h - inset) return null;
  const cx = w / 2, cy = h / 2;
  const dx = p.x - cx, dy = p.y - cy;
  if (dx === 0 && dy === 0) return null;
  const hx = Math.max(1, cx - inset), hy = Math.max(1, cy - inset);
  const k = Math.min(dx !== 0 ? hx / Math.abs(dx) : Infinity, dy !== 0 ? hy / Math.abs(dy) : Infinity);
  return { x: cx + dx * k, y: cy + dy * k, angle: Math.atan2(dy, dx) };
}

export interface EdgeTarget { x: number; y: number; colour: string }

/** What the edge markers point to: stragglers, the boss, and the landing zone once called. */
export function edgeTargets(sim: ArcadeSim, out: EdgeTarget[] = []): EdgeTarget[] {
  out.length = 0;
  for (const z of sim.zombies) {
    if (!z.live || z.dead) continue;
    if (z.boss) out.push({ x: z.x, y: z.y, colour: '#ff3b30' });
    else if (sim.stragglers) out.push({ x: z.x, y: z.y, colour: '#efe9dc' });
  }
  const ex = sim.exfil;
  if (ex && (ex.stage === 'prep' || ex.stage === 'wave')) out.push({ x: ex.lz.x, y: ex.lz.y, colour: ex.held ? '#3fef7a' : '#ffaa28' });
  return out;
}

export interface StationLabel { x: number; y: number; name: string; price: number; alpha: number }

/**
 * Labels of the open stations near the viewer: within 7 m (gates 8 m), fading in over the last
 * 2 m; of the Mystery Crate only the active spot.
 */
export function stationLabels(sim: ArcadeSim, labels: Labeller, out: StationLabel[] = []): StationLabel[] {
  out.length = 0;
  const me = sim.players[sim.viewer];
  if (!me) return out;
  for (const st of sim.stations) {
    if (!sim.zones.has(st.zone)) continue;
    if (st.kind === 'crate' && sim.crate.index !== st.index) continue;
    const d = Math.hypot(st.x - me.x, st.y - me.y);
    if (d > 7) continue;
    let price = 0;
    if (st.kind === 'wall') price = weapon(st.content).price;
    else if (st.kind === 'perk') price = perk(st.content)?.price ?? 0;
    else if (st.kind === 'crate') price = sim.active('firesale') ? CRATE.fireSalePrice : CRATE.price;
    out.push({ x: st.x, y: st.y, name: labels.station(st.kind, st.content).toUpperCase(), price, alpha: Math.min(1, (7 - d) / 2) });
  }
  for (const gate of sim.map.gates) {
    if (sim.gatesOpen.has(gate.id)) continue;
    const d = Math.hypot(gate.x - me.x, gate.y - me.y);
    if (d > 8) continue;
    out.push({ x: gate.x, y: gate.y, name: labels.station('gate', gate.label).toUpperCase(), price: gate.cost, alpha: Math.min(1, (8 - d) / 2) });
  }
  return out;
}

/**
 * The overlay both views share: station labels, teammates' tags, edge markers, damage numbers, the
 * hit marker, the red vignette, the white flash and the crosshair. It keeps its own fixed pools and
 * reads the simulation; `draw` takes the frame's projection, so the 2D view draws it on its own
 * canvas and the 3D view on a 2D canvas laid over the scene.
 */
export class ScreenOverlay {
  private readonly labels: Labeller;
  private damageNumbers = true;
  private readonly numbers = new EffectRing<DamageNumber>(Array.from({ length: NUMBER_POOL }, () => ({ x: 0, y: 0, text: '', colour: '', size: 0, age: 0, life: 0 })));
  private clock = 0;
  private hurtAt = -1e9;
  private flash = 0;
  private flashMs = 0.5;
  private hitMark = 0;
  private hitColour = '#ffffff';
  private reloadFrom = 0;
  private reloadUntil = 0;
  private readonly targets: EdgeTarget[] = [];
  private readonly stationList: StationLabel[] = [];

  constructor(labels: Labeller) {
    this.labels = labels;
  }

  setSettings(s: { damageNumbers: boolean }): void {
    this.damageNumbers = s.damageNumbers;
  }

  /** Forgets every effect (a new match in the same view). */
  reset(): void {
    for (const d of this.numbers.items) d.life = 0;
    this.hurtAt = -1e9;
    this.flash = 0;
    this.hitMark = 0;
  }

  /** Damage numbers still on screen (for tests). */
  liveNumbers(): number {
    return this.numbers.items.reduce((n, d) => n + (d.life > 0 ? 1 : 0), 0);
  }

  event(e: SimEvent, sim: ArcadeSim): void {
    const viewer = sim.viewer;
    switch (e.k) {
      case 'hit': {
        // Only the viewer's own hits, and nuke damage, show numbers; teammates' hits show nothing here.
        const mine = e.p === viewer;
        if (mine && !e.splash) {
          this.hitMark = 0.22;
          this.hitColour = e.kill ? '#ff3b30' : e.head ? '#ffd84a' : e.crit ? '#ffb02e' : e.godly ? '#d6a6ff' : '#ffffff';
        }
        if (mine || e.nuke) this.addNumber(e);
        break;
      }
      case 'hurt':
        if (e.p === viewer) this.hurtAt = this.clock;
        break;
      case 'nuke':
        this.flash = 1;
        this.flashMs = 0.5;
        break;
      case 'shot':
        if (e.godly && e.p === viewer) {
          this.flash = Math.max(this.flash, 0.6);
          this.flashMs = 0.35;
        }
        break;
      default:
        break;
    }
  }

  private addNumber(e: SimEvent): void {
    if (!this.damageNumbers) return;
    const s = damageNumberStyle(e);
    const x = Number(e.x), y = Number(e.y);
    if (!s || !Number.isFinite(x) || !Number.isFinite(y)) return;
    const d = this.numbers.next();
    d.text = s.text;
    d.colour = s.colour;
    d.size = s.size;
    d.life = s.life;
    d.age = 0;
    d.x = x + (Math.random() - 0.5) * 0.6;
    d.y = y;
  }

  draw(g: CanvasRenderingContext2D, sim: ArcadeSim, f: OverlayFrame): void {
    const dt = Number.isFinite(f.dt) ? Math.max(0, f.dt) : 0;
    this.clock += dt;
    const me = sim.players[sim.viewer];
    if (!me) return;
    g.save();
    g.textAlign = 'center';
    g.textBaseline = 'alphabetic';
    this.drawStations(g, sim, f);
    this.drawTeam(g, sim, f);
    this.drawNumbers(g, f, dt);
    this.drawEdges(g, sim, f);
    this.drawEffects(g, sim, f, dt);
    this.drawCrosshair(g, sim, f, dt);
    g.restore();
  }

  private drawStations(g: CanvasRenderingContext2D, sim: ArcadeSim, f: OverlayFrame): void {
    for (const l of stationLabels(sim, this.labels, this.stationList)) {
      const s = f.project(l.x, l.y, 1.6);
      if (!s) continue;
      g.globalAlpha = l.alpha;
      g.font = '600 12px Archivo, sans-serif';
      g.fillStyle = '#efe9dc';
      g.fillText(l.name, s.x, s.y - (l.price > 0 ? 14 : 0));
      if (l.price > 0) {
        g.fillStyle = '#f2c14e';
        g.font = '700 12px Archivo, sans-serif';
        g.fillText(this.labels.price(l.price), s.x, s.y);
      }
    }
    g.globalAlpha = 1;
  }

  private drawTeam(g: CanvasRenderingContext2D, sim: ArcadeSim, f: OverlayFrame): void {
    if (sim.players.length < 2) return;
    const me = sim.players[sim.viewer];
    for (const p of sim.players) {
      if (p === me || p.state === 'dead' || p.gone) continue;
      const x = p.px + (p.x - p.px) * f.alpha, y = p.py + (p.y - p.py) * f.alpha;
      const s = f.project(x, y, 2);
      if (!s) continue;
      const colour = PLAYER_TAG_COLOURS[p.id % 4];
      g.font = '600 11px Archivo, sans-serif';
      g.fillStyle = colour;
      // Names come from other players: drawn as plain text, never parsed.
      g.fillText(String(p.name), s.x, s.y - 8);
      const share = Math.max(0, Math.min(1, p.hp / Math.max(1, maxHealth(p))));
      g.fillStyle = 'rgba(0,0,0,0.55)';
      g.fillRect(s.x - 20, s.y - 4, 40, 4);
      g.fillStyle = p.state === 'downed' ? '#ff3b30' : colour;
      g.fillRect(s.x - 20, s.y - 4, 40 * share, 4);
      if (p.state === 'downed') {
        const secs = p.bleedUntil > 0 ? Math.max(0, Math.ceil((p.bleedUntil - sim.t) / 1000)) : -1;
        g.fillStyle = '#ff3b30';
        g.font = '700 12px Archivo, sans-serif';
        g.fillText(this.labels.downed(secs), s.x, s.y + 12);
      }
    }
  }

  private drawNumbers(g: CanvasRenderingContext2D, f: OverlayFrame, dt: number): void {
    for (const d of this.numbers.items) {
      if (!aged(d, dt)) continue;
      const k = d.age / d.life;
      const s = f.project(d.x, d.y, NUMBER_RISE * (1 - (1 - k) * (1 - k)));
      if (!s) continue;
      g.globalAlpha = k > 0.7 ? (1 - k) / 0.3 : 1;
      g.fillStyle = d.colour;
      g.font = `700 ${d.size}px Anton, sans-serif`;
      g.fillText(d.text, s.x, s.y);
    }
    g.globalAlpha = 1;
  }

  private drawEdges(g: CanvasRenderingContext2D, sim: ArcadeSim, f: OverlayFrame): void {
    for (const t of edgeTargets(sim, this.targets)) {
      const s = f.project(t.x, t.y, 0);
      if (!s) continue;
      const e = edgePoint(s, f.width, f.height);
      if (!e) continue;
      g.save();
      g.translate(e.x, e.y);
      g.rotate(e.angle);
      g.fillStyle = t.colour;
      g.strokeStyle = 'rgba(0,0,0,0.6)';
      g.lineWidth = 1.5;
      g.beginPath();
      g.moveTo(10, 0);
      g.lineTo(-7, -8);
      g.lineTo(-3, 0);
      g.lineTo(-7, 8);
      g.closePath();
      g.stroke();
      g.fill();
      g.restore();
    }
  }

  private drawEffects(g: CanvasRenderingContext2D, sim: ArcadeSim, f: OverlayFrame, dt: number): void {
    const me = sim.players[sim.viewer];
    const w = f.width, h = f.height;
    const hurt = Math.max(0, 1 - (this.clock - this.hurtAt) / 0.45);
    const low = me.state === 'alive' && me.hp / Math.max(1, maxHealth(me)) < 0.35 ? 0.4 + 0.2 * Math.sin(this.clock * 5.5) : 0;
    const v = Math.max(hurt * 0.6, low, me.state === 'downed' ? 0.85 : 0);
    if (v > 0.01) {
      const grad = g.createRadialGradient(w / 2, h / 2, Math.min(w, h) * 0.3, w / 2, h / 2, Math.max(w, h) * 0.7);
      grad.addColorStop(0, 'rgba(120,0,0,0)');
      grad.addColorStop(1, `rgba(120,0,0,${v})`);
      g.fillStyle = grad;
      g.fillRect(0, 0, w, h);
    }
    if (this.flash > 0) {
      g.fillStyle = `rgba(255,250,240,${this.flash * 0.8})`;
      g.fillRect(0, 0, w, h);
      this.flash = Math.max(0, this.flash - dt / this.flashMs);
    }
  }

  private drawCrosshair(g: CanvasRenderingContext2D, sim: ArcadeSim, f: OverlayFrame, dt: number): void {
    const me = sim.players[sim.viewer];
    if (me.reloadUntil > sim.t && me.reloadUntil !== this.reloadUntil) {
      this.reloadUntil = me.reloadUntil;
      this.reloadFrom = sim.t;
    }
    if (me.state !== 'alive') {
      this.hitMark = Math.max(0, this.hitMark - dt);
      return;
    }
    const c = f.padAim ? f.project(me.aimX, me.aimY, 0) : { x: f.cursorX, y: f.cursorY };
    if (!c) return;
    // the spread cone's half-width at the aim distance, in pixels
    let cone = 0;
    const slot = me.slots[me.current];
    if (slot) {
      const w = weapon(slot.id);
      const dist = Math.hypot(me.aimX - me.x, me.aimY - me.y);
      const half = Math.tan((w.spread * (me.moving ? 1.6 : 1) * Math.PI) / 180) * dist;
      if (half > 0 && dist > 0) {
        const nx = -(me.aimY - me.y) / dist, ny = (me.aimX - me.x) / dist;
        const a = f.project(me.aimX, me.aimY, 0), b = f.project(me.aimX + nx * half, me.aimY + ny * half, 0);
        if (a && b) cone = Math.min(80, Math.hypot(b.x - a.x, b.y - a.y));
      }
    }
    const kick = Math.max(0, 1 - (sim.t - me.firedAt) / 120) * 4;
    const gap = 5 + cone + kick;
    const reloading = me.reloadUntil > sim.t;
    g.strokeStyle = reloading ? '#f2c14e' : '#efe9dc';
    g.lineWidth = 2;
    g.beginPath();
    for (const [dx, dy] of TICKS) {
      g.moveTo(c.x + dx * gap, c.y + dy * gap);
      g.lineTo(c.x + dx * (gap + 7), c.y + dy * (gap + 7));
    }
    g.stroke();
    if (reloading) {
      const total = Math.max(1, this.reloadUntil - this.reloadFrom);
      const share = Math.max(0, Math.min(1, 1 - (me.reloadUntil - sim.t) / total));
      g.beginPath();
      g.arc(c.x, c.y, gap + 11, -Math.PI / 2, -Math.PI / 2 + share * Math.PI * 2);
      g.stroke();
    }
    if (this.hitMark > 0) {
      g.strokeStyle = this.hitColour;
      g.beginPath();
      for (const [dx, dy] of DIAGONALS) {
        g.moveTo(c.x + dx * 4, c.y + dy * 4);
        g.lineTo(c.x + dx * 10, c.y + dy * 10);
      }
      g.stroke();
      this.hitMark = Math.max(0, this.hitMark - dt);
    }
  }
}

const TICKS: readonly [number, number][] = [[1, 0], [-1, 0], [0, 1], [0, -1]];
const DIAGONALS: readonly [number, number][] = [[1, 1], [-1, 1], [1, -1], [-1, -1]];
/** Player colours by index. */
export const PLAYER_TAG_COLOURS = ['#3fef7a', '#4fb3ff', '#ffb03a', '#ff5fa2'];
