// Translation: every visible sentence passes through t(). The English sentence in the code is both
// the English wording and the key of the Bosnian dictionary.
import { ref } from 'vue';
import { BS_DICTIONARY } from './bs';

export type Language = 'en' | 'bs';

/** The interface language; "en" until the preferences are loaded. */
export const language = ref<Language>('en');

/** Any value other than "bs" means English. */
export function setLanguage(lang: unknown): void {
  language.value = lang === 'bs' ? 'bs' : 'en';
  if (typeof document !== 'undefined' && document.documentElement) {
    document.documentElement.lang = language.value === 'bs' ? 'bs' : 'en-GB';
  }
}

export type Params = Record<string, string | number | boolean | null | undefined>;

/** A placeholder, and the full stop that ends the sentence right after it (before a blank or the end). */
const PLACEHOLDER_STOP = /\{([A-Za-z0-9_]+)\}(\.(?=\s|$))?/g;

/**
 * The text to show for `text` in the current language, with its "{name}" placeholders filled from
 * `params`. Substitution is one pass over the text: a value that itself looks like a placeholder is
 * shown as it is, never substituted again. A placeholder without a value stays visible. A value that
 * ends in a full stop (a Bosnian date, "21. dec 2026.") ends the sentence itself: the text's own full
 * stop after it is left out.
 */
export function t(text: string, params?: Params): string {
  const base = language.value === 'bs' ? (BS_DICTIONARY.get(text) ?? text) : text;
  if (!params) return base;
  return base.replace(PLACEHOLDER_STOP, (whole, name: string, stop: string | undefined) => {
    if (!Object.prototype.hasOwnProperty.call(params, name)) return whole;
    const value = String(params[name]);
    return stop && !value.endsWith('.') ? value + stop : value;
  });
}

/**
 * `t` for a word whose Bosnian depends on where it stands ("Left" as a side, or as a teammate who has
 * gone): the dictionary's "context|text" entry when there is one, else the text's own.
 */
export function tIn(context: string, text: string, params?: Params): string {
  if (language.value === 'bs') {
    const own = BS_DICTIONARY.get(`${context}|${text}`);
    if (own !== undefined) return t(own, params);
  }
  return t(text, params);
}

const BOSNIAN_LETTERS = /[a-zčćđšž]{4,}/i;

/**
 * The Bosnian locale for dates and numbers: "bs-Latn-BA" when the runtime knows Bosnian month names
 * (12 October 2026 as a long month holds a word of at least four letters and is not "M10"), else
 * "sr-Latn-BA", which every runtime with Serbian data writes in the same Latin month names.
 */
export function chooseBosnianLocale(
  monthOf: (locale: string, date: Date) => string = (locale, date) =>
    new Intl.DateTimeFormat(locale, { month: 'long' }).format(date),
): string {
  try {
    const text = monthOf('bs-Latn-BA', new Date(2026, 9, 12));
    if (BOSNIAN_LETTERS.test(text) && !/^M[0-9]/.test(text)) return 'bs-Latn-BA';
  } catch {
    // Falls through to the Serbian Latin locale.
  }
  return 'sr-Latn-BA';
}

const BOSNIAN_LOCALE = chooseBosnianLocale();

/** The locale pages format dates, times and numbers with: "en-GB" in English. */
export function dateLocale(): string {
  return language.value === 'bs' ? BOSNIAN_LOCALE : 'en-GB';
}
