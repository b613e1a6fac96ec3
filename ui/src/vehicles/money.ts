// The money and time rules of the vehicle pages. Amounts are in-game dollars with cents.

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** Whole cents of an amount, halves upward; 0 for anything that is not a number. */
export function cents(v: unknown): number {
  const n = finite(v);
  // 15 significant digits first, so 1.005 is read as written rather than as 1.00499999...
  return Math.round(Number((n * 100).toPrecision(15)));
}

/** An amount rounded to the nearest cent, halves upward; 0 for anything that is not a number. */
export function roundCents(v: unknown): number {
  return cents(v) / 100;
}

export interface QuoteLine {
  label: string;
  amount: number;
}

/** The lines of an answer: label texts and amounts; anything else is skipped. */
export function readLines(v: unknown): QuoteLine[] {
  if (!Array.isArray(v)) return [];
  return v.filter(isObject).map((l) => ({ label: typeof l.label === 'string' ? l.label : '', amount: finite(l.amount) }));
}

/**
 * Whether a quote adds up: "lines" when its lines do not sum to its total, "bank" when its bank minus its
 * total is not its bank after, else null. Differences below a cent do not count.
 */
export function quoteCheck(quote: unknown): 'lines' | 'bank' | null {
  const q = isObject(quote) ? quote : {};
  const sum = readLines(q.lines).reduce((s, l) => s + l.amount, 0);
  if (Math.abs(cents(sum) - cents(q.total)) >= 1) return 'lines';
  if (Math.abs(cents(finite(q.bank) - finite(q.total)) - cents(q.bankAfter)) >= 1) return 'bank';
  return null;
}

/** What cancelling a factory order gives back: half its total, rounded, while it is "ordered"; else 0. */
export function orderRefund(order: unknown): number {
  const o = isObject(order) ? order : {};
  return o.status === 'ordered' ? Math.round(finite(o.total) / 2) : 0;
}

/** What cancelling a workshop booking gives back: a paid NPC mod bay booking in full, any other nothing. */
export function bookingRefund(booking: unknown): number {
  const b = isObject(booking) ? booking : {};
  return b.kind === 'npc_bay' && b.status === 'paid' ? roundCents(b.total) : 0;
}

export const EXTRA_PAYMENT_MIN = 100;
export const EXTRA_PAYMENT_STEP = 50;

/**
 * The range of an early loan payment: 100 to the remaining balance minus 1, rounded down, only without
 * arrears and fees and when that maximum is at least 100; else null.
 */
export function extraPaymentRange(loan: unknown): { min: number; max: number } | null {
  const l = isObject(loan) ? loan : {};
  if (finite(l.arrears) > 0 || finite(l.fees) > 0) return null;
  const max = Math.floor(finite(l.remaining) - 1);
  return max >= EXTRA_PAYMENT_MIN ? { min: EXTRA_PAYMENT_MIN, max } : null;
}

/** Where the early-payment control starts: 500, or the maximum when that is lower. */
export function extraPaymentStart(range: { max: number }): number {
  return Math.min(500, range.max);
}

/** Whole minutes until a time, rounded up and never below 0; 0 for an empty or unreadable time. */
export function minutesUntil(time: unknown, now: number = Date.now()): number {
  let at: number;
  if (typeof time === 'number' && Number.isFinite(time)) at = time;
  else if (typeof time === 'string' && time.trim()) at = Date.parse(time);
  else return 0;
  if (!Number.isFinite(at)) return 0;
  return Math.max(0, Math.ceil((at - now) / 60000));
}

/** "{h} h {m} min", "{h} h" or "{m} min", with the given unit labels. */
export function durationText(minutes: number, units: { h: string; min: string } = { h: 'h', min: 'min' }): string {
  const total = Math.max(0, Math.round(finite(minutes)));
  const h = Math.floor(total / 60);
  const m = total % 60;
  if (h && m) return `${h} ${units.h} ${m} ${units.min}`;
  if (h) return `${h} ${units.h}`;
  return `${m} ${units.min}`;
}

/** An amount as the pages show it: "$" with grouping and cents only when there are any. */
export function formatMoney(amount: number, locale = 'en-GB'): string {
  const c = cents(amount);
  const sign = c < 0 ? '-' : '';
  const abs = Math.abs(c) / 100;
  const whole = Number.isInteger(abs);
  return sign + '$' + abs.toLocaleString(locale, { minimumFractionDigits: whole ? 0 : 2, maximumFractionDigits: 2 });
}
