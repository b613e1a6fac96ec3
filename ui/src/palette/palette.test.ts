// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { listItems, screenPath } from './items';
import type { PaletteItem } from './items';
import { matchItem, matchWord, normalise } from './matcher';
import { loadRecent, pushRecent, RECENT_KEY } from './recent';
import { createWikiSearch } from './wikiSearch';

const item = (id: string, label: string, hint = '', words = '', section: PaletteItem['section'] = 'screens'): PaletteItem =>
  ({ id, section, label, hint, words, run: () => {} });

describe('matcher', () => {
  it('ranks a match at the start above one at a later word start', () => {
    expect(matchItem(item('a', 'Settings'), 'set')!.score).toBe(126);
    expect(matchItem(item('b', 'Chat settings'), 'set')!.score).toBeCloseTo(105);
  });

  it('finds initials with two characters but never with one', () => {
    expect(matchItem(item('p', 'Public profile'), 'pp')).toStrictEqual({ score: 40 + 12 - 4.8, positions: [0, 7] });
    expect(matchWord(normalise('p'), 'Home Library')).toBeNull();
    expect(matchWord(normalise('hl'), 'Home Library')?.positions).toStrictEqual([0, 5]);
  });

  it('folds accents and đ', () => {
    expect(matchItem(item('c', 'Café Korvi'), 'cafe')?.positions).toStrictEqual([0, 1, 2, 3]);
    expect(matchItem(item('d', 'Ulica Đorđe'), 'dorde')).not.toBeNull();
  });

  it('drops an item when one word matches neither label nor hint', () => {
    expect(matchItem(item('x', 'Settings', 'Korvi', 'language'), 'settings language')).not.toBeNull();
    expect(matchItem(item('x', 'Settings', 'Korvi', 'language'), 'settings zebra')).toBeNull();
  });

  it('counts a hint match at 0.6 and marks nothing in the label', () => {
    const m = matchItem(item('s', 'Store', 'Korvi', 'shop pp points buy'), 'shop')!;
    expect(m.positions).toStrictEqual([]);
    expect(m.score).toBeCloseTo(0.6 * (100 - 0.2 * 6 + 8));
  });
});

describe('listing', () => {
  const screens = [item('screen:/settings', 'Settings', 'Korvi'), item('screen:/chat/settings', 'Chat settings', 'Korvi Chat')];
  const games = [item('game:rp', 'KorviRP', 'Open', 'game page', 'games')];

  it('orders sections by their best score and appends the wiki', () => {
    const wiki = [item('wiki:1', 'Settings guide', 'Wiki', '', 'wiki')];
    const sections = listItems('set', { screens, games }, [], wiki);
    expect(sections.map((s) => s.id)).toStrictEqual(['screens', 'wiki']);
    expect(sections[0]!.items.map((i) => i.id)).toStrictEqual(['screen:/settings', 'screen:/chat/settings']);
    expect(sections.flatMap((s) => s.items.map((i) => i.index))).toStrictEqual([0, 1, 2]);
    expect(sections[1]!.items[0]!.marks).toStrictEqual([0, 1, 2]);
  });

  it('shows recent items first without a query', () => {
    const sections = listItems('  ', { screens, games }, ['screen:/chat/settings', 'gone'], []);
    expect(sections.map((s) => s.id)).toStrictEqual(['recent', 'games', 'screens']);
    expect(sections[0]!.items.map((i) => i.id)).toStrictEqual(['recent-screen:/chat/settings']);
  });

  it.each([
    ['/wiki/:slug*', '/wiki'],
    ['/chat/mod/:queue?/:reportId?', '/chat/mod'],
    ['/home/community/:channelId(\\d{1,20})?', '/home/community'],
    ['/live/:id(\\d{1,20})', null],
    ['/community/:slug([a-z0-9-]{1,40})/:channelId(\\d{1,20})?', null],
  ])('screen path of %s', (path, expected) => {
    expect(screenPath(path)).toBe(expected);
  });
});

describe('recent list', () => {
  it('keeps five ids, newest first, and drops what it cannot read', () => {
    localStorage.setItem(RECENT_KEY, JSON.stringify(['a', 3, null, 'b']));
    let list = loadRecent();
    expect(list).toStrictEqual(['a', 'b']);
    for (const id of ['c', 'd', 'e', 'f', 'b']) list = pushRecent(list, id);
    expect(list).toStrictEqual(['b', 'f', 'e', 'd', 'c']);
    expect(loadRecent()).toStrictEqual(list);
    localStorage.setItem(RECENT_KEY, '{oops');
    expect(loadRecent()).toStrictEqual([]);
  });
});

describe('wiki search', () => {
  afterEach(() => vi.useRealTimers());

  it('waits 250 ms, restarts on typing and drops late answers', async () => {
    vi.useFakeTimers();
    const pending: Array<(v: unknown) => void> = [];
    const queries: string[] = [];
    const states: Array<{ searching: boolean; results: unknown[] }> = [];
    const search = createWikiSearch(
      (q) => {
        queries.push(q);
        return new Promise((resolve) => pending.push(resolve));
      },
      (s) => states.push(s),
    );
    search.update('w');
    expect(states.at(-1)).toMatchObject({ searching: false, results: [] });
    search.update('wi');
    vi.advanceTimersByTime(200);
    search.update('wik');
    vi.advanceTimersByTime(249);
    expect(queries).toStrictEqual([]);
    vi.advanceTimersByTime(1);
    expect(queries).toStrictEqual(['wik']);
    search.update('wiki');
    vi.advanceTimersByTime(250);
    pending[0]!({ results: [{ id: 1, title: 'Old', slug: 'old' }] });
    pending[1]!({ results: Array.from({ length: 9 }, (_, i) => ({ id: i, title: `T${i}`, slug: `s${i}` })) });
    await vi.runAllTimersAsync();
    expect(states.at(-1)!.results).toHaveLength(6);
    expect((states.at(-1)!.results[0] as { title: string }).title).toBe('T0');
  });
});
