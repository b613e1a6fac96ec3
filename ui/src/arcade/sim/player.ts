// The player record and how a fresh one is made.
import { weapon, SIDEARMS } from './weapons';
import type { BeltItem, Mode } from './types';
import { prestigeXpFactor, upgradeValue } from '../profile/progression';
import { modeInfo, type AchievementId } from '../profile/tables';

export type PlayerState = 'alive' | 'downed' | 'dead';

export interface Slot {
  id: string;
  tier: number;
  clip: number;
  reserve: number;
  acquired: number;
}

export interface PlayerStats {
  kills: number; headshots: number; melee: number; shots: number; hits: number; damage: number;
  downs: number; bosses: number; specials: number; hounds: number; perks: number; gates: number;
  crateRolls: number; spent: number; weaponKills: Map<string, number>;
}

export interface Player {
  id: number; name: string;
  x: number; y: number; px: number; py: number; vx: number; vy: number; r: number;
  aim: number; aimX: number; aimY: number;
  hp: number; state: PlayerState; stateAt: number; selfReviving: boolean;
  graceUntil: number; lastHurtAt: number; anyHitAt: number;
  stamina: number; exhausted: boolean; sprinting: boolean; moving: boolean;
  points: number; earned: number;
  slots: Slot[]; current: number; melee: string;
  nextFireAt: number; reloadUntil: number; swapUntil: number; meleeAt: number; meleeUntil: number;
  /** When the running overclock finishes (0 for none) and the weapon it was started on. */
  overclockAt: number; overclockWeapon: string;
  perks: string[]; perkSlots: number; armor: number;
  cards: Map<string, number>;
  belt: Record<BeltItem, number>;
  /** When each belt item can be used again. */
  cooldowns: Record<BeltItem, number>;
  selfReviveKit: boolean;
  phoenix: number; lucky: boolean; contractRound: number; adrenalineUntil: number;
  loadout: string; freeMedpack: boolean; selfRevivesUsed: number;
  pointsMult: number; hpBonus: number; discount: number; gunNut: number; scavenger: number; xpMult: number;
  boughtGun: boolean;
  xp: number; tokensBonus: number; downsAtRound: number; toxicAt: number;
  stats: PlayerStats; gait: number; firedAt: number;
  chain: number; chainAt: number; chainAnnounced: number; streak: number; emptyAt: number; lowAmmoWarned: boolean;
  interactHeld: boolean; reviveTarget: number; reviveMs: number; bleedUntil: number;
  ready: boolean; exfilVote: boolean; unlocks: AchievementId[]; gone: boolean;
}

export interface PlayerMaking {
  name: string;
  upgrades: Record<string, number>;
  items: Record<string, boolean>;
  prestige: number;
  mode: Mode;
}

export const PLAYER_RADIUS = 0.36;

export function maxHealth(p: Player): number {
  return (p.perks.includes('bulwark') ? 250 : 100) + p.hpBonus + 40 * (p.cards.get('thickskin') ?? 0);
}

export function freshSlot(id: string, t: number): Slot {
  const w = weapon(id);
  const clip = Math.min(w.clip, w.ammo);
  return { id: w.id, tier: 0, clip, reserve: w.ammo - clip, acquired: t };
}

export function makePlayer(i: number, spawn: { x: number; y: number }, m: PlayerMaking): Player {
  const u = m.upgrades, it = m.items;
  const x = spawn.x + Math.floor(i / 4) * 1.2, y = spawn.y + Math.floor(i / 4) * 0.6;
  const sidearm = SIDEARMS[Math.min(3, Math.max(0, Math.floor(upgradeValue(u, 'sidearm'))))];
  const p: Player = {
    id: i, name: m.name,
    x, y, px: x, py: y, vx: 0, vy: 0, r: PLAYER_RADIUS,
    aim: Math.PI, aimX: x - 5, aimY: y,
    hp: 0, state: 'alive', stateAt: 0, selfReviving: false,
    graceUntil: 0, lastHurtAt: -1e9, anyHitAt: -1e9,
    stamina: 1, exhausted: false, sprinting: false, moving: false,
    points: 500 + upgradeValue(u, 'pockets') + (it.headstart === true ? 2000 : 0) + (it.lucky === true ? 950 : 0), earned: 0,
    slots: [freshSlot(sidearm, 0)], current: 0, melee: 'knife',
    nextFireAt: 0, reloadUntil: 0, swapUntil: 0, meleeAt: 0, meleeUntil: 0, overclockAt: 0, overclockWeapon: '',
    perks: [], perkSlots: 4 + upgradeValue(u, 'gulp'), armor: 0,
    cards: new Map(),
    belt: { medpack: 0, adrenaline: 0, shock: 0, decoy: 0, ammopack: 0 },
    cooldowns: { medpack: 0, adrenaline: 0, shock: 0, decoy: 0, ammopack: 0 },
    selfReviveKit: false,
    // The Crate Fund item pays its 950 points up front; the Lucky Coin only comes from the shop.
    phoenix: it.phoenix === true ? 1 : 0, lucky: false, contractRound: 0, adrenalineUntil: 0,
    loadout: '', freeMedpack: false, selfRevivesUsed: 0,
    pointsMult: 1 + upgradeValue(u, 'hoarder'), hpBonus: upgradeValue(u, 'toughness'),
    discount: upgradeValue(u, 'bargain'), gunNut: upgradeValue(u, 'gunnut'), scavenger: upgradeValue(u, 'scavenger'),
    xpMult: (it.doublexp === true ? 2 : 1) * prestigeXpFactor(m.prestige) * modeInfo(m.mode).xp,
    boughtGun: false,
    xp: 0, tokensBonus: 0, downsAtRound: 0, toxicAt: 0,
    stats: {
      kills: 0, headshots: 0, melee: 0, shots: 0, hits: 0, damage: 0, downs: 0, bosses: 0, specials: 0,
      hounds: 0, perks: 0, gates: 0, crateRolls: 0, spent: 0, weaponKills: new Map(),
    },
    gait: 0, firedAt: -1e9, chain: 0, chainAt: -1e9, chainAnnounced: 0, streak: 0, emptyAt: -1e9, lowAmmoWarned: false,
    interactHeld: false, reviveTarget: -1, reviveMs: 0, bleedUntil: 0,
    ready: false, exfilVote: false, unlocks: [], gone: false,
  };
  p.hp = maxHealth(p);
  return p;
}
