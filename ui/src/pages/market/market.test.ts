import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../i18n/i18n';
import { filterProperties, formatPercent, formatStockPrice, listedProperties, pickCategory, priceRows } from './market';

afterEach(() => setLanguage('en'));

describe('listedProperties', () => {
  it.each([
    ['x 0, y 0 is inside the evacuated area', { x: 0, y: 0, price: 5 }, false],
    ['a corner belongs to the area', { x: -3300, y: 900, price: 5 }, false],
    ['x 3,001 is outside', { x: 3001, y: 0, price: 5 }, true],
    ['y 901 is outside', { x: 0, y: 901, price: 5 }, true],
    ['no coordinates', { price: 5 }, false],
    ['coordinates as texts', { x: '4000', y: '0', price: 5 }, false],
    ['price 0', { x: 4000, y: 0, price: 0 }, false],
  ])('%s', (_name, p, listed) => {
    expect(listedProperties([p]).length === 1).toBe(listed);
  });

  it('filters by the joined name, street and zone and sorts', () => {
    const list = listedProperties([
      { name: 'B house', street: 'Elm', zone: 'Paleto', type: 'house', price: 300, x: 4000, y: 0 },
      { name: 'A flat', street: 'Oak', zone: 'Sandy', type: 'apartment', price: 100, x: 4000, y: 0 },
      { name: 'C shop', street: 'Elm', zone: 'Sandy', type: 'shop', price: 200, x: 4000, y: 0 },
    ]);
    const names = (f: Partial<Parameters<typeof filterProperties>[1]>) =>
      filterProperties(list, { search: '', type: '', zone: '', sort: 'cheap', ...f }).map((p) => p.name);
    expect(names({})).toStrictEqual(['A flat', 'C shop', 'B house']);
    expect(names({ sort: 'dear' })).toStrictEqual(['B house', 'C shop', 'A flat']);
    expect(names({ sort: 'name', search: ' ELM ' })).toStrictEqual(['B house', 'C shop']);
    expect(names({ search: 'elm sandy' })).toStrictEqual(['C shop']);
    expect(names({ zone: 'Sandy', type: 'shop' })).toStrictEqual(['C shop']);
  });
});

describe('prices and stocks', () => {
  it.each([
    [0.456, 'en', '+0.46%'],
    [-2.25, 'en', '-2.3%'],
    [12, 'en', '+12%'],
    [-0.5, 'bs', '-0,5%'],
    [1234.56, 'en', '+1,234.6%'],
  ])('formatPercent(%s) in %s', (value, lang, text) => {
    setLanguage(lang);
    expect(formatPercent(value)).toBe(text);
  });

  it('selects the current category, else store_247, else the first', () => {
    expect(pickCategory(['fuel', 'store_247'], null)).toBe('store_247');
    expect(pickCategory(['fuel', 'store_247'], 'fuel')).toBe('fuel');
    expect(pickCategory(['fuel', 'ammo'], 'gone')).toBe('fuel');
    expect(pickCategory([], null)).toBeNull();
  });

  it('shows at most 150 rows of what matches', () => {
    const items = Array.from({ length: 200 }, (_, i) => ({ itemName: `Item ${i}` }));
    expect([priceRows(items, '').rows.length, priceRows(items, '').total]).toStrictEqual([150, 200]);
    expect(priceRows(items, 'item 19').total).toBe(11);
    expect(formatStockPrice(3)).toBe('$3.00');
  });
});
