// The in-match economy's tables: perks, overclock tiers, armour, the Mystery Crate, the shop, loadouts,
// power-ups and supply drops.
import { BELT_ITEMS } from '../sim';
import type { BeltItem } from './types';

export interface Perk { id: string; label: string; price: number; colour: [number, number, number]; icon: string }

export const PERKS: readonly Perk[] = [
  { id: 'bulwark', label: 'Bulwark Cola', price: 2500, colour: [214, 48, 49], icon: 'fa-shield-heart' },
  { id: 'secondwind', label: 'Second Wind', price: 500, colour: [80, 170, 255], icon: 'fa-heart-pulse' },
  { id: 'junkrush', label: 'Junk Rush', price: 2000, colour: [134, 220, 64], icon: 'fa-person-running' },
  { id: 'overkill', label: 'Overkill Brew', price: 2000, colour: [240, 146, 42], icon: 'fa-burst' },
  { id: 'packmule', label: 'Pack Mule', price: 4000, colour: [64, 196, 160], icon: 'fa-boxes-stacked' },
];
export const perk = (id: string): Perk | undefined => PERKS.find((p) => p.id === id);
export const SECOND_WIND_LIMIT = 3;

export interface OverclockTier { cost: number; damage: number; ammo: number; tint: number }

/** Tiers I to X; index 0 is the plain gun. */
export const OVERCLOCK: readonly OverclockTier[] = [
  { cost: 0, damage: 1, ammo: 1, tint: 0 },
  { cost: 5000, damage: 2, ammo: 1.25, tint: 4 },
  { cost: 10000, damage: 2.75, ammo: 1.5, tint: 1 },
  { cost: 18000, damage: 3.5, ammo: 1.75, tint: 6 },
  { cost: 28000, damage: 4, ammo: 2, tint: 3 },
  { cost: 40000, damage: 5.5, ammo: 2.25, tint: 5 },
  { cost: 55000, damage: 7.5, ammo: 2.5, tint: 2 },
  { cost: 90000, damage: 10, ammo: 2.75, tint: 2 },
  { cost: 140000, damage: 14, ammo: 3, tint: 7 },
  { cost: 200000, damage: 20, ammo: 3.25, tint: 7 },
  { cost: 300000, damage: 28, ammo: 3.5, tint: 7 },
];
export const MAX_TIER = 10;
export const TINTS = ['#d9d4c5', '#4fd36a', '#f2c14e', '#ff8fd1', '#7aa2ff', '#ff9a3c', '#b18cff', '#ff4d3d'];
const ROMAN = ['', 'I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII', 'IX', 'X'];

/** The tier's Roman numeral; tier 0 (and anything outside 1..10) shows none. */
export function tierNumeral(tier: number): string {
  return ROMAN[Number.isInteger(tier) && tier >= 0 && tier <= MAX_TIER ? tier : 0];
}

export function overclockTier(tier: number): OverclockTier {
  return OVERCLOCK[Number.isInteger(tier) && tier >= 0 && tier <= MAX_TIER ? tier : 0];
}

/** Armour tiers 1 to 6: [cost, reduction of zombie damage]; index 0 is no armour. */
export const ARMOUR: readonly (readonly [number, number])[] = [
  [0, 0], [2500, 0.08], [5000, 0.16], [10000, 0.24], [20000, 0.32], [40000, 0.4], [75000, 0.48],
];
export const MAX_ARMOUR = 6;

export const CRATE = {
  price: 950,
  fireSalePrice: 10,
  rollMs: 4500,
  waitMs: 12000,
  safeRolls: 4,
  teddyChance: 0.16,
  moveMs: 6000,
} as const;

export const CRATE_WEAPONS = [
  'vintagepistol', 'combatpistol', 'heavypistol', 'sawnoff', 'pump', 'pumpmk2', 'microsmg', 'smg', 'combatpdw',
  'carbine', 'assaultrifle', 'specialcarbine', 'marksman', 'sniper', 'gusenberg', 'revolver', 'combatmg',
  'heavysniper', 'assaultshotgun', 'raycarbine',
] as const;

export type ShopCategory = 'survival' | 'combat' | 'economy';

export interface ShopItem {
  id: string;
  label: string;
  category: ShopCategory;
  icon: string;
  /** Base price; the plate's follows the next armour tier. */
  price: number;
  cooldown: number;
  held: boolean;
  belt: number;
  key: string;
  description: string;
}

