// The labels and tones of the support, appeal and development pages. Each English label is a key of
// the translation table; a value the tables do not know falls back as each table says.
import { t } from '../../i18n/i18n';

export type Tone = 'ok' | 'warn' | 'bad' | 'done' | null;

/** A shown label: `key` is a translation key, or null when `text` is a backend text shown as it is. */
export interface Label {
  key: string | null;
  text: string;
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const spaced = (v: unknown): string => str(v).replace(/_/g, ' ');
const known = (key: string): Label => ({ key, text: key });
const raw = (text: string): Label => ({ key: null, text });

/** The text to show for a label. */
export const shownLabel = (l: Label): string => (l.key ? t(l.key) : l.text);

function own<T>(table: Readonly<Record<string, T>>, v: unknown): T | undefined {
  const k = str(v);
  return Object.prototype.hasOwnProperty.call(table, k) ? table[k] : undefined;
}

// Tickets

export const TICKET_STATUS: Readonly<Record<string, { label: string; tone: Tone }>> = {
  open: { label: 'Open', tone: 'ok' },
  in_progress: { label: 'In progress', tone: 'ok' },
  awaiting_info: { label: 'Waiting for you', tone: 'warn' },
  resolved: { label: 'Resolved', tone: null },
  rejected: { label: 'Declined', tone: 'bad' },
  closed: { label: 'Closed', tone: null },
};

export function ticketStatus(status: unknown): { label: Label; tone: Tone } {
  const row = own(TICKET_STATUS, status);
  return row ? { label: known(row.label), tone: row.tone } : { label: raw(str(status)), tone: null };
}

export const OPEN_TICKET_STATUSES: readonly string[] = ['open', 'in_progress', 'awaiting_info'];
export const isOpenTicket = (status: unknown): boolean => OPEN_TICKET_STATUSES.includes(str(status));

export const TICKET_CATEGORY: Readonly<Record<string, string>> = {
  info: 'General help',
  account: 'Account',
  player_report: 'Player report',
  refund: 'Refund',
  bug: 'Bug',
  legal: 'Legal',
};

export const ticketCategory = (category: unknown): Label => known(own(TICKET_CATEGORY, category) ?? 'Other');

export const TICKET_EVENT: Readonly<Record<string, string>> = {
  submitted: 'Ticket opened',
  admin_assigned: 'A staff member picked it up',
  info_requested: 'Staff asked for more information',
  player_replied: 'You replied',
  admin_reply: 'Staff replied',
  resolved: 'Resolved',
  rejected: 'Declined',
  closed: 'Closed',
  status_update: 'Status changed',
  sla_breached: 'Taking longer than usual',
  attachment_added: 'Files attached',
  priority_changed: 'Priority changed',
};

export function ticketEvent(event: unknown): Label {
  const k = own(TICKET_EVENT, event);
  return k ? known(k) : raw(spaced(event));
}

// Appeals

export const APPEAL_STATUS: Readonly<Record<string, { label: string; tone: Tone }>> = {
  open: { label: 'Open', tone: 'ok' },
  awaiting_info: { label: 'Waiting for you', tone: 'warn' },
  esc_awaiting_info: { label: 'Waiting for you', tone: 'warn' },
  escalated: { label: 'With senior staff', tone: 'ok' },
  rejected: { label: 'Not upheld', tone: 'bad' },
  upheld: { label: 'Upheld', tone: 'done' },
  esc_rejected: { label: 'Not upheld on review', tone: 'bad' },
  senior_rejected: { label: 'Not upheld on review', tone: 'bad' },
  esc_upheld: { label: 'Upheld on review', tone: 'done' },
  senior_upheld: { label: 'Upheld on review', tone: 'done' },
  withdrawn: { label: 'Withdrawn', tone: null },
};

export function appealStatus(status: unknown): { label: Label; tone: Tone } {
  const row = own(APPEAL_STATUS, status);
  if (row) return { label: known(row.label), tone: row.tone };
  const s = str(status);
  const tone: Tone = s.endsWith('awaiting_info') ? 'warn' : s.endsWith('upheld') ? 'done' : s.endsWith('rejected') ? 'bad' : null;
  return { label: raw(spaced(s)), tone };
}

export const ACTIONABLE_APPEAL_STATUSES: readonly string[] = ['open', 'awaiting_info', 'escalated', 'esc_awaiting_info'];
export const isActionableAppeal = (status: unknown): boolean => ACTIONABLE_APPEAL_STATUSES.includes(str(status));

export const PUNISHMENT_TYPE: Readonly<Record<string, string>> = {
  warning: 'Warning',
  jail: 'Admin jail',
  ban: 'Ban',
  ck: 'Character kill',
};

export const punishmentType = (type: unknown): Label => known(own(PUNISHMENT_TYPE, type) ?? 'Other');
/** Bans and character kills show in the bad tone, every other punishment in the warning tone. */
export const punishmentTone = (type: unknown): Tone => (type === 'ban' || type === 'ck' ? 'bad' : 'warn');

export const APPEAL_EVENT: Readonly<Record<string, string>> = {
  submitted: 'Appeal sent',
  player_reply: 'You replied',
  player_replied: 'You replied',
  info_requested: 'Staff asked for more information',
  admin_reply: 'Staff replied',
  rejected: 'Not upheld',
  upheld: 'Upheld',
  escalated: 'Sent to senior staff',
  senior_rejected: 'Not upheld on review',
  esc_rejected: 'Not upheld on review',
  senior_upheld: 'Upheld on review',
  esc_upheld: 'Upheld on review',
  withdrawn: 'Withdrawn',
  attachment_added: 'Files attached',
  sla_breached: 'Taking longer than usual',
};

export function appealEvent(event: unknown): Label {
  const k = own(APPEAL_EVENT, event);
  return k ? known(k) : raw(spaced(event));
}

// Development hub

export const SERVICE: Readonly<Record<string, string>> = {
  all: 'Everything',
  main: 'KorviRP',
  vardel: 'KorviRP Vardel',
  voice: 'KorviRP Vardel Voice',
  arabic: 'Arabic server (closed)',
  mta: 'KorviRP MTA',
  minecraft: 'Minecraft',
  gravlox: 'Gravlox',
  launcher: 'Korvi Launcher',
  chat: 'Korvi Chat',
  id: 'Korvi ID',
  web: 'Websites',
};

export const serviceLabel = (code: unknown): Label => known(own(SERVICE, code) ?? 'Everything');

/** The services offered in choices; "arabic" is added only where a report already has it. */
export const SERVICE_CHOICES: readonly string[] = ['all', 'main', 'vardel', 'voice', 'mta', 'minecraft', 'gravlox', 'launcher', 'chat', 'id', 'web'];

/** The service a region's server is. */
export const regionService = (region: unknown): string => (region === 'bs' ? 'vardel' : region === 'vc' ? 'voice' : 'main');

/** Services whose fixed reports earn no Korvi Points. */
export const UNPAID_SERVICES: readonly string[] = ['vardel', 'voice', 'arabic'];

/** The areas of bug reports, in the order choices offer them. */
export const AREAS: ReadonlyArray<readonly [string, string]> = [
  ['ui', 'Interface'],
  ['banking', 'Banking'],
  ['inventory', 'Inventory'],
  ['vehicles', 'Vehicles'],
  ['properties', 'Properties'],
  ['factions', 'Factions'],
  ['police', 'Police'],
  ['ems', 'EMS'],
  ['phone', 'Phone'],
  ['chat', 'Chat'],
  ['jobs', 'Jobs'],
  ['weapons', 'Weapons'],
  ['performance', 'Performance'],
  ['crash', 'Crashes'],
  ['audio', 'Audio'],
  ['other', 'Other'],
];

const AREA: Readonly<Record<string, string>> = {
  ...Object.fromEntries(AREAS),
  roleplay: 'Roleplay',
  admin: 'Staff tools',
};

export const areaLabel = (area: unknown): Label => known(own(AREA, area) ?? 'Other');

export const SEVERITY: Readonly<Record<string, { label: string; tone: Tone }>> = {
  low: { label: 'Low', tone: null },
  medium: { label: 'Medium', tone: null },
  high: { label: 'High', tone: 'warn' },
  critical: { label: 'Critical', tone: 'bad' },
};

export function severity(value: unknown): { label: Label; tone: Tone } {
  const row = own(SEVERITY, value);
  return row ? { label: known(row.label), tone: row.tone } : { label: raw(str(value)), tone: null };
}

export const BUG_STATUS: Readonly<Record<string, { label: string; tone: Tone }>> = {
  new: { label: 'New', tone: 'warn' },
  triaged: { label: 'Triaged', tone: 'warn' },
  assigned: { label: 'Assigned', tone: 'ok' },
  in_progress: { label: 'In progress', tone: 'ok' },
  resolved: { label: 'Fixed', tone: 'done' },
  rejected: { label: 'Not a bug', tone: null },
  duplicate: { label: 'Duplicate', tone: null },
};

export function bugStatus(status: unknown): { label: Label; tone: Tone } {
  const row = own(BUG_STATUS, status);
  return row ? { label: known(row.label), tone: row.tone } : { label: raw(str(status)), tone: 'warn' };
}
