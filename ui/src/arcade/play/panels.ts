// What the in-match shop and the Mystery Crate reel show, worked out from the simulation so the
// panels themselves stay thin.
import type { ArcadeSim } from '../sim/sim';
import type { Player } from '../sim/player';
import { CRATE, CRATE_WEAPONS, LOADOUTS, SHOP_ITEMS, type Loadout, type ShopCategory, type ShopItem } from '../sim/economy';
import { weapon, type Rarity } from '../sim/weapons';
import type { BeltItem } from '../sim/types';

export type ShopTab = 'loadout' | ShopCategory;

/** The shop's tabs: "Loadout" only while one can be picked or one was picked. */
export function shopTabs(sim: ArcadeSim, p: Player = sim.player): ShopTab[] {
  const tabs: ShopTab[] = [];
  if (sim.loadoutOpen(p) || p.loadout) tabs.push('loadout');
  tabs.push('survival', 'combat', 'economy');
  return tabs;
}

/** The tab the shop opens on. */
export function openingShopTab(sim: ArcadeSim, p: Player = sim.player): ShopTab {
  return sim.loadoutOpen(p) ? 'loadout' : 'combat';
}

export type LoadoutNote = 'pick' | 'locked' | 'closed';

/** The line above the loadouts. */
export function loadoutNote(sim: ArcadeSim, p: Player = sim.player): LoadoutNote {
  if (p.loadout) return 'locked';
  return sim.loadoutOpen(p) ? 'pick' : 'closed';
}

export const LOADOUT_NOTES: Record<LoadoutNote, string> = {
  pick: 'Pick one loadout before round 2. It is free.',
  locked: 'Your loadout is locked in for this match.',
  closed: 'Loadouts close at round 2.',
};

export interface LoadoutRow { loadout: Loadout; mine: boolean; enabled: boolean }

export function loadoutRows(sim: ArcadeSim, p: Player = sim.player): LoadoutRow[] {
  const open = sim.loadoutOpen(p);
  return LOADOUTS.map((loadout) => ({ loadout, mine: p.loadout === loadout.id, enabled: open }));
}

export interface ShopRow {
  item: ShopItem;
  /** null when the item cannot be bought any more (armour at its top tier). */
  price: number | null;
  /** Belt count, or -1 for items that are not carried on the belt. */
  inBelt: number;
  held: boolean;
  /** Affordable and allowed: the buy button is highlighted. */
  ready: boolean;
}

export function shopRows(sim: ArcadeSim, tab: ShopCategory, p: Player = sim.player): ShopRow[] {
  return SHOP_ITEMS.filter((i) => i.category === tab).map((item) => {
    const price = sim.shopPrice(item.id, p);
    const inBelt = item.belt > 0 ? p.belt[item.id as BeltItem] ?? 0 : -1;
    const held = item.held && sim.shopHeld(item.id, p);
    const full = item.belt > 0 && inBelt >= item.belt;
    const ready = price !== null && !held && !full && p.points >= price && p.state === 'alive' && sim.phase !== 'over';
    return { item, price, inBelt, held, ready };
  });
}

/** The reel's step after `elapsed` ms of rolling: it slows towards the end and stops at 34. */
export function reelStep(elapsed: number): number {
  const share = Math.min(1, Math.max(0, Number.isFinite(elapsed) ? elapsed : 0) / CRATE.rollMs);
  return Math.floor(Math.pow(share, 0.55) * 34);
}

/** The gun the reel shows at a step. */
export function reelWeapon(step: number): string {
  return CRATE_WEAPONS[(step * 7) % CRATE_WEAPONS.length]!;
}

export interface ReelView {
  rolling: boolean;
  /** The gun shown (empty for the teddy once done). */
  weapon: string;
  teddy: boolean;
  rarity: Rarity | null;
  step: number;
  /** The rolled gun waits in the crate for its owner. */
  waiting: boolean;
}

/** The reel for the crate's current state; null when the crate was never rolled this match. */
export function reelView(sim: ArcadeSim): ReelView | null {
  const c = sim.crate;
  if (c.startedAt <= 0 && c.state === 'idle' && !c.weapon && !c.teddy) return null;
  if (c.state === 'rolling') {
    const step = reelStep(sim.t - c.startedAt);
    const w = reelWeapon(step);
    return { rolling: true, weapon: w, teddy: false, rarity: weapon(w).rarity, step, waiting: false };
  }
  if (c.teddy) return { rolling: false, weapon: '', teddy: true, rarity: null, step: 34, waiting: false };
  const w = c.weapon;
  return { rolling: false, weapon: w, teddy: false, rarity: w ? weapon(w).rarity : null, step: 34, waiting: c.state === 'ready' };
}

export const RARITY_COLOURS: Record<Rarity, string> = {
  common: '#d9d4c5', rare: '#7aa2ff', epic: '#b18cff', legendary: '#f2c14e',
};

/** Names of the gun classes, as the reel shows them under the rolled gun. */
export const CLASS_LABELS: Record<string, string> = {
  pistol: 'Pistol', shotgun: 'Shotgun', smg: 'SMG', rifle: 'Rifle', lmg: 'LMG', marksman: 'Marksman rifle',
  sniper: 'Sniper rifle', wonder: 'Wonder weapon', melee: 'Melee',
};
