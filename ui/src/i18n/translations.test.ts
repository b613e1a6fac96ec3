// @vitest-environment happy-dom
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { ERROR_PATTERNS, ERROR_TEXTS, translateError } from '../bridge/errorTexts';
import { BS_DICTIONARY } from './bs';
import { SAMPLE_DETAIL, SAMPLE_NAME, TEXTS_NAMESPACE, messagesOf, sentencesOf } from './coreTexts';
import { chooseBosnianLocale, dateLocale, language, setLanguage, t, tIn } from './i18n';

const here = dirname(fileURLToPath(import.meta.url));
const uiSrc = join(here, '..');
const coreSrc = join(here, '..', '..', '..', 'src');

function walk(dir: string, keep: (file: string) => boolean, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) walk(full, keep, out);
    else if (keep(full)) out.push(full);
  }
  return out;
}

/** The shell, its stores and pages; each later area's own test checks its pages the same way. */
const FOUNDATION = [
  'App.vue', 'GameWindow.vue', 'router.ts', 'shell', 'palette', 'legal', 'stores', 'i18n', 'bridge',
  'pages/legal', 'pages/splash', 'components/TitleBar.vue', 'components/ToastHost.vue',
  'components/WhatsNewDialog.vue', 'components/WindowControls.vue', 'components/Unavailable.vue',
  'components/ApprovalDialog.vue',
];

const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

afterEach(() => setLanguage('en'));

describe('a word translated by where it stands', () => {
  it('takes the context entry in Bosnian, the plain one without it, and the English text in English', () => {
    setLanguage('bs');
    expect([tIn('teammate', 'Left'), tIn('nowhere', 'Left'), t('Left')]).toStrictEqual(['Otišao', 'Lijevo', 'Lijevo']);
    setLanguage('en');
    expect(tIn('teammate', 'Left')).toBe('Left');
  });
});

