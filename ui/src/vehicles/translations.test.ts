import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BS_DICTIONARY } from '../i18n/bs';

const here = dirname(fileURLToPath(import.meta.url));
const uiSrc = join(here, '..');
const sources = (dir: string) => readdirSync(dir).filter((f) => /\.(ts|vue)$/.test(f) && !f.endsWith('.test.ts')).map((f) => join(dir, f));
const FILES = [...sources(here), ...sources(join(uiSrc, 'pages', 'vehicles'))];

describe('Bosnian texts of the vehicle pages', () => {
  it('has an entry for every text they pass to t() and every label of their tables', () => {
    const literal = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    const label = /\b(?:label|title|text|hint): (['"])((?:\\.|(?!\1).)*)\1/g;
    const maps = /const [A-Z_]+: Record<string, string> = \{([\s\S]*?)\};/g;
    const lists = /const (?:TINTS|SIDES) = \[([^\]]*)\]/g;
    const missing: string[] = [];
    for (const f of FILES) {
      const src = readFileSync(f, 'utf8');
      const keys = [...src.matchAll(literal), ...src.matchAll(label)].map((m) => m[2]!);
      for (const m of src.matchAll(maps)) keys.push(...[...m[1]!.matchAll(/: (['"])((?:\\.|(?!\1).)*)\1/g)].map((x) => x[2]!));
      for (const m of src.matchAll(lists)) keys.push(...[...m[1]!.matchAll(/(['"])((?:\\.|(?!\1).)*)\1/g)].map((x) => x[2]!));
      for (const key of keys.map((k) => k.replace(/\\(['"\\])/g, '$1'))) {
        if (key && !BS_DICTIONARY.has(key)) missing.push(key);
      }
    }
    expect([...new Set(missing)]).toStrictEqual([]);
  });
});
