// The level-up cards dealt every fifth round.

export type CardRarity = 'common' | 'rare' | 'epic';
export type CardCategory = 'offense' | 'defense' | 'utility';

export interface Card {
  id: string;
  label: string;
  rarity: CardRarity;
  category: CardCategory;
  icon: string;
  max: number;
  description: string;
  /** Only useful with teammates; never dealt. */
  teamOnly?: boolean;
}

export const RARITY_WEIGHT: Record<CardRarity, number> = { common: 60, rare: 30, epic: 10 };
export const RARITY_LABELS: Record<string, string> = { common: 'Common', rare: 'Rare', epic: 'Epic', legendary: 'Legendary' };
export const CATEGORY_LABELS: Record<CardCategory, string> = { offense: 'Offence', defense: 'Defence', utility: 'Utility' };

export const CARDS: readonly Card[] = [
  { id: 'crit', label: 'Critical Strike', rarity: 'common', category: 'offense', icon: 'fa-crosshairs', max: 3, description: '+12% chance for any hit to crit for 2.5x damage.' },
  { id: 'brutal', label: 'Brutal Crits', rarity: 'rare', category: 'offense', icon: 'fa-burst', max: 2, description: 'Crits deal an extra 1x damage, plus 5% crit chance.' },
  { id: 'hollow', label: 'Hollow Points', rarity: 'common', category: 'offense', icon: 'fa-bullseye', max: 3, description: '+20% damage on every hit.' },
  { id: 'headhunter', label: "Headhunter's Eye", rarity: 'rare', category: 'offense', icon: 'fa-skull', max: 2, description: 'Headshots deal 50% more.' },
  { id: 'execute', label: 'Executioner', rarity: 'rare', category: 'offense', icon: 'fa-gavel', max: 2, description: '+40% damage to zombies below 30% health.' },
  { id: 'giantslayer', label: 'Giant Slayer', rarity: 'rare', category: 'offense', icon: 'fa-dragon', max: 2, description: '+50% damage to brutes and bosses.' },
  { id: 'vampire', label: 'Vampire', rarity: 'epic', category: 'defense', icon: 'fa-droplet', max: 2, description: 'Every kill heals you for 5 health.' },
  { id: 'thickskin', label: 'Thick Skin', rarity: 'common', category: 'defense', icon: 'fa-heart', max: 3, description: '+40 max health.' },
  { id: 'lastbreath', label: 'Last Breath', rarity: 'epic', category: 'defense', icon: 'fa-heart-pulse', max: 1, description: 'Get back up on your own the next time you go down.' },
  { id: 'swift', label: 'Fleet Foot', rarity: 'common', category: 'utility', icon: 'fa-person-running', max: 3, description: '+8% sprint speed.' },
  { id: 'packrat', label: 'Pack Rat', rarity: 'common', category: 'utility', icon: 'fa-box-open', max: 3, description: '+30% supply drops and +1% power-up chance.' },
  { id: 'bandolier', label: 'Bandolier', rarity: 'common', category: 'utility', icon: 'fa-boxes-stacked', max: 3, description: '+20% max ammo for every gun.' },
  { id: 'bounty', label: 'Bounty Hunter', rarity: 'common', category: 'utility', icon: 'fa-sack-dollar', max: 3, description: '+25% points from everything.' },
  { id: 'surgeon', label: 'Field Surgeon', rarity: 'common', category: 'utility', icon: 'fa-hand-holding-medical', max: 2, description: 'Revive teammates 25% faster.', teamOnly: true },
  { id: 'ironlungs', label: 'Iron Lungs', rarity: 'common', category: 'defense', icon: 'fa-lungs', max: 2, description: 'Toxic gas hurts you 40% less.' },
  { id: 'fortune', label: 'Lady Luck', rarity: 'epic', category: 'utility', icon: 'fa-clover', max: 2, description: '+1% chance to pull the Godslayer at the bench.' },
  { id: 'plated', label: 'Plated', rarity: 'rare', category: 'defense', icon: 'fa-shield-halved', max: 3, description: 'Zombie hits deal 8% less damage to you.' },
  { id: 'haggler', label: 'Haggler', rarity: 'common', category: 'utility', icon: 'fa-tags', max: 2, description: 'Everything costs 8% less.' },
  { id: 'overcharge', label: 'Overcharge', rarity: 'rare', category: 'utility', icon: 'fa-bolt', max: 2, description: 'Overclocking costs 15% less.' },
  { id: 'healer', label: 'Fast Healer', rarity: 'common', category: 'defense', icon: 'fa-notes-medical', max: 2, description: 'Health comes back 30% sooner and 50% faster.' },
  { id: 'piercing', label: 'Piercing Rounds', rarity: 'epic', category: 'offense', icon: 'fa-arrows-to-dot', max: 2, description: 'Bullets carry 30% of their damage into the next zombie.' },
];

export const card = (id: unknown): Card | undefined => (typeof id === 'string' ? CARDS.find((c) => c.id === id) : undefined);
