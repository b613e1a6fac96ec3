// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { branchOpen, createWikiSearch, isPageAnswer, redirectOf, rootOpen, slugOfRoute, treeOf } from './wiki';
import type { WikiNode } from './wiki';

describe('slugOfRoute', () => {
  it.each([
    [['guides', 'cars'], 'guides/cars'],
    [[], ''],
    [['', ''], ''],
    ['guides/', 'guides'],
    [undefined, ''],
  ])('%j gives %j', (param, slug) => {
    expect(slugOfRoute(param)).toBe(slug);
  });
});

describe('answers', () => {
  it('tells pages, redirects and trees apart', () => {
    expect(isPageAnswer({ page: null, html: null })).toBe(true);
    expect(isPageAnswer({ redirect: 'a' })).toBe(false);
    expect(redirectOf({ redirect: 'guides/cars' })).toBe('guides/cars');
    expect(redirectOf({ redirect: '' })).toBeNull();
    expect(treeOf({ tree: [{ id: 1, slug: 'a', title: 'A' }, { id: 2 }, 'x'] })).toStrictEqual([{ id: 1, slug: 'a', title: 'A' }]);
    expect(treeOf([{ id: 1, slug: 'a', title: 'A' }])).toStrictEqual([]);
  });
});

describe('the tree', () => {
  const root: WikiNode = { id: 1, slug: 'guides', title: 'Guides', children: [] };
  it('opens a root by the player choice, else by the current slug', () => {
    expect(rootOpen(root, new Map(), 'guides/cars')).toBe(true);
    expect(rootOpen(root, new Map(), 'guidesx')).toBe(false);
    expect(rootOpen(root, new Map(), '')).toBe(false);
    expect(rootOpen(root, new Map([['guides', false]]), 'guides/cars')).toBe(false);
    expect(rootOpen(root, new Map([['guides', true]]), '')).toBe(true);
  });
  it('lists a child branch for the current page and its ancestors only', () => {
    const child: WikiNode = { id: 2, slug: 'guides/cars', title: 'Cars' };
    expect(branchOpen(child, 'guides/cars')).toBe(true);
    expect(branchOpen(child, 'guides/cars/tuning')).toBe(true);
    expect(branchOpen(child, 'guides/carsx')).toBe(false);
  });
});

describe('createWikiSearch', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('waits 300 ms after the last key and ignores short texts', async () => {
    const run = vi.fn(async (q: string) => ({ results: [{ id: 1, slug: 'a', title: q }] }));
    const s = createWikiSearch(run);
    s.update('c');
    expect(s.state.active).toBe(false);
    s.update('ca');
    s.update('car');
    await vi.advanceTimersByTimeAsync(299);
    expect(run).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(run).toHaveBeenCalledTimes(1);
    expect(run).toHaveBeenCalledWith('car');
    expect(s.state.results.map((h) => h.title)).toStrictEqual(['car']);
    s.update(' c ');
    expect(s.state.active).toBe(false);
    expect(s.state.results).toStrictEqual([]);
  });

  it('applies only the latest search, whatever order the answers come in', async () => {
    const answers: Array<(v: unknown) => void> = [];
    const s = createWikiSearch(() => new Promise((resolve) => answers.push(resolve)));
    s.update('first');
    await vi.advanceTimersByTimeAsync(300);
    s.update('second');
    await vi.advanceTimersByTimeAsync(300);
    expect(s.state.searching).toBe(true);
    answers[1]!({ results: [{ id: 2, slug: 's', title: 'Second' }] });
    await vi.advanceTimersByTimeAsync(0);
    answers[0]!({ results: [{ id: 1, slug: 'f', title: 'First' }] });
    await vi.advanceTimersByTimeAsync(0);
    expect(s.state.results.map((h) => h.title)).toStrictEqual(['Second']);
    expect(s.state.searching).toBe(false);
  });

  it('shows the failure of the latest search and clears it on a short text', async () => {
    const s = createWikiSearch(async () => {
      throw { kind: 'invalid', message: 'Search for 1 to 100 characters' };
    });
    s.update('abc');
    await vi.advanceTimersByTimeAsync(300);
    expect(s.state.error).toBe('Search for 1 to 100 characters');
    s.update('');
    expect(s.state.error).toBeNull();
  });

  it('a cancelled search never runs', async () => {
    const run = vi.fn(async () => ({ results: [] }));
    const s = createWikiSearch(run);
    s.update('abc');
    s.cancel();
    await vi.advanceTimersByTimeAsync(1000);
    expect(run).not.toHaveBeenCalled();
  });
});
