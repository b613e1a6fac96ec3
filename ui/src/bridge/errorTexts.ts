// Player-facing text for the core's failure sentences. The core writes complete English sentences;
// the interface shows them through t() so the Bosnian dictionary translates them, and rewrites a few.
import { BS_DICTIONARY } from '../i18n/bs';
import { t } from '../i18n/i18n';

/** The launch refusal when FiveM or its fivem:// link handler is missing (names FiveM's web site). */
export const FIVEM_MISSING_MESSAGE =
  'FiveM is not installed, or its fivem:// link handler is missing. Install FiveM from https://fivem.net, or switch the launch method in Settings.';

/** Core sentences shown through t() as they stand. */
const SHOWN_AS_WRITTEN: readonly string[] = [
  // Network and session
  'Could not reach the server',
  'The server took too long to answer',
  'The connection failed',
  'Not signed in',
  'The server sent too much data',
  'The server sent an unreadable answer',
  'The server did not return a session',
  'Too many requests, wait a moment and try again',
  'Your launcher sign-in has ended. Sign in again',
  // Sign-in
  'Enter your e-mail address or username',
  'Enter your password',
  'The two-step code is six digits',
  'The code is six digits',
  'Account is banned',
  'Account is locked',
  "Your account is pending approval. We'll notify you when the server launches.",
  // Game and settings
  'FiveM.exe was not found. Set its location in Settings.',
  'FiveM only runs on Windows',
  "FiveM's log folder was not found",
  'Windows could not start FiveM. Is FiveM installed?',
  FIVEM_MISSING_MESSAGE,
  'Could not open your browser',
  'That log file no longer exists',
  'Choose at least one log file',
  'Could not save settings',
  'Windows did not accept the start-up setting',
  "That link is not on the launcher's allow-list",
  'That link cannot be opened',
  // Approvals
  'Unknown sign-in request',
  'Approve or deny',
  'An approval cannot also be marked as not you',
  'That sign-in request is no longer open',
  'Pick one of the three numbers',
  'Pick the number shown on the sign-in screen',
  'Windows Hello was cancelled, so nothing was approved',
  'Windows Hello is busy. Try again in a moment',
  'Windows Hello did not confirm it was you, so nothing was approved',
  // Development hub
  'You cannot make bug reports for now, because a chat tried to get around the rules of this service. It lifts by itself after 48 hours.',
  'Wren is still thinking. Wait for its answer first.',
  // Chat
  'Write something first.',
  'Messages can be up to 2000 characters.',
  'Invite links to other Discord servers cannot be posted from the launcher.',
  '@everyone and @here cannot be used from the launcher.',
  'Role mentions cannot be used from the launcher.',
  'Mention at most 5 people in one message.',
  'That message contains a word that is not allowed.',
  'Slow mode is on in this channel.',
  'You are sending messages too quickly.',
  'You just sent that.',
  'You can read this channel but not post in it.',
  'Link your Discord account to post in Korvi Chat.',
  'Discord is not reachable from Korvi Chat right now. Try again in a minute.',
  'Join this Discord server to post here.',
  'You are timed out on this Discord server.',
  'This channel is read-only in Korvi Chat.',
  'That channel is not in Korvi Chat.',
  'You cannot attach files in this channel.',
  'The message you replied to is gone.',
  'You can only edit your own messages.',
  'You can only delete your own messages.',
  'Link your Discord account to react.',
  'You cannot react in this channel.',
  'That is not an emoji this server has.',
  'That message has as many different reactions as Discord allows.',
  'You cannot time people out on this server.',
  'Pick a length and give a reason.',
  'Images can be up to 8 MB.',
  'Only PNG, JPEG, GIF and WebP images can be sent.',
  'No such message.',
  'Slow down a little.',
  'Discord refused that message.',
  'You need Manage Messages in that channel on Discord.',
  'You need Timeout Members on Discord.',
  'Their highest role is not below yours.',
  'They cannot be timed out.',
  'The bot cannot time them out (role order).',
  // Mods
  'Mods are already being updated',
  'Close FiveM first: mods can only change while it is closed',
  'FiveM was not found, so mods cannot be installed',
  'FiveM was not found',
  'The mods catalogue is not available right now',
  'The mods catalogue is not signed by Korvi',
  'The mods catalogue is older than one already seen',
  'This launcher is too old for the mods catalogue. Update the launcher.',
  'This pack is required on a server you play, so it stays installed',
  "FiveM's mods folder is full or not writable",
  'The download stopped. Try again.',
  // Crashes
  "FiveM's crash folder was not found",
  'That crash report is no longer on this PC',
  'The crash report could not be sent. Check that Korvi Chat is connected and try again.',
  // FiveM logs
  'That is not a FiveM log file',
  'Could not read that log file',
  'Choose at most 3 log files',
  'Pick a ticket',
  'Could not prepare the upload',
  'Could not open the folder',
];

