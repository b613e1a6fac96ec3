// Amounts as the vehicle pages show them, in the interface language's locale.
import { dateLocale } from '../i18n/i18n';
import { formatMoney } from './money';

export function money(amount: number): string {
  return formatMoney(amount, dateLocale());
}
