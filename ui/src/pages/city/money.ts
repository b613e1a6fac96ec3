// The money page's rules: what is still owed, the figures, the transaction rows of both kinds of
// account, the credit band and its sparkline. Answers are read leniently: anything missing or of the
// wrong type reads as absent or empty.
import { t } from '../../i18n/i18n';
import { portalLinks } from '../../links';
import { capitalise, isObject, list, n0, num, obj, readId, shown, text } from './city';
import type { Character, Rec } from './city';

/** Statuses of a fine or bill that is no longer owed (compared ignoring case). */
export const CLOSED_STATUSES: readonly string[] = [
  'paid', 'void', 'voided', 'cancelled', 'canceled', 'written_off', 'waived', 'resolved',
];

/** A fine or bill is open unless its status is one of the closed ones. */
export function isOpenCharge(item: Rec): boolean {
  const status = text(item.status).toLowerCase();
  return !CLOSED_STATUSES.includes(status);
}

/** The list of an answer that is either the list itself or an object holding it under `member`. */
export function itemsOf(answer: unknown, member: string): Rec[] {
  return list(Array.isArray(answer) ? answer : obj(answer)[member]);
}

/** The amount owed on open fines; null until the fines are loaded. */
export function finesOwed(answer: unknown): number | null {
  if (answer === null || answer === undefined) return null;
  return itemsOf(answer, 'fines').filter(isOpenCharge).reduce((s, f) => s + n0(f.amount), 0);
}

/** The amount due on open bills, each counting its amount plus its late fee; null until loaded. */
export function billsDue(answer: unknown): number | null {
  if (answer === null || answer === undefined) return null;
  return itemsOf(answer, 'bills').filter(isOpenCharge).reduce((s, b) => s + n0(b.amount) + n0(b.lateFee), 0);
}

/** The bank-accounts entry whose id is the character's id. */
export function mainEntry(accounts: unknown, character: Character | null): Rec | null {
  if (!character) return null;
  return itemsOf(accounts, 'accounts').find((a) => readId(a.id) === character.id) ?? null;
}

/** The main account's balance: that entry's balance, else the character's money_bank, else 0. */
export function mainBalance(accounts: unknown, character: Character | null): number {
  const entry = mainEntry(accounts, character);
  return num(entry?.balance) ?? num(character?.raw.money_bank) ?? 0;
}

/** The character bank's accounts (a list of records). */
export const bankAccounts = (bank: unknown): Rec[] => itemsOf(bank, 'accounts');

/** The character bank's primary account. */
export function primaryAccount(bank: unknown): Rec | null {
  return bankAccounts(bank).find((a) => a.primary === true || a.isPrimary === true || a.is_primary === true) ?? null;
}

/** The character bank's other accounts. */
export const otherAccounts = (bank: unknown): Rec[] => bankAccounts(bank).filter((a) => a !== primaryAccount(bank));

/** The main account's number: the primary account's "accountNumber", else the entry's "account_number", else "-". */
export function mainNumber(bank: unknown, entry: Rec | null): string {
  return shown(primaryAccount(bank)?.accountNumber) || shown(entry?.account_number) || '-';
}

/** A status worth a pill: set and neither active nor open. */
export function notableStatus(v: unknown): string {
  const s = text(v);
  return s && !['active', 'open'].includes(s.toLowerCase()) ? s : '';
}

// ---- Transactions ----

export interface TxRow {
  id: string;
  title: string;
  amount: number;
  at: string | number;
  counterparty: string;
  balanceAfter: number | null;
}

const timeOf = (v: unknown): string | number => (typeof v === 'string' || typeof v === 'number' ? v : '');

/** A row of the main account's pages. */
export function readMainTx(r: Rec): TxRow {
  return {
    id: shown(r.id),
    title: text(r.description) || capitalise(r.transaction_type) || t('Transaction'),
    amount: n0(r.amount),
    at: timeOf(r.created_at),
    counterparty: text(r.counterparty_name),
    balanceAfter: num(r.balance_after),
  };
}

/** A page of the main account: its rows and the number of pages (default 1). */
export function readMainPage(answer: unknown): { rows: TxRow[]; totalPages: number } {
  const a = obj(answer);
  const pages = num(obj(a.pagination).totalPages);
  return { rows: list(a.transactions).map(readMainTx), totalPages: pages !== null && pages >= 1 ? Math.floor(pages) : 1 };
}

/** A row of another account: the absolute amount, negative when it went out. */
export function readOtherTx(r: Rec): TxRow {
  const size = Math.abs(n0(r.amount));
  return {
    id: shown(r.id),
    title: text(r.description) || capitalise(r.kind) || t('Transaction'),
    amount: text(r.direction).toLowerCase() === 'out' ? -size : size,
    at: timeOf(r.createdAt),
    counterparty: text(r.counterparty),
    balanceAfter: num(r.balanceAfter),
  };
}

/** A page of another account: its rows and whether older ones follow. */
export function readOtherPage(answer: unknown): { rows: TxRow[]; hasMore: boolean } {
  const a = obj(answer);
  return { rows: list(a.transactions ?? a.rows).map(readOtherTx), hasMore: a.hasMore === true };
}

