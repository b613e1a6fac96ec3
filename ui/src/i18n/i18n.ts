// Translation: every visible sentence passes through t(). The English sentence in the code is both
// the English wording and the key of the Bosnian dictionary.
import { ref } from 'vue';
import { BS_DICTIONARY } from './bs';

export type Language = 'en' | 'bs';

/** The interface language; "en" until the preferences are loaded. */
export const language = ref<Language>('en');

/** Any value other than "bs" means English. */
export function setLanguage(lang: string): void {
  language.value = lang === 'bs' ? 'bs' : 'en';
  if (typeof document !== 'undefined') {
    document.documentElement.lang = language.value === 'bs' ? 'bs' : 'en-GB';
  }
}

export type Params = Record<string, string | number | boolean | null | undefined>;

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/**
 * The text to show for `text` in the current language, with its "{name}" placeholders filled from
 * `params`. Substitution is one pass over the text: a value that itself looks like a placeholder is
 * shown as it is, never substituted again. A placeholder without a value stays visible.
 */
export function t(text: string, params?: Params): string {
  const base = language.value === 'bs' ? (BS_DICTIONARY.get(text) ?? text) : text;
  if (!params) return base;
  return base.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}
