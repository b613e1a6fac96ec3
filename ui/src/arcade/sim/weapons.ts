// The weapon table. Unknown ids read as the Pistol.

export type WeaponClass = 'pistol' | 'shotgun' | 'smg' | 'rifle' | 'lmg' | 'marksman' | 'sniper' | 'wonder' | 'melee';
export type Rarity = 'common' | 'rare' | 'epic' | 'legendary';

export interface Weapon {
  id: string;
  label: string;
  price: number;
  ammo: number;
  crateWeight: number;
  damage: number;
  rpm: number;
  clip: number;
  reload: number;
  spread: number;
  range: number;
  pellets: number;
  reach: number;
  rarity: Rarity;
  cls: WeaponClass;
  godly: boolean;
}

type Row = [string, string, number, number, number, number, number, number, number, number, number, number, Rarity, WeaponClass];

const ROWS: Row[] = [
  ['pistol', 'Pistol', 0, 84, 0, 40, 360, 12, 1300, 1.4, 40, 1, 'common', 'pistol'],
  ['vintagepistol', 'Vintage Pistol', 500, 96, 6, 60, 320, 7, 1300, 1.2, 40, 1, 'common', 'pistol'],
  ['combatpistol', 'Combat Pistol', 750, 135, 6, 50, 480, 12, 1300, 1.3, 40, 1, 'common', 'pistol'],
  ['heavypistol', 'Heavy Pistol', 0, 84, 3, 110, 220, 18, 1500, 1.4, 42, 1, 'rare', 'pistol'],
  ['sawnoff', 'Sawed-Off Shotgun', 500, 36, 6, 400, 80, 8, 2300, 7.5, 14, 8, 'common', 'shotgun'],
  ['pump', 'Pump Shotgun', 1500, 72, 6, 360, 90, 8, 2500, 5.5, 18, 8, 'common', 'shotgun'],
  ['pumpmk2', 'Pump Shotgun Mk II', 0, 96, 3, 500, 100, 8, 2400, 4.5, 20, 8, 'rare', 'shotgun'],
  ['microsmg', 'Micro SMG', 1000, 240, 6, 60, 1100, 16, 1600, 3.2, 34, 1, 'common', 'smg'],
  ['smg', 'SMG', 1200, 300, 6, 75, 800, 30, 1900, 2.4, 38, 1, 'common', 'smg'],
  ['combatpdw', 'Combat PDW', 0, 450, 3, 90, 850, 30, 1900, 2.2, 40, 1, 'rare', 'smg'],
  ['carbine', 'Carbine Rifle', 1400, 300, 6, 110, 750, 30, 2100, 1.5, 55, 1, 'common', 'rifle'],
  ['assaultrifle', 'Assault Rifle', 0, 360, 3, 120, 600, 30, 2200, 1.7, 55, 1, 'rare', 'rifle'],
  ['specialcarbine', 'Special Carbine', 0, 360, 1.5, 130, 800, 30, 2100, 1.4, 58, 1, 'epic', 'rifle'],
  ['marksman', 'Marksman Rifle', 0, 150, 3, 250, 240, 8, 2400, 0.6, 90, 1, 'rare', 'marksman'],
  ['sniper', 'Sniper Rifle', 0, 50, 1.5, 600, 50, 10, 2800, 0.25, 120, 1, 'epic', 'sniper'],
  ['gusenberg', 'Gusenberg Sweeper', 0, 300, 3, 115, 800, 30, 2300, 2.6, 40, 1, 'rare', 'smg'],
  ['revolver', 'Heavy Revolver', 0, 60, 3, 420, 90, 6, 2200, 0.9, 45, 1, 'rare', 'pistol'],
  ['combatmg', 'Combat MG', 0, 400, 1.5, 140, 650, 100, 4200, 2.2, 60, 1, 'epic', 'lmg'],
  ['heavysniper', 'Heavy Sniper', 0, 40, 1.5, 1400, 40, 6, 3000, 0.2, 120, 1, 'epic', 'sniper'],
  ['assaultshotgun', 'Assault Shotgun', 0, 120, 1.5, 300, 220, 8, 2600, 5, 18, 8, 'epic', 'shotgun'],
  ['raycarbine', 'Unholy Hellbringer', 0, 500, 0.6, 200, 900, 60, 2000, 1.6, 48, 1, 'legendary', 'smg'],
  ['godslayer', 'Godslayer', 0, 9999, 0, 250000, 1500, 9999, 0, 2, 60, 1, 'common', 'wonder'],
];

const MELEE: [string, string, number, number, number, number][] = [
  ['knife', 'Knife', 0, 150, 90, 1.7],
  ['bat', 'Baseball Bat', 1000, 300, 80, 2],
  ['machete', 'Machete', 3000, 550, 90, 2],
];

export const WEAPONS: readonly Weapon[] = [
  ...ROWS.map(([id, label, price, ammo, crateWeight, damage, rpm, clip, reload, spread, range, pellets, rarity, cls]) => ({
    id, label, price, ammo, crateWeight, damage, rpm, clip, reload, spread, range, pellets, reach: 0, rarity, cls,
    godly: id === 'godslayer',
  })),
  ...MELEE.map(([id, label, price, damage, rpm, reach]) => ({
    id, label, price, ammo: 0, crateWeight: 0, damage, rpm, clip: 0, reload: 0, spread: 0, range: 0, pellets: 0,
    reach, rarity: 'common' as Rarity, cls: 'melee' as WeaponClass, godly: false,
  })),
];

const BY_ID = new Map(WEAPONS.map((w) => [w.id, w]));

/** Damage from devices and the revive blast is credited under this id. */
export const DEVICE: Weapon = {
  id: 'device', label: 'Device', price: 0, ammo: 0, crateWeight: 0, damage: 0, rpm: 0, clip: 0, reload: 0, spread: 0,
  range: 0, pellets: 0, reach: 0, rarity: 'common', cls: 'wonder', godly: false,
};

export function weapon(id: string): Weapon {
  return BY_ID.get(id) ?? BY_ID.get('pistol')!;
}

export const SIDEARMS = ['pistol', 'vintagepistol', 'combatpistol', 'heavypistol'];
