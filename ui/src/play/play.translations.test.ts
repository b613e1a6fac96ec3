import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BS_DICTIONARY } from '../i18n/bs';
import { FILTERS, NEEDS } from '../pages/library/library';
import { GAMES } from '../shell/games';
import { DESCRIPTIONS, KORVI_LABELS } from '../pages/home/home';
import { MC_SERVERS } from '../pages/games/nations';

const here = dirname(fileURLToPath(import.meta.url));
const src = join(here, '..');
/** The Play dialog and the pages that lead to it. */
const PLACES = ['play', 'pages/home', 'pages/library', 'pages/games', 'stores/launch.ts'];

function files(path: string): string[] {
  if (!existsSync(path)) return [];
  if (!statSync(path).isDirectory()) return [path];
  return readdirSync(path).flatMap((n) => files(join(path, n))).filter((f) => /\.(ts|vue)$/.test(f) && !f.endsWith('.test.ts'));
}

describe('Bosnian texts of the Play dialog and the game pages', () => {
  it('has an entry for every text they pass to t()', () => {
    const literal = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    const missing = new Set<string>();
    for (const f of PLACES.flatMap((p) => files(join(src, p)))) {
      for (const m of readFileSync(f, 'utf8').matchAll(literal)) {
        const key = m[2]!.replace(/\\(['"\\])/g, '$1');
        if (!BS_DICTIONARY.has(key)) missing.add(`${f.slice(src.length + 1)}: ${key}`);
      }
    }
    const tables = [...FILTERS.map(([, label]) => label), ...Object.values(NEEDS), ...Object.values(DESCRIPTIONS), ...Object.values(KORVI_LABELS), ...MC_SERVERS, ...GAMES.flatMap((g) => (g.where ? [g.where] : []))];
    for (const key of tables) if (!BS_DICTIONARY.has(key)) missing.add(`table: ${key}`);
    expect([...missing]).toStrictEqual([]);
  });
});
