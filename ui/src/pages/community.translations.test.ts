import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BS_DICTIONARY } from '../i18n/bs';
import { ANSWER_NAMES, BADGE_NAMES, CATEGORY_NAMES, STATUS_PILLS } from './events/events';
import { PRICE_CATEGORY_NAMES, SECTOR_NAMES, TYPE_NAMES } from './market/market';
import { CHANGE_CATEGORIES } from './news/news';

const here = dirname(fileURLToPath(import.meta.url));
const FILES = [
  'news/NewsPage.vue', 'news/news.ts', 'events/EventsPage.vue', 'events/EventDetails.vue', 'events/HostEventDialog.vue',
  'events/events.ts', 'rules/RulesPage.vue', 'market/MarketPage.vue', 'leaderboards/LeaderboardsPage.vue',
  'leaderboards/leaderboards.ts', 'help/HelpCentrePage.vue',
].map((f) => join(here, f));

describe('Bosnian texts of the news, events, rules, market, leaderboards and help pages', () => {
  it('has an entry for every text they pass to t() and every label of their tables', () => {
    const literal = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    // Labels in template tuples (['prices', 'Prices']) and the statistic cards (['Accounts', ...]).
    const tuple = /\[\s*'[a-z]+', '([^']+)'\]|\[\s*'([A-Z][^']+)', /g;
    const keys: string[] = [];
    for (const f of FILES) {
      const text = readFileSync(f, 'utf8');
      keys.push(...[...text.matchAll(literal)].map((m) => m[2]!.replace(/\\(['"\\])/g, '$1')));
      keys.push(...[...text.matchAll(tuple)].map((m) => (m[1] ?? m[2])!));
    }
    keys.push('Pick a start time in the future.', 'The end has to be after the start.', 'The banner link has to start with https://');
    for (const table of [ANSWER_NAMES, BADGE_NAMES, CATEGORY_NAMES, TYPE_NAMES, PRICE_CATEGORY_NAMES, SECTOR_NAMES]) keys.push(...Object.values(table));
    for (const table of [STATUS_PILLS, CHANGE_CATEGORIES]) keys.push(...Object.values(table).map((v) => v.label));
    expect([...new Set(keys.filter((k) => !BS_DICTIONARY.has(k)))]).toStrictEqual([]);
  });
});
