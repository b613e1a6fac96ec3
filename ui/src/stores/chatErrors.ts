// The player's sentence for a failure of Korvi Chat. A chat error that carries the service's own code
// shows the service's message for it; otherwise the sentence follows the error's kind.
import { isCommandError } from '../bridge/commandError';
import { t } from '../i18n/i18n';

export function chatErrorText(e: unknown): string {
  if (isCommandError(e)) {
    if (chatErrorCode(e) && typeof e.message === 'string' && e.message) return e.message;
    switch (e.kind) {
      case 'offline': return t('Korvi Chat cannot be reached. Check your connection.');
      case 'session_expired': return t('Sign in again to use Korvi Chat.');
      case 'rate_limited': return t('You are doing that too often. Try again shortly.');
      case 'invalid': return t('That request is not available in the launcher.');
      default: break;
    }
  }
  return t('Something went wrong. Try again.');
}

/** The chat service's own code of a failure, or null. */
export function chatErrorCode(e: unknown): string | null {
  const code: unknown = isCommandError(e) ? e.code : null;
  return typeof code === 'string' && code ? code : null;
}
