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

/** The rule sections of the how-to-play tab. */
export const HOW_TO_SECTIONS: readonly { title: string; text: string }[] = [
  { title: 'Rounds', text: 'Each round sends more zombies. They get tougher, faster and hit harder, without end. Every 5th round is a Hellhound round, and every 10th brings the Abomination.' },
  { title: 'Points', text: 'Hits earn 10 points. Kills earn 50, headshot kills 100 and melee kills 130. Brutes pay three times as much. In the arcade a headshot is a clean hit through the middle of a zombie.' },
  { title: 'Spending', text: 'Spend points on guns chalked on the walls, perk machines, the Armoury and the barriers that open the field and the wreck. Buying a gun you already carry refills its ammo.' },
  { title: 'Mystery Crate', text: 'The Mystery Crate gives a random gun for 950. If the teddy turns up, it moves to its other spot and you get your points back.' },
  { title: 'Overclock Bench', text: 'The Overclock Bench upgrades the gun in your hands through ten tiers. Each tier hits much harder and carries more ammo. Very rarely it unpacks the Godslayer.' },
  { title: 'Going down', text: 'Playing alone, going down ends the match unless you can get back up: Second Wind (up to three times), a Phoenix Feather from the store, the Last Breath card or a Self-Revive Kit. Getting back up blasts away the zombies around you.' },
  { title: 'Power-ups and drops', text: 'Zombies drop Max Ammo, Insta-Kill, Double Points, Nuke and Fire Sale, plus ammo, medkits and cash. Ammo drops come far more often when you are running low.' },
  { title: 'It gets worse', text: 'Bloaters from round 12 burst into toxic gas. Screamers send nearby zombies into a sprint frenzy. Armoured zombies from round 16 shrug off headshots until their armour breaks. Stalkers from round 22 are almost invisible. From round 10, rounds can carry modifiers. Bosses summon help at half health and enrage at a quarter.' },
  { title: 'Buff cards and exfil', text: 'After every 5th round you pick one of three buff cards. After every 10th you can call an exfil: survive a horde and stand in the landing zone to bank the match with a bonus, or lose its XP and Bones if it fails.' },
  { title: 'XP, ranks and Bones', text: 'Every match earns XP towards your arcade level and rank, up to level 500 and ten prestiges. Bones buy upgrades and items in the arcade store.' },
  { title: 'Arcade and the real thing', text: 'The arcade is a single-player, top-down take on Gravlox for when you are away from the city. Rounds, prices, perks, the bench, bosses, specials and the store follow the in-game numbers. Your arcade level, Bones and bests stay on this PC and never touch your in-game Gravlox profile, rank or leaderboards. For co-op, ranked and the real Crash Site, play Gravlox in game.' },
];

/** What the extraction offer promises the viewer. */
export interface ExfilOfferView {
  round: number;
  /** Zombies of the extraction wave. */
  count: number;
  /** The extraction timer, ms. */
  timeMs: number;
  /** About the XP the match pays when extracted now, the bonus share in whole percent, and the Bones bonus. */
  xp: number;
  bonusPct: number;
  bones: number;
  /** Share of the 20 s offer left. */
  left: number;
}

export const EXFIL_OFFER_MS = 20000;

/** The offer's figures for the viewer while an extraction offer is open, else null. */
export function exfilOfferView(sim: ArcadeSim): ExfilOfferView | null {
  const ex = sim.exfil;
  if (!ex || ex.stage !== 'offer') return null;
  const me = sim.players[sim.viewer];
  const r = ex.round;
  const bonus = Math.min(0.6, 0.15 + (0.1 * r) / 10);
  return {
    round: r,
    count: ex.horde,
    timeMs: Math.min(180000, 90000 + 3000 * r),
    xp: Math.round(me.xp * me.xpMult * (1 + bonus)),
    bonusPct: Math.round(bonus * 100),
    bones: Math.round((25 * r) / 10),
    left: Math.max(0, Math.min(1, (ex.until - sim.t) / EXFIL_OFFER_MS)),
  };
}
