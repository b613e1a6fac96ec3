// The ideas board and mod requests without their screens: the status, type and "for whom" tables,
// when a form may be sent, what a developer's save sends, which comments a board shows, and a vote's
// answer written into every shown copy of the entry.
import { charCount } from '../../account/limits';
import { t } from '../../i18n/i18n';
import { isObject, n0, obj, readId, text } from '../city/city';
import type { Rec } from '../city/city';
import type { Label, Tone } from '../support/labels';

type Row = { label: string; tone: Tone };
const own = <T>(table: Readonly<Record<string, T>>, v: unknown): T | undefined =>
  typeof v === 'string' && Object.prototype.hasOwnProperty.call(table, v) ? table[v] : undefined;

function statusOf(table: Readonly<Record<string, Row>>, status: unknown): { label: Label; tone: Tone } {
  const row = own(table, status);
  return row ? { label: { key: row.label, text: row.label }, tone: row.tone } : { label: { key: null, text: text(status) }, tone: null };
}

// Ideas

export const IDEA_STATUS: Readonly<Record<string, Row>> = {
  open: { label: 'Open', tone: null },
  planned: { label: 'Planned', tone: 'ok' },
  in_progress: { label: 'In progress', tone: 'ok' },
  shipped: { label: 'Shipped', tone: 'done' },
  declined: { label: 'Declined', tone: 'bad' },
};
export const ideaStatus = (status: unknown) => statusOf(IDEA_STATUS, status);

/** The areas an idea can be about, in the order choices offer them. */
export const IDEA_AREAS: readonly string[] = [
  'ui', 'banking', 'inventory', 'vehicles', 'properties', 'factions', 'police', 'ems', 'phone', 'chat', 'jobs', 'weapons',
  'audio', 'roleplay', 'admin', 'other',
];

// Mod requests

export const MOD_STATUS: Readonly<Record<string, Row>> = {
  pending: { label: 'Waiting', tone: null },
  reviewing: { label: 'Being reviewed', tone: 'ok' },
  approved: { label: 'Approved', tone: 'ok' },
  installed: { label: 'Installed', tone: 'done' },
  declined: { label: 'Declined', tone: 'bad' },
};
export const modStatus = (status: unknown) => statusOf(MOD_STATUS, status);

export const MOD_TYPES: ReadonlyArray<readonly [string, string]> = [
  ['vehicle', 'Vehicle'],
  ['weapon', 'Weapon'],
  ['clothing_eup', 'Clothing or EUP'],
  ['mlo_map', 'MLO or map'],
  ['script', 'Script'],
  ['ped', 'Ped'],
  ['sound', 'Sound'],
  ['graphics', 'Graphics'],
  ['prop', 'Prop'],
  ['other', 'Other'],
];
const MOD_TYPE: Readonly<Record<string, string>> = Object.fromEntries(MOD_TYPES);
export const modType = (type: unknown): string => t(own(MOD_TYPE, type) ?? 'Other');

export const FOR_WHOM: ReadonlyArray<readonly [string, string]> = [
  ['personal', 'Just me'],
  ['faction', 'A faction'],
  ['business', 'A business'],
  ['community', 'A community group'],
  ['other', 'Someone else'],
];
const WHOM: Readonly<Record<string, string>> = Object.fromEntries(FOR_WHOM);
export const forWhom = (v: unknown): string => t(own(WHOM, v) ?? 'Just me');

// Forms

export const TEXT_LIMITS = {
  search: 100,
  comment: 4000,
  note: 500,
  shippedIn: 40,
  installedNote: 500,
  ideaTitle: 200,
  ideaDescription: 4000,
  modName: 200,
  groupName: 120,
  modLink: 500,
  reason: 4000,
} as const;

const trimmed = (s: string): number => charCount(s.trim());

/** A comment is posted from 2 trimmed characters. */
export const canComment = (body: string): boolean => trimmed(body) >= 2;

/** A new idea needs 6 trimmed characters of title and 10 of description. */
export const canSendIdea = (f: { title: string; description: string }): boolean => trimmed(f.title) >= 6 && trimmed(f.description) >= 10;

export interface ModForm {
  modName: string;
  category: string;
  onBehalfOf: string;
  behalfName: string;
  modLink: string;
  reason: string;
  notEscrowed: boolean;
}

/**
 * A mod request needs a name of 3 trimmed characters, a reason of 10, a link of more than 4, the
 * "not escrowed" box, and a group name of 2 when it is not for the player alone.
 */
export function canSendMod(f: ModForm): boolean {
  if (trimmed(f.modName) < 3 || trimmed(f.reason) < 10 || trimmed(f.modLink) <= 4 || !f.notEscrowed) return false;
  return f.onBehalfOf === 'personal' || trimmed(f.behalfName) >= 2;
}

/**
 * The body of a new mod request: every text trimmed; the group name is always sent, empty for a
 * personal request (its field is hidden then, but keeps what was typed before).
 */
export function modBody(f: ModForm): Rec {
  return {
    modName: f.modName.trim(),
    category: f.category,
    onBehalfOf: f.onBehalfOf,
    behalfName: f.onBehalfOf === 'personal' ? '' : f.behalfName.trim(),
    modLink: f.modLink.trim(),
    reason: f.reason.trim(),
  };
}

export const blankModForm = (): ModForm => ({
  modName: '', category: 'vehicle', onBehalfOf: 'personal', behalfName: '', modLink: '', reason: '', notEscrowed: false,
});

/** A trimmed text, or null when blank. */
export const orNull = (s: string): string | null => (s.trim() ? s.trim() : null);

/**
 * A developer's save: the status, the note and the board's own text (`extra`: "shippedIn" or
 * "installedNote"), trimmed and null when blank. The extra text is sent with every save, whatever
 * the status, even while its field is hidden.
 */
export function devSaveBody(status: string, note: string, extraKey: 'shippedIn' | 'installedNote', extra: string): Rec {
  return { status, statusNote: orNull(note), [extraKey]: orNull(extra) };
}

// Comments

/** The comments a board shows: ideas never show internal ones, not even to developers. */
export function shownComments(comments: readonly Rec[], board: 'ideas' | 'mods'): Rec[] {
  return board === 'ideas' ? comments.filter((c) => c.isInternal !== true) : [...comments];
}

// Votes

/** An entry with a vote's answer: "voted" and "voteCount" replace what was shown. */
export function withVote(entry: Rec, answer: unknown): Rec {
  const a = isObject(answer) ? answer : {};
  return {
    ...entry,
    myVote: typeof a.voted === 'boolean' ? a.voted : entry.myVote,
    voteCount: typeof a.voteCount === 'number' ? a.voteCount : n0(entry.voteCount),
  };
}

/** Writes a vote's answer into every shown copy of entry `id`: the list's rows and the open entry. */
export function applyVote(rows: readonly Rec[], open: Rec | null, id: number, answer: unknown): { rows: Rec[]; open: Rec | null } {
  return {
    rows: rows.map((r) => (readId(r.id) === id ? withVote(r, answer) : r)),
    open: open && readId(open.id) === id ? withVote(open, answer) : open,
  };
}

export const votesText = (n: number): string => t('{n} votes', { n });

/** Who asked for an entry, as its rows and modal name them. */
export const requester = (entry: Rec): string => text(obj(entry.requester).username) || t('Player');
