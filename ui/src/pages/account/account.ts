// Reading the account portal's answers for the account pages. The portal's members beyond those the
// pages need are ignored; anything missing or of the wrong type reads as absent.
import { t } from '../../i18n/i18n';
import { cutChars } from '../../account/limits';

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
export const text = (v: unknown): string => (typeof v === 'string' ? v : '');
export const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** The longest name a device may get. */
export const DEVICE_NAME_MAX = 50;

export interface Device {
  id: string;
  label: string;
  lastUsed: string | number | null;
  ip: string;
}

/** The trusted devices of a "devices" answer (a list, or an object with "devices"). */
export function readDevices(answer: unknown): Device[] {
  const list = Array.isArray(answer) ? answer : isObject(answer) && Array.isArray(answer.devices) ? answer.devices : [];
  return list.filter(isObject).flatMap((d) => {
    const id = typeof d.id === 'number' || typeof d.id === 'string' ? String(d.id) : '';
    if (!/^[A-Za-z0-9_-]{1,64}$/.test(id)) return [];
    const lastUsed = typeof d.lastUsedAt === 'number' || typeof d.lastUsedAt === 'string' ? d.lastUsedAt : null;
    return [{ id, label: text(d.name) || text(d.browser) || t('Unknown device'), lastUsed, ip: text(d.ip) }];
  });
}

/** The body of a rename: the trimmed name, at most 50 characters; null when blank. */
export function renameBody(name: string): { name: string } | null {
  const trimmed = cutChars(name.trim(), DEVICE_NAME_MAX).trim();
  return trimmed ? { name: trimmed } : null;
}

/** The forum line: linked, found but not linked, or not linked. */
export function forumState(answer: unknown): string {
  if (!isObject(answer)) return t('Not linked');
  if (answer.linked === true) return t('Linked');
  if (answer.found === true || answer.accountFound === true) return t('Account found, sign-in not linked');
  return t('Not linked');
}

export interface Connection {
  key: 'google' | 'steam';
  name: string;
  linked: boolean;
}

/** Google and Steam, each when the connections answer names it and it is not switched off. */
export function readConnections(answer: unknown): Connection[] {
  if (!isObject(answer)) return [];
  const out: Connection[] = [];
  for (const [key, name] of [['google', 'Google'], ['steam', 'Steam']] as const) {
    const c = answer[key];
    if (!isObject(c) || c.configured === false) continue;
    out.push({ key, name, linked: c.linked === true });
  }
  return out;
}

/** A Discord picture address, only when it is on Discord's image CDN over https. */
export function discordAvatar(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  try {
    const url = new URL(value);
    return url.protocol === 'https:' && url.hostname === 'cdn.discordapp.com' && !url.port && !url.username ? url.href : null;
  } catch {
    return null;
  }
}
