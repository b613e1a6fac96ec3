// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { formatDate } from '../../i18n/format';
import { setLanguage } from '../../i18n/i18n';
import { isActive, pillText, priceText, readPurchase, readSub, renewalText } from './plus';

afterEach(() => setLanguage('en'));

const sub = (extra: Record<string, unknown>) => readSub({ status: 'active', days_left: 3, expires_at: '2026-06-01T00:00:00Z', ...extra });

describe('the KorviRP+ status', () => {
  it('is active when active or cancelled with days left, and words its pill', () => {
    const cases: Array<[Record<string, unknown>, boolean, string]> = [
      [{ status: 'cancelled', days_left: 3 }, true, 'Cancelled, still active'],
      [{ status: 'cancelled', days_left: 0 }, false, 'Not active'],
      [{ status: 'active', days_left: 10, billing: { cancel_requested: true } }, true, 'Cancelled, still active'],
      [{ status: 'active', days_left: 10 }, true, 'Active'],
      [{ status: 'expired', days_left: 10 }, false, 'Not active'],
      [{ status: 'active', days_left: '10' }, false, 'Not active'],
    ];
    for (const [extra, active, pill] of cases) {
      expect(isActive(sub(extra)), JSON.stringify(extra)).toBe(active);
      expect(pillText(sub(extra))).toBe(pill);
    }
    expect(readSub('nope')).toBeNull();
    expect(isActive(null)).toBe(false);
  });

  it('words the renewal by how it ends', () => {
    expect(renewalText(sub({ expires_at: null }))).toBe('');
    expect(renewalText(sub({ status: 'cancelled' }))).toMatch(/^Cancelled\. It stays active until .+2026\. \(3 days left\)$/);
    expect(renewalText(sub({ billing: { model: 'tebex_monthly', next_payment_at: '2026-06-01T00:00:00Z' } }))).toMatch(/^Renews on .+2026\.$/);
    expect(renewalText(sub({ billing: { model: 'tebex_monthly' } }))).toMatch(/^Ends on .+\. It does not renew by itself\. \(3 days left\)$/);
  });

  it('ends a Bosnian sentence on its date with the date\'s own full stop', () => {
    setLanguage('bs');
    const date = formatDate('2026-12-21T12:00:00Z');
    expect(date.endsWith('.')).toBe(true);
    const at = { expires_at: '2026-12-21T12:00:00Z' };
    expect([
      renewalText(sub({ ...at, status: 'cancelled' })),
      renewalText(sub({ ...at, billing: { model: 'tebex_monthly', next_payment_at: '2026-12-21T12:00:00Z' } })),
      renewalText(sub({ ...at, billing: { model: 'tebex_monthly' } })),
    ]).toStrictEqual([
      `Otkazano. Ostaje aktivno do ${date} (još 3 dana)`,
      `Obnavlja se ${date}`,
      `Ističe ${date} Ne obnavlja se samo. (još 3 dana)`,
    ]);
  });

  it('writes the price in the interface language', () => {
    expect(priceText(readPurchase({ price_pence: 499, renews: 'monthly' }))).toBe('£4.99 a month, cancel any time.');
    expect(priceText(readPurchase({ price_pence: 1500, renews: 'once' }))).toBe('£15.00.');
    expect(priceText(readPurchase({ price_pence: '499' }))).toBe('');
    setLanguage('bs');
    expect(priceText(readPurchase({ price_pence: 499, renews: 'monthly' }))).toMatch(/^4,99\s(£|GBP) mjesečno, otkaži kad god želiš\.$/);
  });
});
