import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BS_DICTIONARY } from '../../i18n/bs';

const here = dirname(fileURLToPath(import.meta.url));
const uiSrc = join(here, '..', '..');

/** The settings page and the shared widgets. */
const FILES = [
  ...readdirSync(here).filter((f) => /\.(ts|vue)$/.test(f) && !f.endsWith('.test.ts')).map((f) => join(here, f)),
  ...['PageTabs', 'StaleNote', 'Unavailable', 'Modal', 'ExtLink', 'Avatar', 'SceneArt', 'CommunityTabs'].map((n) =>
    join(uiSrc, 'components', `${n}.vue`),
  ),
];

describe('Bosnian texts of the settings page and the shared widgets', () => {
  it('has an entry for every literal text passed to t()', () => {
    const literal = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    const missing: string[] = [];
    for (const f of FILES) {
      for (const m of readFileSync(f, 'utf8').matchAll(literal)) {
        const key = m[2]!.replace(/\\(['"\\])/g, '$1');
        if (!BS_DICTIONARY.has(key)) missing.push(`${f.slice(uiSrc.length + 1)}: ${key}`);
      }
    }
    expect(missing).toStrictEqual([]);
  });
});
