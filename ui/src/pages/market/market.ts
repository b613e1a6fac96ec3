// The market page's rules: which properties are listed, the filters and sorts, the choice of the
// price category, and the number formats of prices and stocks.
import { dateLocale } from '../../i18n/i18n';
import { capital, num, objects, spaced, str } from '../community';
import type { Obj } from '../community';

/** The evacuated part of the city; its edges belong to it. */
export function inEvacuatedArea(x: number, y: number): boolean {
  return x >= -3300 && x <= 3000 && y >= -4000 && y <= 900;
}

/** Properties that are listed: finite coordinates, a price above 0 and outside the evacuated area. */
export function listedProperties(list: unknown): Obj[] {
  return objects(list).filter((p) => {
    const { x, y, price } = p;
    if (typeof x !== 'number' || typeof y !== 'number' || !Number.isFinite(x) || !Number.isFinite(y)) return false;
    if (!(typeof price === 'number' && price > 0)) return false;
    return !inEvacuatedArea(x, y);
  });
}

export type PropertySort = 'cheap' | 'dear' | 'name';

export interface PropertyFilter {
  search: string;
  type: string;
  zone: string;
  sort: PropertySort;
}

/** The listed properties that pass the filters, sorted. */
export function filterProperties(listed: readonly Obj[], f: PropertyFilter): Obj[] {
  const q = f.search.trim().toLowerCase();
  const out = listed.filter((p) => {
    if (f.type && str(p.type) !== f.type) return false;
    if (f.zone && str(p.zone) !== f.zone) return false;
    if (!q) return true;
    return [str(p.name), str(p.street), str(p.zone)].join(' ').toLowerCase().includes(q);
  });
  const collator = new Intl.Collator(dateLocale());
  if (f.sort === 'name') out.sort((a, b) => collator.compare(str(a.name), str(b.name)));
  else out.sort((a, b) => (f.sort === 'dear' ? -1 : 1) * (num(a.price) - num(b.price)));
  return out;
}

/** The distinct non-empty values of a member, sorted. */
export function distinct(list: readonly Obj[], key: string): string[] {
  return [...new Set(list.map((p) => str(p[key])).filter(Boolean))].sort();
}

export const TYPE_NAMES: Record<string, string> = {
  house: 'House',
  apartment: 'Apartment',
  business: 'Business',
  state_housing: 'State housing',
  garage: 'Garage',
  shop: 'Shop',
  warehouse: 'Warehouse',
};

export const PRICE_CATEGORY_NAMES: Record<string, string> = {
  ammo: 'Ammunition',
  barber: 'Barber',
  clothing: 'Clothing',
  diy: 'DIY store',
  farming_buy_city: 'Farm produce, bought in the city',
  farming_buy_farm: 'Farm produce, bought at the farm',
  farming_seeds: 'Seeds',
  farming_sell_city: 'Farm produce, sold in the city',
  farming_sell_farm: 'Farm produce, sold at the farm',
  fuel: 'Fuel',
  gunsmith: 'Gunsmith',
  insurance: 'Insurance',
  jobs: 'Jobs',
  mining_access: 'Mining permits',
  mining_minerals: 'Minerals',
  npc_mechanic: 'Mechanic',
  property: 'Property',
  store_247: '24/7 store',
  vehicle: 'Vehicles',
  weapon: 'Weapons',
};

export const SECTOR_NAMES: Record<string, string> = {
  technology: 'Technology',
  energy: 'Energy',
  finance: 'Finance',
  retail: 'Retail',
  transport: 'Transport',
  industrial: 'Industry',
  entertainment: 'Entertainment',
  healthcare: 'Health',
  defense: 'Defence',
  defence: 'Defence',
};

/** Name of an unknown price category: underscores as spaces and a capital first letter. */
export const otherCategoryName = (key: string) => capital(spaced(key));

/** The selected price category: the current one while it exists, else "store_247", else the first. */
export function pickCategory(keys: readonly string[], current: string | null): string | null {
  if (current && keys.includes(current)) return current;
  if (keys.includes('store_247')) return 'store_247';
  return keys[0] ?? null;
}

/** A change in percent: "+" above 0, two decimals below a magnitude of 1, else one; "-" for none is the caller's. */
export function formatPercent(value: number): string {
  const digits = Math.abs(value) < 1 ? 2 : 1;
  const text = value.toLocaleString(dateLocale(), { maximumFractionDigits: digits });
  return (value > 0 ? '+' : '') + text + '%';
}

/** A share price: "$" and exactly two decimals. */
export function formatStockPrice(value: number): string {
  return '$' + num(value).toLocaleString(dateLocale(), { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

/** A volume in the language's compact notation with at most one decimal. */
export function formatVolume(value: number): string {
  return num(value).toLocaleString(dateLocale(), { notation: 'compact', maximumFractionDigits: 1 });
}

/** The rows shown of a price table and how many matched. */
export const PRICE_ROW_LIMIT = 150;
export function priceRows(items: unknown, search: string): { rows: Obj[]; total: number } {
  const q = search.trim().toLowerCase();
  const all = objects(items).filter((i) => !q || str(i.itemName).toLowerCase().includes(q));
  return { rows: all.slice(0, PRICE_ROW_LIMIT), total: all.length };
}
