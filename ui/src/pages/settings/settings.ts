// The settings page's logic: instant saves with the "Saved" mark, and the sentences the page derives
// from the preferences, the update state, the FiveM probe and the sign-in approval settings.
import { ref } from 'vue';
import type { Ref } from 'vue';
import type { Prefs, UpdateState } from '../../bridge';
import { t } from '../../i18n/i18n';

/** How long "Saved" shows after a successful save. */
export const SAVED_MS = 1500;
/** How often the game watcher's status is asked while the page is open. */
export const AC_POLL_MS = 5000;
/** The wait before another e-mailed code may be asked for. */
export const RESEND_MS = 60_000;
/** The placeholder of the FiveM path field when the launcher has not found FiveM. */
export const FIVEM_PATH_EXAMPLE = 'C:\\Users\\...\\AppData\\Local\\FiveM\\FiveM.exe';

export interface FivemInfo {
  supported: boolean;
  installed: boolean;
  exePath: string | null;
  protocolRegistered: boolean;
}

export interface AcStatus {
  fivemRunning?: boolean;
  processList?: string[];
  windowList?: string[];
  detections?: number;
  reportsSent?: number;
  [key: string]: unknown;
}

interface Saver {
  savePrefs(partial: Partial<Prefs>): Promise<boolean>;
}

/**
 * Saves one change at once through the app store. On success "Saved" shows for 1,500 ms (restarted by
 * every further success), and a change of the launch mode or the FiveM path asks the FiveM probe again.
 */
export function useSettingSaver(app: Saver, refreshFivem: () => void | Promise<void>) {
  const saved: Ref<boolean> = ref(false);
  let timer: ReturnType<typeof setTimeout> | null = null;

  async function saveSetting(partial: Partial<Prefs>): Promise<boolean> {
    const ok = await app.savePrefs(partial);
    if (!ok) return false;
    saved.value = true;
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      saved.value = false;
      timer = null;
    }, SAVED_MS);
    if ('launchMode' in partial || 'fivemPath' in partial) void refreshFivem();
    return true;
  }

  function stop() {
    if (timer) clearTimeout(timer);
    timer = null;
  }

  return { saved, saveSetting, stop };
}

/** The check boxes of the page and whether each shows ticked while its preference is not a boolean. */
export const CHECK_DEFAULTS = {
  minimiseOnPlay: true,
  startWithWindows: false,
  startMinimised: true,
  closeToTray: true,
  discordPresence: true,
  discordShowCharacter: false,
  crashReports: true,
} as const;
export type CheckKey = keyof typeof CHECK_DEFAULTS;

/** Whether the check box of `key` shows ticked for the stored preferences. */
export function isTicked(prefs: Prefs, key: CheckKey): boolean {
  const value = prefs[key];
  return typeof value === 'boolean' ? value : CHECK_DEFAULTS[key];
}

/** The text the FiveM path field shows for the stored preference. */
export function storedPathText(prefs: Prefs): string {
  return typeof prefs.fivemPath === 'string' ? prefs.fivemPath : '';
}

/** The FiveM path field's committed text as the preference: trimmed, null when empty. */
export function fivemPathValue(text: string): string | null {
  const trimmed = text.trim();
  return trimmed ? trimmed : null;
}

/** The line under the launch choices, from the last FiveM probe. */
export function fivemLine(info: FivemInfo | null): string {
  if (!info) return '';
  if (!info.supported) return t('FiveM runs on Windows only, so the Play button does nothing on this system.');
  const found = info.installed && info.exePath
    ? t('FiveM found at {path}.', { path: info.exePath })
    : t('FiveM.exe was not found in the usual place.');
  const link = info.protocolRegistered
    ? t('fivem:// links are set up.')
    : t('fivem:// links are not set up; start FiveM once to fix that.');
  return `${found} ${link}`;
}

/** The one-line summary of the notification rules. */
export function notificationLine(prefs: Prefs): string {
  if (prefs.notifyEnabled === false) return t('Windows notifications are off.');
  if (prefs.notifyDnd === true) return t('Do not disturb is on.');
  if (prefs.notifyMode === 'always') return t('Windows notifications whenever the launcher is not in front.');
  return t('Windows notifications while you are tabbed out of the game.');
}

export type Tone = 'good' | 'warn' | null;

