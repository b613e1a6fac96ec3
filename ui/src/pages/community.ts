// What the community pages (news, events, rules, market, leaderboards, help) share: reading loose
// backend answers, the pill tones and the long date.
import { parseTime } from '../i18n/format';
import { dateLocale } from '../i18n/i18n';

export type Tone = 'ok' | 'warn' | 'bad' | 'done';

export type Obj = Record<string, unknown>;

export function isObj(v: unknown): v is Obj {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** The objects of an array member (anything else in it is dropped); [] when it is no array. */
export function objects(v: unknown): Obj[] {
  return Array.isArray(v) ? v.filter(isObj) : [];
}

/** A text member, or "" for anything else. */
export function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

/** A finite number member, or `fallback`. */
export function num(v: unknown, fallback = 0): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
}

/** Weekday, day, month and year in the interface language. */
export function formatLongDate(value: unknown): string {
  const d = typeof value === 'string' || typeof value === 'number' || value instanceof Date ? parseTime(value) : null;
  return d ? d.toLocaleDateString(dateLocale(), { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }) : '';
}

/** Weekday, day and month. */
export function formatDayHeading(value: unknown): string {
  const d = typeof value === 'string' || typeof value === 'number' || value instanceof Date ? parseTime(value) : null;
  return d ? d.toLocaleDateString(dateLocale(), { weekday: 'long', day: 'numeric', month: 'long' }) : '';
}

/** "underscored_words" as "underscored words". */
export const spaced = (key: string) => key.replace(/_/g, ' ');

/** The first letter in capitals. */
export const capital = (text: string) => (text ? text[0]!.toUpperCase() + text.slice(1) : text);
