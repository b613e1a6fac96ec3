import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BS_DICTIONARY } from '../../i18n/bs';
import BOARDS_BS from '../../i18n/bs/devboards';

const here = dirname(fileURLToPath(import.meta.url));
const i18nDir = join(here, '..', '..', 'i18n');
const FILES = [
  'ReportChatPage.vue', 'reportChat.ts', 'IdeasPage.vue', 'HelpIdeas.vue', 'ModRequestsPage.vue', 'boards.ts', 'useBoard.ts',
  'BoardComments.vue', 'BoardDevForm.vue', 'VoteButton.vue', '../staff/StaffPage.vue', '../staff/staff.ts',
].map((f) => join(here, f));

/** Every English text the files pass to t() or keep in their label tables. */
function keysOf(src: string): string[] {
  const q = `(['"])((?:\\\\.|(?!\\1).)*)\\1`;
  const keys: string[] = [];
  for (const re of [new RegExp(`\\bt\\(\\s*${q}`, 'g'), new RegExp(`\\b(?:label|title|body): ${q}`, 'g')]) {
    keys.push(...[...src.matchAll(re)].map((m) => m[2]!.replace(/\\(['"\\])/g, '$1')));
  }
  // The values of label maps and the labels of [member, label] pairs.
  for (const m of src.matchAll(/const [A-Z_]+: Readonly<Record<string, string>> = \{([\s\S]*?)\};/g)) {
    keys.push(...[...m[1]!.matchAll(/: '([^']*)'/g)].map((x) => x[1]!));
  }
  keys.push(...[...src.matchAll(/\['[a-z_]+', '([A-Z][^']*)'\]/g)].map((m) => m[1]!));
  return keys;
}

describe('Bosnian texts of the report chat, the boards and the staff page', () => {
  it('has an entry for every text they show', () => {
    const keys = FILES.flatMap((f) => keysOf(readFileSync(f, 'utf8')));
    expect(keys.length).toBeGreaterThan(100);
    expect([...new Set(keys.filter((k) => k && !BS_DICTIONARY.has(k)))]).toStrictEqual([]);
  });

  it('adds only texts no other table translates', () => {
    const others = readdirSync(join(i18nDir, 'bs'))
      .filter((f) => f !== 'devboards.ts')
      .map((f) => readFileSync(join(i18nDir, 'bs', f), 'utf8'))
      .concat(readFileSync(join(i18nDir, 'bs.ts'), 'utf8'));
    const twice = Object.keys(BOARDS_BS).filter((k) => {
      const quoted = `'${k.replace(/'/g, "\\'")}':`;
      return others.some((src) => src.includes(quoted));
    });
    expect(twice).toStrictEqual([]);
  });
});
