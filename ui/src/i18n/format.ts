// Dates, times, amounts and sizes as every page writes them, in the locale of the interface language.
import { dateLocale, t } from './i18n';

export type TimeValue = number | string | Date | null | undefined;

const SPACED_DATE_TIME = /^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}/;

/**
 * A time as a Date: a number is Unix milliseconds; a text like "2026-05-01 12:30" has its first blank
 * replaced by "T" before parsing. Nothing, an empty text or a text that does not parse gives null.
 */
export function parseTime(value: TimeValue): Date | null {
  if (value === null || value === undefined || value === '') return null;
  let date: Date;
  if (value instanceof Date) date = new Date(value.getTime());
  else if (typeof value === 'number') date = new Date(value);
  else if (typeof value === 'string') date = new Date(SPACED_DATE_TIME.test(value) ? value.replace(' ', 'T') : value);
  else return null;
  return Number.isNaN(date.getTime()) ? null : date;
}

/** Day, short month and year: "12 Oct 2026". */
export function formatDate(value: TimeValue): string {
  const d = parseTime(value);
  return d ? d.toLocaleDateString(dateLocale(), { day: 'numeric', month: 'short', year: 'numeric' }) : '';
}

/** Day, short month, hour and minute. */
export function formatDateTime(value: TimeValue): string {
  const d = parseTime(value);
  return d
    ? d.toLocaleString(dateLocale(), { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' })
    : '';
}

/** Hour and minute. */
export function formatTime(value: TimeValue): string {
  const d = parseTime(value);
  return d ? d.toLocaleTimeString(dateLocale(), { hour: '2-digit', minute: '2-digit' }) : '';
}

/**
 * Relative wording: future times are rounded to the nearest unit and reach 14 days ahead, past times
 * are rounded down and reach 7 days back; beyond that the date.
 */
export function formatRelative(value: TimeValue, now: number = Date.now()): string {
  const d = parseTime(value);
  if (!d) return '';
  const diff = (d.getTime() - now) / 1000;
  if (diff > 0) {
    if (diff < 3600) return t('in {n} min', { n: Math.max(1, Math.round(diff / 60)) });
    if (diff < 86400) return t('in {n} h', { n: Math.round(diff / 3600) });
    const days = Math.round(diff / 86400);
    if (days === 1) return t('tomorrow');
    if (diff < 1209600) return t('in {n} days', { n: days });
    return formatDate(d);
  }
  const ago = -diff;
  if (ago < 60) return t('just now');
  if (ago < 3600) return t('{n} min ago', { n: Math.floor(ago / 60) });
  if (ago < 86400) return t('{n} h ago', { n: Math.floor(ago / 3600) });
  const days = Math.floor(ago / 86400);
  if (days === 1) return t('yesterday');
  if (ago < 604800) return t('{n} days ago', { n: days });
  return formatDate(d);
}

/** Play time from minutes. */
export function formatPlayed(minutes: number): string {
  if (!(minutes > 0)) return t('Not played yet');
  if (minutes < 60) return t('{n} min played', { n: Math.round(minutes) });
  return t('{n} h played', { n: Math.floor(minutes / 60).toLocaleString(dateLocale()) });
}

/** In-game money: "$" and the whole amount with the locale's digit grouping. */
export function formatCash(amount: number): string {
  const n = Number.isFinite(amount) ? Math.round(amount) : 0;
  return '$' + n.toLocaleString(dateLocale(), { maximumFractionDigits: 0 });
}

/** A price in pence as pounds sterling in the locale's form. */
export function formatPrice(pence: number): string {
  const n = Number.isFinite(pence) ? pence : 0;
  return (n / 100).toLocaleString(dateLocale(), { style: 'currency', currency: 'GBP' });
}

/** A size in bytes: B under 1 KB, whole KB under 1 MB, else MB with one decimal (units of 1,024). */
export function formatBytes(bytes: number): string {
  const n = Number.isFinite(bytes) ? Math.max(0, bytes) : 0;
  if (n < 1024) return `${Math.round(n)} B`;
  if (n < 1048576) return `${(n / 1024).toLocaleString(dateLocale(), { maximumFractionDigits: 0 })} KB`;
  return `${(n / 1048576).toLocaleString(dateLocale(), { minimumFractionDigits: 1, maximumFractionDigits: 1 })} MB`;
}
