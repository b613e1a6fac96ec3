// What the match screen keeps besides the game: banners and toasts with their limits, the chain
// badge, and the window's current match (kept here, outside any page component, so that a match
// survives leaving the arcade page and coming back).
import { shallowRef } from 'vue';
import type { ArcadeSim } from '../sim/sim';
import type { SimEvent } from '../sim/types';
import type { CoopNet } from '../lockstep';
import { applyMatchResult, type MatchResult } from '../profile/progression';
import type { ArcadeProfile } from '../profile/profile';
import { GATE_LABELS, refusalText, weaponName, type Translate } from '../sim/texts';
import { perk, POWERUPS } from '../sim/economy';
import { card } from '../sim/cards';
import { ACHIEVEMENTS } from '../profile/tables';
import { SPECIALS } from '../sim/zombies';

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
    return b !== this.banners.length || t !== this.toasts.length;
  }
}

const MODE_LABEL: Record<string, string> = { classic: 'Classic', hardcore: 'Hardcore' };
const MUTATOR_LABEL: Record<string, string> = {
  frenzy: 'Frenzy', ironclad: 'Ironclad', bloodlust: 'Bloodlust', swarm: 'Swarm', fog: 'Fog', noregen: 'No regen',
  thickskull: 'Thick skulls', toxic: 'Toxic',
};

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
      const list = Array.isArray(e.list) ? e.list.map((m) => tr(MUTATOR_LABEL[String(m)] ?? String(m))).join(', ') : '';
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
    case 'chain': case 'streak': return 'chain';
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
