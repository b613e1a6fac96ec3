// The build designer's rules: the body parts a model can take, the player's picks written out as the
// list of changes the workshop prices (in a fixed order, every number held to its range), the estimate
// and the changes the police would flag.
import type { BuildChange } from './requests';

export const PERFORMANCE = ['engine', 'brakes', 'transmission', 'suspension'] as const;
export type PerformancePart = (typeof PERFORMANCE)[number];

export const MAX_CHANGES = 40;
export const NOTE_MAX = 200;

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

/** The player's picks; a member left out (or undefined) stays as it is ("Keep"). */
export interface BuildPicks {
  performance: Partial<Record<PerformancePart, number>>;
  /** true fits a turbo, false removes it. */
  turbo?: boolean;
  /** Part name to level (-1 for the stock part). */
  body: Record<string, number>;
  windowTint?: number;
  wheels?: { wheelType: number; wheelIndex: number };
  tyres?: string;
  primary?: Rgb;
  secondary?: Rgb;
  pearlescent?: number;
  wheelColour?: number;
  xenon?: { enabled: boolean; colorId: number };
  /** Front, back, left, right. */
  neon?: { enabled: [boolean, boolean, boolean, boolean] } & Rgb;
  tyreSmoke?: { enabled: boolean } & Rgb;
  livery?: number;
  alarm?: boolean;
  subwoofer?: boolean;
}

export const emptyPicks = (): BuildPicks => ({ performance: {}, body: {} });

const PART_NAME_RE = /^[A-Za-z0-9]{1,24}$/;
const TYRE_RE = /^[a-z_]{1,16}$/;

/** A whole number held to lo..hi; anything that is not a number becomes lo. */
export function clampInt(v: unknown, lo: number, hi: number): number {
  const n = typeof v === 'number' && Number.isFinite(v) ? Math.round(v) : lo;
  return Math.min(hi, Math.max(lo, n));
}
const rgb = (c: Rgb) => ({ r: clampInt(c.r, 0, 255), g: clampInt(c.g, 0, 255), b: clampInt(c.b, 0, 255) });

/** One change with what the side panel shows of it. */
export interface BuildEntry {
  key: string;
  change: BuildChange;
}

/** The picks as changes, in the workshop's order, every number clamped. */
export function buildEntries(p: BuildPicks): BuildEntry[] {
  const out: BuildEntry[] = [];
  const add = (key: string, modType: string, modValue: Record<string, unknown>) => out.push({ key, change: { modType, modValue } });
  for (const part of PERFORMANCE) {
    const level = p.performance[part];
    if (level !== undefined) add(`performance.${part}`, 'performance', { modName: part, level: clampInt(level, -1, 49) });
  }
  if (p.turbo !== undefined) add('turbo', 'turbo', { enabled: p.turbo });
  for (const name of Object.keys(p.body).sort()) {
    const level = p.body[name];
    if (level !== undefined && PART_NAME_RE.test(name)) add(`body.${name}`, 'body', { modName: name, level: clampInt(level, -1, 49) });
  }
  if (p.windowTint !== undefined) add('windowTint', 'windowTint', { level: clampInt(p.windowTint, 0, 3) });
  if (p.wheels) add('wheels', 'wheels', { wheelType: clampInt(p.wheels.wheelType, 0, 12), wheelIndex: clampInt(p.wheels.wheelIndex, -1, 249) });
  if (p.tyres !== undefined && TYRE_RE.test(p.tyres)) add('tyres', 'tyres', { tyreId: p.tyres });
  if (p.primary) add('primaryColor', 'primaryColor', rgb(p.primary));
  if (p.secondary) add('secondaryColor', 'secondaryColor', rgb(p.secondary));
  if (p.pearlescent !== undefined) add('pearlescentColor', 'pearlescentColor', { pearlescentColor: clampInt(p.pearlescent, 0, 160) });
  if (p.wheelColour !== undefined) add('wheelColor', 'wheelColor', { wheelColor: clampInt(p.wheelColour, 0, 160) });
  if (p.xenon) add('xenon', 'xenon', { enabled: p.xenon.enabled, colorId: clampInt(p.xenon.colorId, -1, 160) });
  if (p.neon) add('neon', 'neon', { enabled: p.neon.enabled.map((x) => x === true), ...rgb(p.neon) });
  if (p.tyreSmoke) add('tyresmoke', 'tyresmoke', { enabled: p.tyreSmoke.enabled, ...rgb(p.tyreSmoke) });
  if (p.livery !== undefined) add('livery', 'livery', { index: clampInt(p.livery, -1, 99) });
  if (p.alarm !== undefined) add('alarm', 'alarm', { enabled: p.alarm });
  if (p.subwoofer !== undefined) add('subwoofer', 'subwoofer', { enabled: p.subwoofer });
  return out;
}

export function serialiseBuild(p: BuildPicks): BuildChange[] {
  return buildEntries(p).map((e) => e.change);
}

export interface BodyPart {
  name: string;
  label: string;
  price: number;
  styles: number;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/**
 * The body parts offered: with the model's body slots from the media manifest, only the catalogue's
 * parts that have at least one slot, with at most 24 styles; without them every catalogue part with 12.
 */
export function bodyPartsOffered(catalogueParts: unknown, slots: Record<string, number> | undefined): BodyPart[] {
  const parts = (Array.isArray(catalogueParts) ? catalogueParts : [])
    .filter(isObject)
    .filter((p) => typeof p.name === 'string' && PART_NAME_RE.test(p.name))
    .map((p) => ({ name: p.name as string, label: typeof p.label === 'string' && p.label ? p.label : (p.name as string), price: finite(p.price) }));
  if (!slots) return parts.map((p) => ({ ...p, styles: 12 }));
  const slotOf = (name: string) => slots[name] ?? Object.entries(slots).find(([k]) => k.toLowerCase() === name.toLowerCase())?.[1] ?? 0;
  return parts.filter((p) => slotOf(p.name) >= 1).map((p) => ({ ...p, styles: Math.min(24, slotOf(p.name)) }));
}

/** Style n of a body part (1 and up) as the level sent; "Stock" is -1. */
export const styleLevel = (style: number) => style - 1;

/** The estimate: the sum of the prices, and at the NPC mod bay that sum with its markup, rounded up. */
export function estimate(prices: readonly number[], markupPct: number | null): number {
  const sum = prices.reduce((s, p) => s + finite(p), 0);
  if (markupPct === null) return sum;
  // Fixed to six places first, so 100 at 10% is 110 and not 110.00000000000001 rounded up to 111.
  return Math.ceil(Number(((sum * (100 + finite(markupPct))) / 100).toFixed(6)));
}

/** A change the police flag: performance at or above the catalogue's level, a turbo, tyre smoke. */
export function isIllegal(change: BuildChange, illegalLevel: number | null): boolean {
  const v = change.modValue;
  if (change.modType === 'performance') return illegalLevel !== null && typeof v.level === 'number' && v.level >= illegalLevel;
  if (change.modType === 'turbo') return v.enabled === true;
  if (change.modType === 'tyresmoke') return v.enabled === true;
  return false;
}

/** The note sent with a booking: trimmed, cut to 200 characters (never inside one), and none when empty. */
export function bookingNote(note: string): string | undefined {
  const cut = Array.from(note.trim()).slice(0, NOTE_MAX).join('').trim();
  return cut ? cut : undefined;
}
