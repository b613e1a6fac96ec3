// Failures as the interface receives them, and the text shown for them.
import { translateError } from './errorTexts';

export type ErrorKind =
  | 'invalid'
  | 'offline'
  | 'session_expired'
  | 'bad_credentials'
  | 'needs_two_factor'
  | 'forbidden'
  | 'not_found'
  | 'rate_limited'
  | 'server'
  | 'local'
  | 'unsupported';

/** The failure of a command: {kind, message, status?}; chat commands may add code, retryAfterMs, fields. */
export interface CommandError {
  kind: ErrorKind;
  message: string;
  status?: number;
  code?: string;
  retryAfterMs?: number;
  fields?: Record<string, string>;
}

/** Raised by every command when the page runs outside the desktop shell. */
export const UNSUPPORTED_ERROR: Readonly<CommandError> = Object.freeze({
  kind: 'unsupported',
  message: 'The launcher must run inside its desktop shell',
});

/** Any object with both a "kind" and a "message" member. Plain texts (the shell's refusals) are not. */
export function isCommandError(value: unknown): value is CommandError {
  return typeof value === 'object' && value !== null && 'kind' in value && 'message' in value;
}

/** The kind of a command error, else null. Pages branch on kinds, never on message texts. */
export function errorKind(value: unknown): ErrorKind | null {
  return isCommandError(value) ? value.kind : null;
}

/**
 * The text to show for a failure: the translated message of a command error or an exception; for
 * anything else the fallback ("Something went wrong" when none is given, shown as it stands).
 */
export function errorText(value: unknown, fallback = 'Something went wrong'): string {
  if (isCommandError(value) || value instanceof Error) {
    const message: unknown = value.message;
    if (typeof message === 'string') return translateError(message);
  }
  return fallback;
}
