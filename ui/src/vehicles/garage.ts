// The garage's rules: reading its answer, the four figures, which vehicles need attention, the tab
// counts, the condition bars, and what the vehicle dialog allows.
type Rec = Record<string, unknown>;
const isObject = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isObject) : []);
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const finite = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export interface Garage {
  bank: number | null;
  vehicles: Rec[];
  orders: Rec[];
  bookings: Rec[];
}

export function readGarage(answer: unknown): Garage {
  const g = isObject(answer) ? answer : {};
  return {
    bank: typeof g.bank === 'number' && Number.isFinite(g.bank) ? g.bank : null,
    vehicles: list(g.vehicles),
    orders: list(g.orders),
    bookings: list(g.bookings),
  };
}

/** The vehicle's state: "parked", "out", "impounded", "stolen", "torched" (burnt out), "destroyed"... */
export const stateOf = (v: Rec): string => text(v.state).toLowerCase();

/** Gone for good or out of the owner's hands: no action can be taken on it. */
export function isLost(v: Rec): boolean {
  return ['destroyed', 'stolen', 'torched'].includes(stateOf(v));
}

/** The build designer is not for destroyed, stolen, burnt-out or impounded vehicles. */
export function canDesign(v: Rec): boolean {
  return !isLost(v) && stateOf(v) !== 'impounded';
}

export function hasArrears(v: Rec): boolean {
  const f = isObject(v.finance) ? v.finance : {};
  return finite(f.arrears) > 0 || text(f.status) === 'arrears';
}

export function isInsured(v: Rec): boolean {
  return v.insured === true || (isObject(v.insurance) && v.insurance.active === true);
}

/** Impounded, stolen, burnt out, finance in arrears, or not insured while it still exists. */
export function needsAttention(v: Rec): boolean {
  const s = stateOf(v);
  if (s === 'impounded' || s === 'stolen' || s === 'torched') return true;
  if (hasArrears(v)) return true;
  return !isInsured(v) && s !== 'destroyed' && s !== 'torched';
}

export interface Figures {
  count: number;
  value: number;
  bank: number | null;
  attention: number;
}

export function garageFigures(g: Garage): Figures {
  return {
    count: g.vehicles.length,
    value: g.vehicles.reduce((s, v) => s + finite(v.value), 0),
    bank: g.bank,
    attention: g.vehicles.filter(needsAttention).length,
  };
}

export const openOrders = (g: Garage) => g.orders.filter((o) => o.status === 'ordered' || o.status === 'ready');
export const openBookings = (g: Garage) => g.bookings.filter((b) => ['pending', 'accepted', 'paid'].includes(text(b.status)));
export const stolenVehicles = (g: Garage) => g.vehicles.filter((v) => stateOf(v) === 'stolen');

/** A condition bar: 0..100 with its tone, low below 25 and mid below 60. */
export function bar(v: unknown): { pct: number; tone: 'low' | 'mid' | 'high' } {
  const pct = Math.min(100, Math.max(0, Math.round(finite(v))));
  return { pct, tone: pct < 25 ? 'low' : pct < 60 ? 'mid' : 'high' };
}