export type Direction = '' | 'in' | 'out';

/** The rows shown under a filter: "in" keeps 0 and above, "out" keeps negative amounts. */
export function filterRows(rows: readonly TxRow[], direction: Direction): TxRow[] {
  if (direction === 'in') return rows.filter((r) => r.amount >= 0);
  if (direction === 'out') return rows.filter((r) => r.amount < 0);
  return [...rows];
}

/** What is saved of the main account's first page. */
export interface SavedTx {
  rows: TxRow[];
  totalPages: number;
}

export function readSavedTx(v: unknown): SavedTx | null {
  if (!isObject(v) || !Array.isArray(v.rows)) return null;
  const rows = list(v.rows).map((r) => ({
    id: shown(r.id), title: text(r.title), amount: n0(r.amount), at: timeOf(r.at),
    counterparty: text(r.counterparty), balanceAfter: num(r.balanceAfter),
  }));
  const pages = num(v.totalPages);
  return { rows, totalPages: pages !== null && pages >= 1 ? Math.floor(pages) : 1 };
}

// ---- Fines ----

/** The community forum's root (https, its host, "/"): a court thread link is shown only when it starts with it. */
export const FORUM_ROOT = `${portalLinks('en').forum}/`;

/** The forum link of a dispute, or null when it is on any other address. */
export function forumLink(v: unknown, root: string = FORUM_ROOT): string | null {
  const s = text(v);
  return s.startsWith(root) ? s : null;
}

// ---- Investments ----

/** Holdings or trades of the chosen character only. */
export function ofCharacter(items: Rec[], id: number | null): Rec[] {
  return id === null ? [] : items.filter((h) => readId(h.character_id) === id);
}

export const holdingValue = (h: Rec): number => n0(h.shares) * n0(h.current_price);

/** "+12.5%" or "-3.0%" of the gain on what was paid in; null when nothing was paid in. */
export function gainPercent(h: Rec): string | null {
  const paid = n0(h.total_invested);
  if (paid === 0) return null;
  const pct = ((holdingValue(h) - paid) / paid) * 100;
  return `${pct >= 0 ? '+' : '-'}${Math.abs(pct).toFixed(1)}%`;
}

/** Value, paid in and the difference of a set of holdings. */
export function holdingTotals(holdings: Rec[]): { value: number; paid: number; gain: number } {
  const value = holdings.reduce((s, h) => s + holdingValue(h), 0);
  const paid = holdings.reduce((s, h) => s + n0(h.total_invested), 0);
  return { value, paid, gain: value - paid };
}

// ---- Credit ----

const BANDS: Record<string, string> = {
  excellent: 'Excellent',
  very_good: 'Very good',
  good: 'Good',
  fair: 'Fair',
  poor: 'Poor',
  very_poor: 'Very poor',
};

/** The band's label and pill tone: good for excellent, very good or good; warning for fair or average. */
export function creditBand(v: unknown): { label: string; tone: 'ok' | 'warn' | 'bad' } | null {
  const raw = text(v).trim();
  if (!raw) return null;
  const key = raw.toLowerCase().replace(/[ -]/g, '_');
  const known = BANDS[key];
  const plain = raw.toLowerCase().replace(/[_-]/g, ' ');
  const tone = /excellent|very good|good/.test(plain) ? 'ok' : /fair|average/.test(plain) ? 'warn' : 'bad';
  return { label: known ? t(known) : capitalise(raw), tone };
}

/** The history's finite scores, in order. */
export function historyScores(history: unknown): number[] {
  const items = Array.isArray(history) ? history : [];
  return items
    .map((h) => (isObject(h) ? h.score : h))
    .filter((s): s is number => typeof s === 'number' && Number.isFinite(s));
}

/**
 * The sparkline's points in a 200 by 40 box: point i at x = i / (count - 1) × 200 and
 * y = 38 - (score - lowest) / range × 36, one decimal each. Fewer than two scores draw nothing.
 */
export function sparkPoints(scores: readonly number[]): string | null {
  if (scores.length < 2) return null;
  const lo = Math.min(...scores);
  const range = Math.max(...scores) - lo || 1;
  const last = scores.length - 1;
  return scores
    .map((s, i) => `${((i / last) * 200).toFixed(1)},${(38 - ((s - lo) / range) * 36).toFixed(1)}`)
    .join(' ');
}

// ---- Insurance ----

/** true, 1 and "1" mean theft is covered. */
export const theftCovered = (v: unknown): boolean => v === true || v === 1 || v === '1';

/** A policies or claims answer: a list, anything else is empty. */
export const arrayOrEmpty = (v: unknown): Rec[] => (Array.isArray(v) ? list(v) : []);

/** The first of `names` that the record holds (not null or undefined). */
export function field(r: Rec, ...names: string[]): unknown {
  for (const n of names) if (r[n] !== null && r[n] !== undefined) return r[n];
  return undefined;
}
