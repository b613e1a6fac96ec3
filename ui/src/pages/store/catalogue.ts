// The points store's fixed list of what Korvi Points buy in the city, and the sentences of its dialog.
import { t } from '../../i18n/i18n';

export type KpCategory = 'nametag' | 'phone' | 'vehicle' | 'convenience' | 'rewards';

export interface KpItem {
  id: string;
  name: string;
  category: KpCategory;
  kpCost: number;
  icon: string;
  colour: string;
  standing: string | null;
  maxOwned: number;
  description: string;
  /** Values of the description's placeholders. */
  params?: Record<string, number>;
}

export const CATEGORIES = ['all', 'nametag', 'phone', 'vehicle', 'convenience', 'rewards'] as const;
export type CategoryChip = (typeof CATEGORIES)[number];
export const CATEGORY_LABELS: Record<CategoryChip, string> = {
  all: 'All', nametag: 'Nametag', phone: 'Phone', vehicle: 'Vehicle', convenience: 'Convenience', rewards: 'Rewards',
};

export const KP_ITEMS: readonly KpItem[] = [
  { id: 'nt_color_custom', name: 'Custom Nametag Colour', category: 'nametag', kpCost: 2500, icon: 'fa-solid fa-palette', colour: '#c8ccd8', standing: 'Silver', maxOwned: 1, description: 'Pick any colour for the name above your head.' },
  { id: 'nt_rainbow', name: 'Rainbow Wave', category: 'nametag', kpCost: 400, icon: 'fa-solid fa-rainbow', colour: '#9a6fd8', standing: null, maxOwned: 1, description: 'Your nametag cycles smoothly through the rainbow.' },
  { id: 'nt_title_custom', name: 'Custom Title', category: 'nametag', kpCost: 5000, icon: 'fa-solid fa-crown', colour: '#d6b563', standing: 'Gold', maxOwned: 1, description: 'Write your own title under your name.' },
  { id: 'extra_char_slot', name: 'Extra Character Slot', category: 'convenience', kpCost: 500, icon: 'fa-solid fa-user-plus', colour: '#5cb4e3', standing: null, maxOwned: 2, description: 'Make one more character on your account.' },
  { id: 'extra_vehicle_slot', name: 'Extra Vehicle Slot', category: 'convenience', kpCost: 300, icon: 'fa-solid fa-car', colour: '#5b86d6', standing: null, maxOwned: 3, description: 'Keep one more vehicle in your garages.' },
  { id: 'boombox', name: 'Boombox', category: 'rewards', kpCost: 250, icon: 'fa-solid fa-music', colour: '#e1a43b', standing: null, maxOwned: 0, description: 'A boombox to play music for everyone nearby.' },
  { id: 'nt_neon', name: 'Neon Drift', category: 'nametag', kpCost: 500, icon: 'fa-solid fa-bolt', colour: '#3fae74', standing: 'Silver', maxOwned: 1, description: 'Your nametag glows and drifts like neon.' },
  { id: 'nt_gold_shimmer', name: 'Gold Shimmer', category: 'nametag', kpCost: 300, icon: 'fa-solid fa-star', colour: '#d6b563', standing: null, maxOwned: 1, description: 'A gold shimmer runs across your nametag.' },
  { id: 'ph_wall_aurora_drift', name: 'Aurora Drift', category: 'phone', kpCost: 450, icon: 'fa-solid fa-mobile-screen', colour: '#a6ddbe', standing: null, maxOwned: 1, description: 'A moving aurora wallpaper for your phone.' },
  { id: 'ph_accent_amethyst', name: 'Amethyst Accent', category: 'phone', kpCost: 150, icon: 'fa-solid fa-gem', colour: '#9a6fd8', standing: null, maxOwned: 1, description: 'An amethyst accent colour across your phone.' },
  { id: 'veh_plate_voucher', name: 'Plate Voucher', category: 'vehicle', kpCost: 250, icon: 'fa-solid fa-ticket', colour: '#ebd9a6', standing: null, maxOwned: 0, description: 'Choose a custom number plate for one vehicle.' },
  { id: 'extra_outfit_slots', name: 'Extra Outfit Slots', category: 'convenience', kpCost: 50, icon: 'fa-solid fa-shirt', colour: '#c43d5a', standing: null, maxOwned: 294, description: 'Add {n} more wardrobe outfit slots, up to {max} in total.', params: { n: 10, max: 3000 } },
];

export const itemDescription = (item: KpItem): string => t(item.description, item.params);

/** How many points are still missing, or 0 when the balance is unknown or enough. */
export function kpShort(balance: number | null, cost: number): number {
  return balance === null || balance >= cost ? 0 : Math.ceil(cost - balance);
}

/** Copies a text; false when the clipboard refuses. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