/** The pill beside the version: the update phase as text and its tone. */
export function updatePill(update: UpdateState | null): { text: string; tone: Tone } | null {
  if (!update) return null;
  switch (update.phase) {
    case 'checking':
      return { text: t('Checking'), tone: null };
    case 'up_to_date':
      return { text: t('Up to date'), tone: 'good' };
    case 'downloading':
      return { text: t('Downloading {p}%', { p: Math.round(Number(update.progress) || 0) }), tone: null };
    case 'ready':
      return { text: t('Version {v} ready', { v: update.latest ?? '' }), tone: 'good' };
    case 'installing':
      return { text: t('Installing'), tone: null };
    case 'error':
      return { text: t('Check failed'), tone: 'warn' };
    default:
      return { text: t('Not checked yet'), tone: null };
  }
}

// Sign-in approvals -------------------------------------------------------------------------------------

export interface ApprovalSettingsRecord {
  enabled?: boolean;
  ready?: boolean;
  readyAt?: number | string | null;
  minAgeHours?: number | null;
  [key: string]: unknown;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The backend's approval settings, or null for anything that is not an object. */
export function readApprovalSettings(value: unknown): ApprovalSettingsRecord | null {
  return isObject(value) ? (value as ApprovalSettingsRecord) : null;
}

/** Whether turning approvals on needs an authenticator code (the settings name the code kind "totp"). */
export function needsTotp(settings: ApprovalSettingsRecord | null): boolean {
  if (!settings) return false;
  return ['code', 'codeKind', 'twoFactor', 'method'].some((k) => settings[k] === 'totp');
}

function timeMs(value: unknown): number | null {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value === 'string' && value) {
    const ms = Date.parse(value);
    return Number.isNaN(ms) ? null : ms;
  }
  return null;
}

/** The region block's pill: Off, On (good) or Not ready yet (warning). */
export function approvalPill(s: ApprovalSettingsRecord): { text: string; tone: Tone } {
  if (!s.enabled) return { text: t('Off'), tone: null };
  if (s.ready) return { text: t('On'), tone: 'good' };
  return { text: t('Not ready yet'), tone: 'warn' };
}

/** The status sentence of a region's approvals. */
export function approvalStatus(s: ApprovalSettingsRecord, now: number = Date.now()): string {
  if (!s.enabled) return t('Off. Sign-ins on this server ask for an e-mailed code or your authenticator instead.');
  if (s.ready) return t('On. This launcher can approve sign-ins on this server.');
  const h = typeof s.minAgeHours === 'number' && Number.isFinite(s.minAgeHours) ? s.minAgeHours : 24;
  const wait = t('A launcher signed in without the authenticator code has to be at least {h} hours old before it can approve.', { h });
  const at = timeMs(s.readyAt);
  const lead = at !== null
    ? t('On. Ready in about {n} hours.', { n: Math.max(1, Math.ceil((at - now) / 3_600_000)) })
    : t('On. Not ready yet.');
  return `${lead} ${wait}`;
}

/** The recent list of a "recent" answer: its member "recent", empty when missing. */
export function readRecent(value: unknown): Record<string, unknown>[] {
  const list = isObject(value) ? value.recent : null;
  return Array.isArray(list) ? list.filter(isObject) : [];
}

export type RecentIcon = 'ok' | 'warn' | 'bad' | 'wait';

/** Where a sign-in request came from, its outcome, its icon and the lines shown for it. */
export function recentEntry(e: Record<string, unknown>) {
  const status = typeof e.status === 'string' ? e.status : '';
  const notMe = e.notMe === true || e.not_me === true;
  let outcome: string;
  let icon: RecentIcon;
  switch (status) {
    case 'approved':
    case 'used':
      outcome = t('Approved');
      icon = 'ok';
      break;
    case 'denied':
      outcome = notMe ? t('Blocked as not you') : t('Denied');
      icon = 'bad';
      break;
    case 'wrong_number':
      outcome = t('Wrong number');
      icon = 'warn';
      break;
    case 'expired':
      outcome = t('Ran out');
      icon = 'warn';
      break;
    case 'cancelled':
      outcome = t('Cancelled');
      icon = 'warn';
      break;
    case 'pending':
      outcome = t('Waiting');
      icon = 'wait';
      break;
    default:
      outcome = status;
      icon = 'warn';
  }
  const source = e.source === 'game' ? t('In game') : t('Control panel website');
  const details = [e.browser, e.location, e.ip]
    .filter((v): v is string | number => (typeof v === 'string' && v !== '') || typeof v === 'number')
    .join(', ');
  const at = timeMs(e.createdAt ?? e.requestedAt ?? e.created_at);
  const decided = timeMs(e.decidedAt ?? e.decided_at);
  let by = '';
  if (decided !== null) {
    const label = typeof e.decidedBy === 'string' && e.decidedBy && e.decidedBy !== 'this' ? e.decidedBy : null;
    by = e.thisLauncher === true || e.decidedBy === 'this' ? t('this launcher') : label ?? t('another launcher');
  }
  return { source, outcome, icon, details, at, by };
}
