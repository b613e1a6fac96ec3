import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BS_DICTIONARY } from '../../i18n/bs';
import { ITEMS, MODES, OUTCOMES, outcomeLabel, RANKS, UPGRADES } from '../../arcade/profile/tables';
import { LOADOUTS, SHOP_CATEGORIES, SHOP_ITEMS } from '../../arcade/sim/economy';
import { CLASS_LABELS, HOW_TO_SECTIONS, LOADOUT_NOTES } from '../../arcade/play/panels';
import { MUTATOR_LABELS } from '../../arcade/play/hud';
import { chainBadge } from '../../arcade/play/screen';
import { POWERUPS } from '../../arcade/sim/economy';

const here = dirname(fileURLToPath(import.meta.url));
const FILES = [
  'GravloxView.vue', 'GxMenu.vue', 'GxCareer.vue', 'GxSettings.vue', 'GxGame.vue', 'GxHud.vue', 'GxPause.vue', 'GxShop.vue', 'GxReel.vue', 'GxStore.vue', 'GxHowTo.vue', '../../arcade/play/screen.ts', '../games/GameGravloxPage.vue',
].map((f) => join(here, f));

describe('Bosnian texts of the arcade screens', () => {
  it('has an entry for every text they pass to the translation function', () => {
    const literal = /\b(?:t|tr)\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    const keys = FILES.flatMap((f) => [...readFileSync(f, 'utf8').matchAll(literal)].map((m) => m[2]!.replace(/\\(['"\\])/g, '$1')));
    keys.push('Top rank', '1 level to {rank}', '{n} levels to {rank}', '{n} min', '{n} h');
    keys.push(...RANKS.map((r) => r.title), ...MODES.flatMap((m) => [m.label, m.description]), ...OUTCOMES.map(outcomeLabel));
    keys.push('Move up', 'Sprint', 'Gun 3 (Pack Mule)', 'Vote Exfil', 'Vote Stay', 'Auto', 'Master volume', 'Menus');
    keys.push(...Object.values(LOADOUT_NOTES), ...Object.values(CLASS_LABELS), ...Object.values(SHOP_CATEGORIES));
    keys.push(...[...SHOP_ITEMS, ...LOADOUTS].flatMap((x) => [x.label, x.description]));
    keys.push(...[...UPGRADES.filter((u) => u.offered), ...ITEMS].flatMap((x) => [x.label, x.description]));
    keys.push(...HOW_TO_SECTIONS.flatMap((x) => [x.title, x.text]));
    keys.push(...Object.values(MUTATOR_LABELS), ...POWERUPS.map((p) => p.label), 'Low', 'Medium', 'High', 'DOWN', 'DOWN {n}');
    const tiers = ['double', 'triple', 'quad', 'multi', 'rampage', 'massacre', 'carnage', 'annihilation'];
    const streaks = ['bloodthirsty', 'relentless', 'unstoppable', 'godlike', 'extinction'];
    keys.push(...tiers.map((tier) => chainBadge({ k: 'chain', p: 0, tier, count: 2 }, 0)!.label));
    keys.push(...streaks.map((tier) => chainBadge({ k: 'streak', p: 0, tier, count: 25 }, 0)!.label));
    expect(keys.length).toBeGreaterThan(50);
    expect([...new Set(keys.filter((k) => !BS_DICTIONARY.has(k)))]).toStrictEqual([]);
  });
});
