// The sign-in page's rules: which region it opens on, where it leads afterwards, and the sentence for
// each way a sign-in can fail.
import { errorKind, errorText, isCommandError } from '../../bridge';
import type { Region } from '../../bridge';
import { t } from '../../i18n/i18n';

/** The region of the page: the query's ("bs" as "en"), else the preferences' region. */
export function loginRegion(query: unknown, preferred: unknown): Region {
  const q = Array.isArray(query) ? query[0] : query;
  if (q === 'en' || q === 'bs') return 'en';
  if (q === 'vc') return 'vc';
  return preferred === 'vc' ? 'vc' : 'en';
}

/** Where to go after signing in: `next` when it is a path of this interface ("/", not "//"), else "/home". */
export function nextRoute(next: unknown): string {
  const n = Array.isArray(next) ? next[0] : next;
  return typeof n === 'string' && n.startsWith('/') && !n.startsWith('//') ? n : '/home';
}

/** The sentence shown for a failed sign-in in `step` (1: password, 2: two-step code). */
export function loginFailure(error: unknown, step: 1 | 2): string {
  switch (errorKind(error)) {
    case 'bad_credentials':
      return step === 2
        ? t('That code did not work. Check your authenticator app and try again.')
        : t('That e-mail, username or password is not right.');
    case 'offline':
      return t('Could not reach the control panel. Check your connection.');
    default:
      return isCommandError(error) && typeof error.message === 'string' && error.message
        ? errorText(error)
        : t('Sign-in failed.');
  }
}
