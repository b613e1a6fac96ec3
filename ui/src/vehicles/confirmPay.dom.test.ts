// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { mountComponent, removeMounted } from '../test/mount';

afterEach(removeMounted);

async function dialog(props: Record<string, unknown>) {
  const events: string[] = [];
  const w = await mountComponent(() => import('./ConfirmPay.vue'), {
    title: 'Tow to Legion Square',
    lines: [{ label: 'Tow fee', amount: 150 }, { label: 'Discount', amount: -20.5 }],
    total: 129.5,
    ...props,
    onConfirm: () => events.push('confirm'),
    onClose: () => events.push('close'),
  });
  const q = (sel: string) => document.body.querySelector(sel) as HTMLElement | null;
  const button = () => q('[data-test="cp-confirm"]') as HTMLButtonElement;
  return { ...w, events, q, button };
}

describe('the payment dialog', () => {
  it('pays from a bank that holds enough, showing the bank after, with "Pay" and the total', async () => {
    const d = await dialog({ bank: 1000 });
    expect(d.q('[data-test="cp-after"]')!.textContent).toContain('$870.50');
    expect(d.q('[data-test="confirm-pay"]')!.textContent).toContain('-$20.50');
    expect(d.button().textContent!.trim()).toBe('Pay $129.50');
    d.button().click();
    expect(d.events).toEqual(['confirm']);
    d.unmount();
  });

  it.each([
    ['a short bank in pay mode', { bank: 100 }, true, 'Not enough money in the bank.'],
    ['a short bank in later mode only warns', { bank: 100, mode: 'later', action: 'Book it' }, false, 'The mechanic cannot accept it until it does.'],
    ['no bank figure in pay mode', {}, true, null],
    ['busy', { bank: 1000, busy: true }, true, null],
    ['disabled', { bank: 1000, disabled: true }, true, null],
  ])('%s', async (_, props, disabled, sentence) => {
    const d = await dialog(props);
    expect(d.button().disabled).toBe(disabled);
    if (sentence) expect(d.q('[data-test="cp-short"]')!.textContent).toContain(sentence);
    d.button().click();
    expect(d.events).toEqual(disabled ? [] : ['confirm']);
    d.unmount();
  });

  it('a cancellation names the total "Back to the bank" and shows no bank lines', async () => {
    const d = await dialog({ bank: 10, mode: 'cancel', action: 'Cancel it', lines: [], total: 500 });
    expect(d.q('[data-test="cp-total"]')!.textContent).toContain('Back to the bank');
    expect(d.q('[data-test="cp-after"]')).toBeNull();
    expect(d.button().disabled).toBe(false);
    d.unmount();
  });

  it('shows a server text as text', async () => {
    const d = await dialog({ bank: 1000, error: 'Refused <img src=x onerror=alert(1)>' });
    expect(d.q('[data-test="cp-error"]')!.textContent).toBe('Refused <img src=x onerror=alert(1)>');
    expect(d.q('[data-test="cp-error"] img')).toBeNull();
    d.unmount();
  });
});
