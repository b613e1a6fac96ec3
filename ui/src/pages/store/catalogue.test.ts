// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { setLanguage } from '../../i18n/i18n';
import { KP_ITEMS, itemDescription, kpShort } from './catalogue';

describe('the points catalogue', () => {
  it('holds the twelve items with their limits and words the outfit slots', () => {
    expect(KP_ITEMS.map((i) => [i.id, i.kpCost, i.standing, i.maxOwned])).toHaveLength(12);
    const outfit = KP_ITEMS.find((i) => i.id === 'extra_outfit_slots')!;
    expect(itemDescription(outfit)).toBe('Add 10 more wardrobe outfit slots, up to 3000 in total.');
    setLanguage('bs');
    expect(itemDescription(outfit)).toBe('Dodaj još 10 mjesta za odjeću u ormaru, najviše 3000 ukupno.');
    setLanguage('en');
  });

  it('counts what is still missing only for a known, short balance', () => {
    expect(kpShort(null, 500)).toBe(0);
    expect(kpShort(500, 500)).toBe(0);
    expect(kpShort(120.5, 500)).toBe(380);
  });
});
