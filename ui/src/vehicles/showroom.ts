// The showroom's rules: category labels, filters and sorts, the class ratings, and when an order can
// be reviewed.
import { t } from '../i18n/i18n';
import { quoteCheck } from './money';

type Rec = Record<string, unknown>;
const isObject = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const finite = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

const CATEGORY_LABELS: Record<string, string> = {
  standard: 'Everyday',
  sports: 'Sports',
  suv: 'SUVs and 4x4s',
  motorcycle: 'Motorcycles',
  truck: 'Trucks',
  van: 'Vans',
  luxury: 'Luxury',
};

/** A category's label; an unknown key is shown as it is. */
export function categoryLabel(key: string): string {
  return Object.prototype.hasOwnProperty.call(CATEGORY_LABELS, key) ? t(CATEGORY_LABELS[key]!) : key;
}

export interface ShowroomModel {
  model: string;
  name: string;
  category: string;
  vehicleClass: string;
  price: number;
  leadMinutes: number;
  raw: Rec;
}

export function readModels(catalogue: unknown): ShowroomModel[] {
  const c = isObject(catalogue) ? catalogue : {};
  return (Array.isArray(c.models) ? c.models : []).filter(isObject).flatMap((m) => {
    const model = text(m.model);
    if (!model) return [];
    return [{
      model,
      name: text(m.name) || model,
      category: text(m.category),
      vehicleClass: text(m.class),
      price: finite(m.price),
      leadMinutes: finite(m.leadMinutes),
      raw: m,
    }];
  });
}

/** The categories with their counts, in the order they first appear. */
export function categoriesOf(models: readonly ShowroomModel[]): { key: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const m of models) if (m.category) counts.set(m.category, (counts.get(m.category) ?? 0) + 1);
  return [...counts].map(([key, count]) => ({ key, count }));
}

export type ShowroomSort = 'price_asc' | 'price_desc' | 'name' | 'soonest';

export const SORTS: readonly { key: ShowroomSort; label: string }[] = [
  { key: 'price_asc', label: 'Price, low to high' },
  { key: 'price_desc', label: 'Price, high to low' },
  { key: 'name', label: 'Name' },
  { key: 'soonest', label: 'Ready soonest' },
];

/** The models of a category ('' for all) whose name holds the search (any case) or whose model does, sorted. */
export function filterModels(models: readonly ShowroomModel[], category: string, search: string, sort: ShowroomSort): ShowroomModel[] {
  const s = search.trim().toLowerCase();
  const hit = models.filter(
    (m) => (!category || m.category === category) && (!s || m.name.toLowerCase().includes(s) || m.model.includes(s)),
  );
  const byName = (a: ShowroomModel, b: ShowroomModel) => a.name.localeCompare(b.name);
  const order: Record<ShowroomSort, (a: ShowroomModel, b: ShowroomModel) => number> = {
    price_asc: (a, b) => a.price - b.price || byName(a, b),
    price_desc: (a, b) => b.price - a.price || byName(a, b),
    name: byName,
    soonest: (a, b) => a.leadMinutes - b.leadMinutes || a.price - b.price,
  };
  return [...hit].sort(order[sort]);
}

export interface Ratings {
  topSpeed: number;
  acceleration: number;
  braking: number;
  grip: number;
  seats: number;
}

const CLASS_RATINGS: Record<string, [number, number, number, number, number]> = {
  Super: [10, 9, 9, 8, 2],
  Sports: [8, 8, 8, 7, 2],
  Sportsclassics: [7, 7, 6, 6, 2],
  Sedans: [5, 5, 5, 6, 4],
  Coupes: [6, 6, 6, 6, 2],
  Muscle: [7, 7, 5, 4, 2],
  SUVs: [5, 5, 5, 7, 4],
  'Off-Road': [4, 5, 4, 9, 4],
  Compacts: [4, 4, 5, 5, 4],
  Motorcycles: [8, 9, 7, 5, 1],
  Commercial: [3, 3, 4, 5, 2],
  Vans: [4, 3, 4, 5, 4],
  Industrial: [3, 2, 3, 6, 2],
  Boats: [6, 5, 3, 4, 4],
  Luxury: [7, 6, 7, 7, 4],
};

const CATEGORY_CLASS: { readonly [key: string]: string } = {
  standard: 'Sedans', sports: 'Sports', suv: 'SUVs', motorcycle: 'Motorcycles', truck: 'Commercial', van: 'Vans', luxury: 'Luxury',
};

/** "Typical for the class": the class's row of the table, else its category's class, else Sedans. */
export function classRatings(vehicleClass: string, category: string): Ratings {
  const own = (k: string) => (Object.prototype.hasOwnProperty.call(CLASS_RATINGS, k) ? CLASS_RATINGS[k] : undefined);
  const row = own(vehicleClass) ?? own(CATEGORY_CLASS[category] ?? '') ?? CLASS_RATINGS.Sedans!;
  const [topSpeed, acceleration, braking, grip, seats] = row!;
  return { topSpeed, acceleration, braking, grip, seats };
}

/** The delivery is complete: the dealership, or a garage that is chosen. */
export function deliveryComplete(kind: string, garageId: number | null): boolean {
  return kind === 'dealership' || (kind === 'garage' && garageId !== null && garageId > 0);
}

/**
 * "Review order": buying allowed, a quote that allows buying, no quote on the way, the bank after it not
 * negative, the quote adding up, and the delivery complete.
 */
export function canReview(opts: { buyingAllowed: boolean; quote: unknown; quoting: boolean; deliveryDone: boolean }): boolean {
  const q = opts.quote;
  if (!opts.buyingAllowed || opts.quoting || !opts.deliveryDone || !isObject(q)) return false;
  if (q.ok === false || q.allowed === false) return false;
  if (finite(q.bankAfter) < 0) return false;
  return quoteCheck(q) === null;
}
