// The permanent upgrades bought with Bones: each tier's cost and the value it gives in a match. A
// tier's value replaces the lower tiers' values.

export interface Upgrade {
  id: string;
  label: string;
  icon: string;
  description: string;
  /** [cost in Bones, value] per tier, lowest first. */
  tiers: readonly (readonly [number, number])[];
  /** Kept for old profiles but never offered in the store. */
  hidden?: boolean;
}

export const UPGRADES: readonly Upgrade[] = [
  { id: 'pockets', label: 'Deep Pockets', icon: 'fa-sack-dollar', description: 'Start every match with more points.', tiers: [[50, 250], [120, 500], [250, 1000], [450, 1500], [700, 2500]] },
  { id: 'toughness', label: 'Thick Skin', icon: 'fa-heart', description: 'More health in every match.', tiers: [[100, 15], [250, 30], [500, 50]] },
  { id: 'medic', label: 'Field Medic', icon: 'fa-kit-medical', description: 'Revive teammates faster. In the arcade you play alone, so it does nothing here.', tiers: [[150, 0.2], [400, 0.4]], hidden: true },
  { id: 'bargain', label: 'Bargain Hunter', icon: 'fa-tags', description: 'Wall guns, the Mystery Crate and perks cost less.', tiers: [[150, 0.05], [350, 0.1], [700, 0.15]] },
  { id: 'hoarder', label: 'Point Hoarder', icon: 'fa-coins', description: 'Earn more points from everything.', tiers: [[200, 0.05], [450, 0.1], [900, 0.2]] },
  { id: 'gunnut', label: 'Gun Nut', icon: 'fa-gun', description: 'Overclocking finishes faster: 25% at tier 1, 50% at tier 2.', tiers: [[500, 0.25], [1500, 0.5]] },
  { id: 'gulp', label: 'Extra Gulp', icon: 'fa-bottle-water', description: 'Hold one more perk.', tiers: [[1200, 1]] },
  { id: 'sidearm', label: 'Better Sidearm', icon: 'fa-hand-holding', description: 'Start with a better pistol.', tiers: [[100, 1], [300, 2], [700, 3]] },
  { id: 'scavenger', label: 'Scavenger', icon: 'fa-magnifying-glass', description: 'Earn 100 points (200 at tier 2) for every power-up or supply drop you pick up.', tiers: [[300, 100], [800, 200]] },
];

const BY_ID = new Map(UPGRADES.map((u) => [u.id, u]));

/**
 * The value an upgrade gives for the tier recorded in `tiers`: the bought tier's value (tiers past
 * the table use the last), 0 when none is bought or the entry is not a positive number.
 */
export function upgradeValue(tiers: Record<string, unknown> | null | undefined, id: string): number {
  const u = BY_ID.get(id);
  const raw = tiers && typeof tiers === 'object' && Object.prototype.hasOwnProperty.call(tiers, id) ? tiers[id] : 0;
  const k = typeof raw === 'number' && Number.isFinite(raw) ? Math.floor(raw) : 0;
  if (!u || k <= 0) return 0;
  return u.tiers[Math.min(k, u.tiers.length) - 1][1];
}