/** Core sentences the interface words its own way. */
const REWORDED: Readonly<Record<string, string>> = {
  'Invalid 2FA code': 'That code did not work. Check your authenticator app and try again.',
  'Invalid credentials': 'That e-mail, username or password is not right.',
  'Thread not found or replies not allowed': 'Replies are turned off for this message.',
};

/** Exact core message -> the text to show (already translated). */
export const ERROR_TEXTS: ReadonlyMap<string, () => string> = new Map<string, () => string>([
  ...SHOWN_AS_WRITTEN.map((message) => [message, () => t(message)] as [string, () => string]),
  ...Object.entries(REWORDED).map(([message, shown]) => [message, () => t(shown)] as [string, () => string]),
]);

/** Core sentences into which the core writes a name (a mod pack's, a server's) for "{name}". */
const NAMED: readonly string[] = [
  '{name} did not match what Korvi published, so it was not installed',
  '{name} is not available to download right now',
  '{name} is not the file Korvi published',
  'Sign in to {name} in the launcher first',
  'Your {name} account cannot be used for Korvi Chat',
  'Sign in to {name} again first',
  '{name} cannot confirm your account right now',
];

/**
 * Messages with a name, a list, a number or a detail in them; each pattern must match the whole
 * message. `params` name the captured parts in order; those in `details` are themselves sentences of
 * the core (or the system's own wording) and are shown through translateError in turn.
 */
export const ERROR_PATTERNS: ReadonlyArray<{ pattern: RegExp; text: string; params: readonly string[]; details?: readonly string[] }> = [
  {
    pattern: /^This server needs these mods first: ([\s\S]+)\. Press Play again to install them\.$/,
    text: 'This server needs these mods first: {list}. Press Play again to install them.',
    params: ['list'],
  },
  ...NAMED.map((text) => ({
    pattern: new RegExp(`^${text.replace(/[.*+?^$()|[\]\\]/g, '\\$&').replace('{name}', '([\\s\\S]+)')}$`),
    text,
    params: ['name'],
  })),
  { pattern: /^Too many attempts\. Try again in ([0-9]+) seconds\.$/, text: 'Too many attempts. Try again in {n} seconds.', params: ['n'] },
  { pattern: /^Pick 1 to ([0-9]+) files$/, text: 'Pick 1 to {n} files', params: ['n'] },
  { pattern: /^Files must be under ([0-9]+) MB$/, text: 'Files must be under {n} MB', params: ['n'] },
  { pattern: /^The server answered ([0-9]+)$/, text: 'The server answered {status}', params: ['status'] },
  { pattern: /^The chat server answered ([0-9]+)$/, text: 'The chat server answered {status}', params: ['status'] },
  {
    pattern: /^Download request failed with status: ([0-9]+)$/,
    text: 'Download request failed with status: {status}',
    params: ['status'],
  },
  // A failing mods catalogue names the mod and the reason it was refused.
  { pattern: /^Mod ([\s\S]+): ([^:]+)$/, text: 'Mod {id}: {reason}', params: ['id', 'reason'], details: ['reason'] },
  // Clip failures: a sentence of their own followed by the reader's, writer's or system's detail.
  { pattern: /^Could not save the clip: ([\s\S]+)$/, text: 'Could not save the clip: {detail}', params: ['detail'], details: ['detail'] },
  { pattern: /^This clip cannot be shared: ([\s\S]+)$/, text: 'This clip cannot be shared: {detail}', params: ['detail'], details: ['detail'] },
  { pattern: /^Could not trim the clip: ([\s\S]+)$/, text: 'Could not trim the clip: {detail}', params: ['detail'], details: ['detail'] },
  {
    pattern: /^The trimmed clip could not be read back: ([\s\S]+)$/,
    text: 'The trimmed clip could not be read back: {detail}',
    params: ['detail'],
    details: ['detail'],
  },
  { pattern: /^file error: ([\s\S]+)$/, text: 'file error: {detail}', params: ['detail'] },
  { pattern: /^this clip is missing its ([\s\S]+) box$/, text: 'this clip is missing its {box} box', params: ['box'] },
];

/**
 * The text to show for a core message: its row of ERROR_TEXTS; else its entry in the dictionary; else
 * the first pattern that matches the whole message (its captured parts filling the placeholders); else
 * the message unchanged.
 */
export function translateError(message: string): string {
  const row = ERROR_TEXTS.get(message);
  if (row) return row();
  if (BS_DICTIONARY.has(message)) return t(message);
  for (const { pattern, text, params, details = [] } of ERROR_PATTERNS) {
    const m = pattern.exec(message);
    if (!m) continue;
    const values: Record<string, string> = {};
    params.forEach((name, i) => {
      const part = m[i + 1] ?? '';
      values[name] = details.includes(name) ? translateError(part) : part;
    });
    return t(text, values);
  }
  return message;
}