export const SHOP_ITEMS: readonly ShopItem[] = [
  { id: 'medpack', label: 'Med Pack', category: 'survival', icon: 'fa-kit-medical', price: 1200, cooldown: 15000, held: false, belt: 2, key: 'Z', description: 'Patch yourself up to full health on the spot.' },
  { id: 'plate', label: 'Armour Plate', category: 'survival', icon: 'fa-shield', price: 0, cooldown: 0, held: false, belt: 0, key: '', description: 'Slot in the next armour tier without walking to the Armoury. Costs a little more.' },
  { id: 'selfrevive', label: 'Self-Revive Kit', category: 'survival', icon: 'fa-heart-pulse', price: 3500, cooldown: 0, held: true, belt: 0, key: '', description: 'The next time you go down, you get back up on your own.' },
  { id: 'adrenaline', label: 'Adrenaline', category: 'combat', icon: 'fa-syringe', price: 2500, cooldown: 30000, held: false, belt: 2, key: 'G', description: '20 seconds of +25% damage and +10% sprint.' },
  { id: 'shock', label: 'Shock Charge', category: 'combat', icon: 'fa-bolt', price: 1800, cooldown: 10000, held: false, belt: 2, key: 'X', description: 'Drop a charge at your feet. After 1.5 seconds it zaps every zombie within 6 m for half its health. Bosses take 5%.' },
  { id: 'decoy', label: 'Decoy', category: 'combat', icon: 'fa-bullhorn', price: 2200, cooldown: 20000, held: false, belt: 2, key: 'C', description: 'Throw a squeaky decoy ahead of you. Every zombie within 30 m chases it for 8 seconds, then it bursts for 40% of their health.' },
  { id: 'ammopack', label: 'Ammo Pack', category: 'combat', icon: 'fa-box', price: 2000, cooldown: 10000, held: false, belt: 2, key: 'H', description: 'Every gun you carry gets half its ammo back.' },
  { id: 'luckycoin', label: 'Lucky Coin', category: 'economy', icon: 'fa-coins', price: 1000, cooldown: 0, held: true, belt: 0, key: '', description: 'Your next Mystery Crate roll is free and can never be the teddy.' },
  { id: 'contract', label: 'Bounty Contract', category: 'economy', icon: 'fa-file-signature', price: 2000, cooldown: 0, held: true, belt: 0, key: '', description: 'Earn 50% more points all through the next round.' },
];
export const shopItem = (id: unknown): ShopItem | undefined =>
  typeof id === 'string' ? SHOP_ITEMS.find((s) => s.id === id) : undefined;

export const SHOP_CATEGORIES: Record<'loadout' | ShopCategory, string> = {
  loadout: 'Loadout', survival: 'Survival', combat: 'Combat', economy: 'Economy',
};

/** The belt's order for inputs, the HUD and keys: the one list the co-op input packing uses too. */
export const BELT_ORDER: readonly BeltItem[] = BELT_ITEMS;

export interface Loadout { id: string; label: string; icon: string; description: string }

export const LOADOUTS: readonly Loadout[] = [
  { id: 'gunslinger', label: 'Gunslinger', icon: 'fa-gun', description: 'Start with a Heavy Pistol next to your sidearm.' },
  { id: 'bruiser', label: 'Bruiser', icon: 'fa-hand-fist', description: 'Start with a Machete and tier I armour.' },
  { id: 'banker', label: 'Banker', icon: 'fa-sack-dollar', description: 'Start with 750 extra points.' },
  { id: 'medic', label: 'Medic', icon: 'fa-briefcase-medical', description: 'Your first Med Pack is free.' },
  { id: 'sharpshooter', label: 'Sharpshooter', icon: 'fa-crosshairs', description: 'Start with Critical Strike level 1.' },
  { id: 'survivor', label: 'Survivor', icon: 'fa-heart-pulse', description: 'Start with a self-revive ready to go.' },
];

export type PowerupId = 'maxammo' | 'instakill' | 'doublepoints' | 'nuke' | 'firesale';

export interface Powerup { id: PowerupId; label: string; weight: number; timed: boolean; icon: string }

export const POWERUPS: readonly Powerup[] = [
  { id: 'maxammo', label: 'Max Ammo', weight: 25, timed: false, icon: 'fa-box-open' },
  { id: 'instakill', label: 'Insta-Kill', weight: 20, timed: true, icon: 'fa-skull' },
  { id: 'doublepoints', label: 'Double Points', weight: 25, timed: true, icon: 'fa-coins' },
  { id: 'nuke', label: 'Nuke', weight: 15, timed: false, icon: 'fa-radiation' },
  { id: 'firesale', label: 'Fire Sale', weight: 15, timed: true, icon: 'fa-tags' },
];
export const TIMED_POWERUPS = POWERUPS.filter((p) => p.timed).map((p) => p.id);
export const POWERUP_MS = 30000;
export const POWERUP_LIES_MS = 25000;
export const POWERUPS_PER_ROUND = 4;

export type SupplyId = 'ammo' | 'medkit' | 'cash';

export const SUPPLIES: readonly { id: SupplyId; weight: number; icon: string }[] = [
  { id: 'ammo', weight: 60, icon: 'fa-box' },
  { id: 'medkit', weight: 20, icon: 'fa-kit-medical' },
  { id: 'cash', weight: 20, icon: 'fa-sack-dollar' },
];
export const SUPPLY_LIES_MS = 20000;
export const SUPPLIES_PER_ROUND = 24;
export const MAX_PICKUPS = 40;

export interface Pickup { id: number; kind: PowerupId | SupplyId; x: number; y: number; until: number; at: number }

export interface Device { id: number; kind: 'shock' | 'decoy'; x: number; y: number; at: number; until: number }

export interface CrateState {
  index: number;
  state: 'idle' | 'rolling' | 'ready' | 'moving';
  weapon: string;
  until: number;
  rolls: number;
  teddy: boolean;
  paid: number;
  startedAt: number;
  owner: number;
}

export type PromptKind = 'wall' | 'ammoWall' | 'perk' | 'crate' | 'crateTake' | 'bench' | 'armory' | 'ammo' | 'gate';
export type PromptBlock = 'none' | 'poor' | 'owned' | 'full' | 'soldOut' | 'busy' | 'hold' | 'max';

export interface Prompt {
  kind: PromptKind;
  /** Station index within its kind, or the gate's id. */
  index: number;
  /** Weapon, perk or gate label id. */
  subject: string;
  tier: number;
  price: number;
  blocked: PromptBlock;
}
