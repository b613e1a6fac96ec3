// The arcade's lasting tables: modes, rank titles, prestige rewards, Bones upgrades, items and
// achievements. Ids and texts are stored in players' profiles and shown on screens: never rename them.

import type { ArcadeMode } from '../sim';

export type ArcadeModeId = ArcadeMode;

export interface ModeInfo {
  id: ArcadeModeId;
  label: string;
  description: string;
  /** Zombie health factor. */
  health: number;
  /** Zombie damage factor. */
  damage: number;
  /** Match XP factor. */
  xp: number;
}

export const MODES: readonly ModeInfo[] = [
  { id: 'classic', label: 'Classic', description: 'The standard Gravlox rules.', health: 1, damage: 1, xp: 1 },
  { id: 'hardcore', label: 'Hardcore', description: 'Tougher zombies that hit harder. 75% more XP.', health: 1.6, damage: 1.5, xp: 1.75 },
];

/** A mode's rules; anything but "hardcore" plays as classic. */
export function modeInfo(mode: string): ModeInfo {
  return MODES[mode === 'hardcore' ? 1 : 0]!;
}

export const MAX_LEVEL = 500;
export const MAX_PRESTIGE = 10;
/** Bones granted on reaching prestige 1..10. */
export const PRESTIGE_BONES: readonly number[] = [500, 750, 1000, 1250, 1500, 1750, 2000, 2500, 3000, 5000];

export interface RankInfo {
  from: number;
  title: string;
  colour: string;
}

/** Rank titles from the lowest to the highest. */
export const RANKS: readonly RankInfo[] = [
  { from: 1, title: 'Recruit', colour: '#8f8f8f' },
  { from: 5, title: 'Survivor', colour: '#b9b9b9' },
  { from: 10, title: 'Scavenger', colour: '#d0c48a' },
  { from: 15, title: 'Hunter', colour: '#9bd36a' },
  { from: 20, title: 'Slayer', colour: '#52d273' },
  { from: 30, title: 'Veteran', colour: '#4cc9f0' },
  { from: 40, title: 'Warden', colour: '#7aa2ff' },
  { from: 50, title: 'Exterminator', colour: '#c77dff' },
  { from: 65, title: 'Warlord', colour: '#ff8a3d' },
  { from: 80, title: 'Apex', colour: '#ff5d5d' },
  { from: 100, title: 'Legend', colour: '#ffd84a' },
  { from: 125, title: 'Revenant', colour: '#f4e285' },
  { from: 150, title: 'Mythic', colour: '#ff9f1c' },
  { from: 200, title: 'Immortal', colour: '#ff3b30' },
  { from: 250, title: 'Ascendant', colour: '#b18cff' },
  { from: 300, title: 'Eternal', colour: '#5cf2ff' },
  { from: 400, title: 'Paragon', colour: '#ff4fd8' },
  { from: 500, title: 'Undying', colour: '#ffffff' },
];

export interface UpgradeTier {
  cost: number;
  value: number;
}

export interface UpgradeInfo {
  id: string;
  label: string;
  icon: string;
  description: string;
  tiers: readonly UpgradeTier[];
  /** Shown in the Bones store; an upgrade that is not can be held but not bought. */
  offered: boolean;
}

const tiers = (...pairs: Array<[number, number]>): UpgradeTier[] => pairs.map(([cost, value]) => ({ cost, value }));

export const UPGRADES: readonly UpgradeInfo[] = [
  { id: 'pockets', label: 'Deep Pockets', icon: 'fa-sack-dollar', description: 'Start every match with more points.',
    tiers: tiers([50, 250], [120, 500], [250, 1000], [450, 1500], [700, 2500]), offered: true },
  { id: 'toughness', label: 'Thick Skin', icon: 'fa-heart', description: 'More health in every match.',
    tiers: tiers([100, 15], [250, 30], [500, 50]), offered: true },
  { id: 'medic', label: 'Field Medic', icon: 'fa-kit-medical',
    description: 'Revive teammates faster. In the arcade you play alone, so it does nothing here.',
    tiers: tiers([150, 0.2], [400, 0.4]), offered: false },
  { id: 'bargain', label: 'Bargain Hunter', icon: 'fa-tags', description: 'Wall guns, the Mystery Crate and perks cost less.',
    tiers: tiers([150, 0.05], [350, 0.1], [700, 0.15]), offered: true },
  { id: 'hoarder', label: 'Point Hoarder', icon: 'fa-coins', description: 'Earn more points from everything.',
    tiers: tiers([200, 0.05], [450, 0.1], [900, 0.2]), offered: true },
  { id: 'gunnut', label: 'Gun Nut', icon: 'fa-gun', description: 'Overclocking finishes faster: 25% at tier 1, 50% at tier 2.',
    tiers: tiers([500, 0.25], [1500, 0.5]), offered: true },
  { id: 'gulp', label: 'Extra Gulp', icon: 'fa-bottle-water', description: 'Hold one more perk.',
    tiers: tiers([1200, 1]), offered: true },
  { id: 'sidearm', label: 'Better Sidearm', icon: 'fa-hand-holding', description: 'Start with a better pistol.',
    tiers: tiers([100, 1], [300, 2], [700, 3]), offered: true },
  { id: 'scavenger', label: 'Scavenger', icon: 'fa-magnifying-glass',
    description: 'Earn 100 points (200 at tier 2) for every power-up or supply drop you pick up.',
    tiers: tiers([300, 100], [800, 200]), offered: true },
];

