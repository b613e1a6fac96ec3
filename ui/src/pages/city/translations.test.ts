import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BS_DICTIONARY } from '../../i18n/bs';
import { BLOCKS, GAME_ONLY } from './gameSettings';

const here = dirname(fileURLToPath(import.meta.url));
const uiSrc = join(here, '..', '..');
const FILES = [
  ...readdirSync(here).filter((f) => /\.(ts|vue)$/.test(f) && !f.endsWith('.test.ts')).map((f) => join(here, f)),
  ...['CharacterPicker.vue', 'AssetsStatus.vue', 'assetsStatus.ts', 'Unavailable.vue'].map((f) => join(uiSrc, 'components', f)),
  join(uiSrc, 'composables', 'useCurrentCharacter.ts'),
];

describe('Bosnian texts of the city pages', () => {
  it('has an entry for every text they pass to t() and every label of their tables', () => {
    const literal = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    // Labels in tables: `label: '...'`, `title: '...'`, `text: '...'` and the values of the label maps.
    const label = /\b(?:label|title|text|hint): (['"])((?:\\.|(?!\1).)*)\1/g;
    const maps = /const [A-Z_]+: Record<string, string> = \{([\s\S]*?)\};/g;
    const missing: string[] = [];
    for (const f of FILES) {
      const src = readFileSync(f, 'utf8');
      const keys = [...src.matchAll(literal), ...src.matchAll(label)].map((m) => m[2]!);
      for (const m of src.matchAll(maps)) keys.push(...[...m[1]!.matchAll(/: (['"])((?:\\.|(?!\1).)*)\1/g)].map((x) => x[2]!));
      for (const key of keys.map((k) => k.replace(/\\(['"\\])/g, '$1'))) {
        if (!BS_DICTIONARY.has(key)) missing.push(`${f.slice(uiSrc.length + 1)}: ${key}`);
      }
    }
    for (const b of BLOCKS) {
      for (const key of [b.title, ...b.fields.flatMap((f) => [f.label, ...('hint' in f && f.hint ? [f.hint] : []), ...(f.type === 'select' ? f.options.map((o) => o.label) : [])])]) {
        if (!BS_DICTIONARY.has(key)) missing.push(`settings: ${key}`);
      }
    }
    for (const key of GAME_ONLY) if (!BS_DICTIONARY.has(key)) missing.push(`settings: ${key}`);
    expect([...new Set(missing)]).toStrictEqual([]);
  });
});
