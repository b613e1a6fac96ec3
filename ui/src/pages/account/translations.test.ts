import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BS_DICTIONARY } from '../../i18n/bs';
import { rankLabel } from '../../stores/session';

const here = dirname(fileURLToPath(import.meta.url));
const uiSrc = join(here, '..', '..');
const code = (dir: string) =>
  readdirSync(dir).filter((f) => /\.(ts|vue)$/.test(f) && !f.endsWith('.test.ts')).map((f) => join(dir, f));

/** The sign-in, account, profile, privacy and Discord pages with their shared functions and widgets. */
const FILES = [
  ...code(here), ...code(join(uiSrc, 'pages', 'login')), ...code(join(uiSrc, 'account')),
  ...['FilePicker.vue', 'filePicker.ts', 'ServerSwitch.vue'].map((f) => join(uiSrc, 'components', f)),
];

describe('Bosnian texts of the sign-in and account pages', () => {
  it('has an entry for every text they pass to t(), and for the labels they translate by name', () => {
    const literal = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    // Labels kept in tables and passed to t() by name: `label: '...'` and the entries of *_LABELS maps.
    const label = /\b(?!key\b)[a-zA-Z]+: (['"])((?:\\.|(?!\1).)*)\1/g;
    const missing: string[] = [];
    for (const f of FILES) {
      const text = readFileSync(f, 'utf8');
      const tables = f.endsWith('.vue') ? [...text.matchAll(/const [A-Z_]+ *(?::[^=]+)?= \{[\s\S]*?\};|const TEXTS[\s\S]*?\];/g)].map((m) => m[0]).join('\n') : '';
      const keys = [...text.matchAll(literal), ...tables.matchAll(label)].map((m) => m[2]!.replace(/\\(['"\\])/g, '$1'));
      for (const key of keys) if (!BS_DICTIONARY.has(key)) missing.push(`${f.slice(uiSrc.length + 1)}: ${key}`);
    }
    for (const me of [null, { isManagement: true }, ...[0, 1, 2, 3, 4].map((adminLevel) => ({ adminLevel })), { adminLevel: 0, subscriptionTier: 'x' }]) {
      const rank = rankLabel(me);
      if (rank !== 'KorviRP+' && !BS_DICTIONARY.has(rank)) missing.push(`rank: ${rank}`);
    }
    expect(missing).toStrictEqual([]);
  });
});
