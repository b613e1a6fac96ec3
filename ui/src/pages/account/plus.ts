// KorviRP+ subscription rules shared by the store's card and the subscription page: whether it is
// active, the status pill, the renewal sentence and the price sentence.
import { t } from '../../i18n/i18n';
import { dateLocale } from '../../i18n/i18n';
import { formatDate } from '../../i18n/format';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** The members of a subscription status answer this interface reads; wrong types count as missing. */
export interface SubStatus {
  status: string;
  daysLeft: number;
  startedAt: string;
  expiresAt: string;
  lastPaymentAt: string;
  billingModel: string;
  nextPaymentAt: string;
  cancelRequested: boolean;
}

export function readSub(v: unknown): SubStatus | null {
  if (!isObject(v)) return null;
  const billing = isObject(v.billing) ? v.billing : {};
  return {
    status: text(v.status),
    daysLeft: num(v.days_left) ?? 0,
    startedAt: text(v.started_at),
    expiresAt: text(v.expires_at),
    lastPaymentAt: text(v.last_payment_at),
    billingModel: text(billing.model),
    nextPaymentAt: text(billing.next_payment_at),
    cancelRequested: billing.cancel_requested === true,
  };
}

export interface PurchaseState {
  paused: boolean;
  message: string;
  pricePence: number | null;
  monthly: boolean;
}

export function readPurchase(v: unknown): PurchaseState | null {
  if (!isObject(v)) return null;
  return { paused: v.paused === true, message: text(v.message), pricePence: num(v.price_pence), monthly: v.renews === 'monthly' };
}

/** Active or cancelled with days still left. */
export function isActive(sub: SubStatus | null): boolean {
  return !!sub && (sub.status === 'active' || sub.status === 'cancelled') && sub.daysLeft > 0;
}

const cancelled = (sub: SubStatus) => sub.status === 'cancelled' || sub.cancelRequested;

export function pillText(sub: SubStatus | null): string {
  if (!isActive(sub)) return t('Not active');
  return cancelled(sub!) ? t('Cancelled, still active') : t('Active');
}

export const daysLeftText = (n: number): string => t('{n} days left', { n });

/** The sentence under an active subscription, or '' without an end date. */
export function renewalText(sub: SubStatus | null): string {
  if (!sub || !sub.expiresAt) return '';
  const until = formatDate(sub.expiresAt);
  if (cancelled(sub)) return `${t('Cancelled. It stays active until {date}.', { date: until })} (${daysLeftText(sub.daysLeft)})`;
  if (sub.billingModel === 'tebex_monthly' && sub.nextPaymentAt) {
    return t('Renews on {date}.', { date: formatDate(sub.nextPaymentAt) });
  }
  return `${t('Ends on {date}. It does not renew by itself.', { date: until })} (${daysLeftText(sub.daysLeft)})`;
}

/** Pounds in the interface's locale; '' when the state has no price. */
export function priceText(state: PurchaseState | null): string {
  if (!state || state.pricePence === null) return '';
  const price = new Intl.NumberFormat(dateLocale(), { style: 'currency', currency: 'GBP' }).format(state.pricePence / 100);
  return state.monthly ? `${price} ${t('a month, cancel any time')}.` : `${price}.`;
}

/** The billing line of the status card. */
export function billingText(sub: SubStatus): string {
  return sub.billingModel === 'tebex_monthly' ? t('Monthly through Tebex') : t('One-off period, does not renew');
}
