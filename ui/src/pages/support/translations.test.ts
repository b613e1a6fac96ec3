import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BS_DICTIONARY } from '../../i18n/bs';
import SUPPORT_BS from '../../i18n/bs/support';
import { APPEAL_EVENT, APPEAL_STATUS, AREAS, BUG_STATUS, PUNISHMENT_TYPE, SERVICE, SEVERITY, TICKET_CATEGORY, TICKET_EVENT, TICKET_STATUS } from './labels';

const here = dirname(fileURLToPath(import.meta.url));
const i18nDir = join(here, '..', '..', 'i18n');
const pages = (dir: string) => readdirSync(dir).filter((f) => /\.(ts|vue)$/.test(f) && !f.endsWith('.test.ts')).map((f) => join(dir, f));
const FILES = [...pages(here), ...pages(join(here, '..', 'dev'))];

describe('Bosnian texts of the support and development pages', () => {
  it('has an entry for every text they pass to t() and every label of their tables', () => {
    const literal = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    const label = /\blabel: (['"])((?:\\.|(?!\1).)*)\1/g;
    const keys: string[] = [];
    for (const f of FILES) {
      const src = readFileSync(f, 'utf8');
      keys.push(...[...src.matchAll(literal), ...src.matchAll(label)].map((m) => m[2]!.replace(/\\(['"\\])/g, '$1')));
      // The values of label maps and the labels of [member, label] pairs.
      for (const m of src.matchAll(/const [A-Z_]+: Record<string, string> = \{([\s\S]*?)\};/g)) {
        keys.push(...[...m[1]!.matchAll(/: '([^']*)'/g)].map((x) => x[1]!));
      }
      keys.push(...[...src.matchAll(/\['[A-Za-z]+', '([A-Z][^']*)'\]/g)].map((m) => m[1]!));
    }
    for (const table of [TICKET_CATEGORY, TICKET_EVENT, PUNISHMENT_TYPE, APPEAL_EVENT, SERVICE]) keys.push(...Object.values(table));
    for (const table of [TICKET_STATUS, APPEAL_STATUS, BUG_STATUS, SEVERITY]) keys.push(...Object.values(table).map((r) => r.label));
    keys.push(...AREAS.map(([, l]) => l), 'Roleplay', 'Staff tools', 'Other');
    expect([...new Set(keys.filter((k) => !BS_DICTIONARY.has(k)))]).toStrictEqual([]);
  });

  it('adds only texts no other table translates', () => {
    const others = readdirSync(join(i18nDir, 'bs'))
      .filter((f) => f !== 'support.ts')
      .map((f) => readFileSync(join(i18nDir, 'bs', f), 'utf8'))
      .concat(readFileSync(join(i18nDir, 'bs.ts'), 'utf8'));
    const twice = Object.keys(SUPPORT_BS).filter((k) => {
      const quoted = `'${k.replace(/'/g, "\\'")}':`;
      return others.some((src) => src.includes(quoted));
    });
    expect(twice).toStrictEqual([]);
  });
});