export type ItemId = 'headstart' | 'phoenix' | 'lucky' | 'doublexp';

export interface ItemInfo {
  id: ItemId;
  label: string;
  icon: string;
  cost: number;
  max: number;
  description: string;
}

export const ITEMS: readonly ItemInfo[] = [
  { id: 'headstart', label: 'Head Start', icon: 'fa-forward', cost: 60, max: 10, description: 'Start the match with 2,000 extra points.' },
  { id: 'phoenix', label: 'Phoenix Feather', icon: 'fa-feather', cost: 120, max: 5, description: 'Get back up once by yourself.' },
  { id: 'lucky', label: 'Crate Fund', icon: 'fa-coins', cost: 40, max: 10,
    description: 'Start the match with 950 extra points, the price of one Mystery Crate roll.' },
  { id: 'doublexp', label: 'Double XP', icon: 'fa-angles-up', cost: 80, max: 10, description: 'Double XP for the whole match.' },
];

export type AchievementId =
  | 'round30' | 'round50' | 'round75' | 'round100' | 'loneWolf' | 'untouchable' | 'purist' | 'godslayer'
  | 'tierTen' | 'deadeye' | 'headhunter' | 'exterminator' | 'bossMelee' | 'kennel' | 'legend';

export interface AchievementInfo {
  id: AchievementId;
  icon: string;
  label: string;
  /** May hold "{n}", filled with `n`. */
  description: string;
  n?: number;
}

export const ACHIEVEMENTS: readonly AchievementInfo[] = [
  { id: 'round30', icon: 'fa-moon', label: 'Dead of Night', description: 'Reach round {n}.', n: 30 },
  { id: 'round50', icon: 'fa-droplet', label: 'Half Century', description: 'Reach round {n}.', n: 50 },
  { id: 'round75', icon: 'fa-fire-flame-simple', label: 'Endless Night', description: 'Reach round {n}.', n: 75 },
  { id: 'round100', icon: 'fa-crown', label: 'Centurion', description: 'Reach round {n}.', n: 100 },
  { id: 'loneWolf', icon: 'fa-user', label: 'Lone Wolf', description: 'Reach round 30 on your own.' },
  { id: 'untouchable', icon: 'fa-shield-halved', label: 'Untouchable', description: 'Reach round 25 without going down once.' },
  { id: 'purist', icon: 'fa-gun', label: 'Purist', description: 'Reach round 20 without buying or unboxing another gun.' },
  { id: 'godslayer', icon: 'fa-bolt', label: 'Touched by God', description: 'Pull the Godslayer from the Overclock Bench.' },
  { id: 'tierTen', icon: 'fa-gears', label: 'Redline', description: 'Overclock one gun all the way to tier X.' },
  { id: 'deadeye', icon: 'fa-crosshairs', label: 'Deadeye',
    description: 'Finish a game past round 15 with 80% accuracy or better, from at least 400 shots.' },
  { id: 'headhunter', icon: 'fa-skull', label: 'Headhunter', description: 'Get 750 headshot kills in a single game.' },
  { id: 'exterminator', icon: 'fa-biohazard', label: 'Exterminator', description: 'Kill 2,500 zombies in a single game.' },
  { id: 'bossMelee', icon: 'fa-hand-fist', label: 'Up Close and Personal', description: 'Finish off a boss with a melee hit.' },
  { id: 'kennel', icon: 'fa-dog', label: 'Kennel Club', description: 'Survive a Hellhound round from round 35 on without going down.' },
  { id: 'legend', icon: 'fa-chess-king', label: 'Legend of the Horde', description: 'Reach arcade level 100.' },
];

export const OUTCOMES = ['died', 'extracted', 'exfil_failed', 'quit'] as const;
export type OutcomeId = (typeof OUTCOMES)[number];

/** The label of a match's outcome on the result screens. */
export function outcomeLabel(outcome: string): string {
  if (outcome === 'extracted') return 'Extracted';
  if (outcome === 'exfil_failed') return 'Exfil failed';
  if (outcome === 'quit') return 'You left';
  return 'Overrun';
}

export function findUpgrade(id: string): UpgradeInfo | undefined {
  return UPGRADES.find((u) => u.id === id);
}

export function findItem(id: string): ItemInfo | undefined {
  return ITEMS.find((i) => i.id === id);
}

export function isAchievementId(id: unknown): id is AchievementId {
  return typeof id === 'string' && ACHIEVEMENTS.some((a) => a.id === id);
}