describe('the Bosnian dictionary', () => {
  it('has an entry for every player-facing sentence of the core', () => {
    const headers = walk(coreSrc, (f) => f.endsWith('_texts.hpp'));
    expect(headers.length).toBeGreaterThan(0);
    const missing = headers.flatMap((h) =>
      sentencesOf(readFileSync(h, 'utf8'))
        .filter((s) => !BS_DICTIONARY.has(s))
        .map((s) => `${h.slice(coreSrc.length + 1)}: ${s}`),
    );
    expect(missing).toStrictEqual([]);
  });

  it('lets the bridge show every message of the core\'s texts tables in Bosnian, heads with a detail included', () => {
    const tables = walk(coreSrc, (f) => /\.(hpp|cpp)$/.test(f)).filter((f) => TEXTS_NAMESPACE.test(readFileSync(f, 'utf8')));
    expect(tables.map((f) => f.slice(coreSrc.length + 1))).toEqual(expect.arrayContaining(['base/field_checks.hpp', 'clips/mp4/mp4_texts.hpp']));
    setLanguage('bs');
    const missing = tables.flatMap((f) =>
      messagesOf(readFileSync(f, 'utf8'))
        .filter((m) => translateError(m.sample) === m.sample)
        .map((m) => `${f.slice(coreSrc.length + 1)}: ${m.text}`),
    );
    expect(missing).toStrictEqual([]);
  });

  it('has an entry for every text the bridge shows for a core failure', () => {
    setLanguage('en');
    const shown = [...ERROR_TEXTS.values()].map((f) => f()).concat(ERROR_PATTERNS.map((p) => p.text));
    expect(shown.filter((s) => !BS_DICTIONARY.has(s))).toStrictEqual([]);
  });

  it('has an entry for every literal text the foundation passes to t()', () => {
    const files = FOUNDATION.flatMap((p) => {
      const full = join(uiSrc, p);
      return statSync(full).isDirectory() ? walk(full, (f) => /\.(ts|vue)$/.test(f) && !f.endsWith('.test.ts')) : [full];
    });
    const literal = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    const missing = new Set<string>();
    for (const f of files) {
      for (const m of readFileSync(f, 'utf8').matchAll(literal)) {
        const key = m[2]!.replace(/\\(['"\\])/g, '$1');
        if (!BS_DICTIONARY.has(key)) missing.add(`${f.slice(uiSrc.length + 1)}: ${key}`);
      }
    }
    expect([...missing]).toStrictEqual([]);
  });

  it('keeps the same placeholders in every key and value', () => {
    const broken = [...BS_DICTIONARY].filter(([k, v]) => placeholders(k).join() !== placeholders(v).join());
    expect(broken).toStrictEqual([]);
  });
});

describe('messagesOf', () => {
  it('pairs heads with their tails, gives a lone head a detail and keeps whole sentences', () => {
    const header = `
      inline constexpr std::string_view pick_head = "Pick 1 to ";
      inline constexpr std::string_view pick_tail = " files";
      inline constexpr std::string_view saved_prefix = "Could not save: ";
      inline constexpr std::string_view lone = "Could not trim: ";
      inline constexpr std::string_view whole = "clip too large";
      inline constexpr std::string_view named = "Sign in to {name} first";
      inline constexpr std::string_view orphan_tail = " MB";
      inline constexpr std::string_view name = "Korvi";`;
    const d = SAMPLE_DETAIL;
    expect(messagesOf(header)).toStrictEqual([
      { text: 'Pick 1 to … files', sample: `Pick 1 to ${d} files` },
      { text: 'Could not save: …', sample: `Could not save: ${d}` },
      { text: 'Could not trim: …', sample: `Could not trim: ${d}` },
      { text: 'clip too large', sample: 'clip too large' },
      { text: 'Sign in to {name} first', sample: `Sign in to ${SAMPLE_NAME} first` },
      { text: ' MB', sample: ' MB' },
    ]);
  });
});

describe('sentencesOf', () => {
  it('joins adjacent literals and skips fragments, lower-case phrases and names', () => {
    const header = `
      inline constexpr std::string_view a = "That key cannot save clips. "
          "Use an F-key.";
      inline constexpr std::string_view b = "Could not trim the clip: ";
      inline constexpr std::string_view c = "clip too large";
      inline constexpr std::string_view d = "Korvi";
      inline constexpr std::string_view e = "Say \\"hi\\"";`;
    expect(sentencesOf(header)).toStrictEqual(['That key cannot save clips. Use an F-key.', 'Say "hi"']);
  });
});

describe('t and the language', () => {
  it('translates keys in Bosnian and shows anything else in English', () => {
    setLanguage('bs');
    expect(t('Sign in')).toBe('Prijava');
    expect(t('Not a key of the dictionary')).toBe('Not a key of the dictionary');
    expect(t('Version {v}', { v: 3 })).toBe('Verzija 3');
  });

  it('treats anything but "bs" as English and sets the document language', () => {
    setLanguage('bs');
    expect(document.documentElement.lang).toBe('bs');
    setLanguage('de');
    expect(language.value).toBe('en');
    expect(document.documentElement.lang).toBe('en-GB');
    expect(dateLocale()).toBe('en-GB');
  });

  it('lets a value that ends in a full stop end the sentence, in either language', () => {
    const date = '21. dec 2026.';
    expect([
      t('Renews on {date}.', { date }),
      t('Ends on {date}. It does not renew by itself.', { date }),
      t('Renews on {date}.', { date: '21 Dec 2026' }),
      t('Version {v}.{n}', { v: '1.', n: 2 }),
    ]).toStrictEqual(['Renews on 21. dec 2026.', 'Ends on 21. dec 2026. It does not renew by itself.', 'Renews on 21 Dec 2026.', 'Version 1..2']);
    setLanguage('bs');
    expect(t('Renews on {date}.', { date })).toBe('Obnavlja se 21. dec 2026.');
  });

  it('fills placeholders in one pass, so a value cannot spoof another placeholder', () => {
    expect(t('Your session on {server} ended.', { server: '{n}', n: 'x' })).toBe('Your session on {n} ended.');
  });
});

describe('chooseBosnianLocale', () => {
  it.each([
    ['a runtime with Bosnian month names', () => 'oktobar', 'bs-Latn-BA'],
    ['a runtime that writes the month as M10', () => 'M10', 'sr-Latn-BA'],
    ['a runtime that writes a number', () => '10', 'sr-Latn-BA'],
    ['a runtime whose formatter throws', () => {
      throw new RangeError('no locale');
    }, 'sr-Latn-BA'],
  ])('%s', (_name, monthOf, expected) => {
    expect(chooseBosnianLocale(monthOf)).toBe(expected);
  });
});
