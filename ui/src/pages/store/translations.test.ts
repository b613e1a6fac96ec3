import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BS_DICTIONARY } from '../../i18n/bs';
import { CATEGORY_LABELS, KP_ITEMS } from './catalogue';
import { SLOT_LABELS } from '../../stores/cosmetics';

const here = dirname(fileURLToPath(import.meta.url));
const FILES = [
  'StorePage.vue', 'CosmeticsShop.vue', 'catalogue.ts', 'look.ts', '../id/KorviIdPage.vue', '../id/id.ts',
  '../account/SubscriptionPage.vue', '../account/plus.ts', '../../stores/cosmetics.ts', '../../stores/chatErrors.ts',
  '../../stores/friends.ts', '../../shell/FriendsRail.vue',
].map((f) => join(here, f));

describe('Bosnian texts of the Korvi ID, store and KorviRP+ pages', () => {
  it('has an entry for every text they pass to t() and every label of their tables', () => {
    const literal = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    const keys: string[] = [];
    for (const f of FILES) {
      const src = readFileSync(f, 'utf8');
      keys.push(...[...src.matchAll(literal)].map((m) => m[2]!.replace(/\\(['"\\])/g, '$1')));
      keys.push(...[...src.matchAll(/\blabel: '([^']*)'/g)].map((m) => m[1]!));
    }
    keys.push(...Object.values(CATEGORY_LABELS), ...Object.values(SLOT_LABELS));
    for (const item of KP_ITEMS) keys.push(item.name, item.description, ...(item.standing ? [item.standing] : []));
    expect([...new Set(keys.filter((k) => !BS_DICTIONARY.has(k)))]).toStrictEqual([]);
  });
});
