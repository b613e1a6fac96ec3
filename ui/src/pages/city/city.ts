// Reading the control panel's answers for the city pages, and the rules the pages draw them by.
// Anything missing or of the wrong type reads as absent: a non-number counts 0, a text where a list
// should be reads as an empty list.
import { t } from '../../i18n/i18n';

export type Rec = Record<string, unknown>;

export function isObject(value: unknown): value is Rec {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
/** The record, or an empty one. */
export const obj = (v: unknown): Rec => (isObject(v) ? v : {});
/** The records of a list; anything else is an empty list. */
export const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isObject) : []);
export const text = (v: unknown): string => (typeof v === 'string' ? v : '');
/** A finite number, or null. */
export const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
/** A finite number, or 0. */
export const n0 = (v: unknown): number => num(v) ?? 0;
/** A text or a number as text; '' for anything else. */
export const shown = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

/** A character id: a number or a text of digits. */
export function readId(v: unknown): number | null {
  if (typeof v === 'number' && Number.isSafeInteger(v)) return v;
  if (typeof v === 'string' && /^[0-9]{1,15}$/.test(v)) return Number(v);
  return null;
}

/** First letter upper-cased; "_" and "-" become spaces. */
export function capitalise(v: unknown): string {
  const s = text(v).replace(/[_-]+/g, ' ').trim();
  return s ? s.charAt(0).toUpperCase() + s.slice(1) : '';
}

/** 0..100, rounded; non-numbers 0. */
export function clampPct(v: unknown): number {
  return Math.min(100, Math.max(0, Math.round(n0(v))));
}

/** "{n} point" or "{n} points". */
export function pointsText(n: number): string {
  return n === 1 ? t('{n} point', { n }) : t('{n} points', { n });
}

// ---- Characters ----

export interface Character {
  id: number;
  first_name: string;
  last_name: string;
  raw: Rec;
}

export function readCharacter(c: unknown): Character | null {
  if (!isObject(c)) return null;
  const id = readId(c.id);
  if (id === null) return null;
  return { id, first_name: text(c.first_name), last_name: text(c.last_name), raw: c };
}

/** The characters of a "characters" answer (an object with "characters", or the list itself). */
export function readCharacters(answer: unknown): Character[] {
  const items = Array.isArray(answer) ? answer : obj(answer).characters;
  return (Array.isArray(items) ? items : []).map(readCharacter).filter((c): c is Character => c !== null);
}

export function fullName(c: { first_name?: unknown; last_name?: unknown } | null | undefined): string {
  if (!c) return '';
  return [text(c.first_name), text(c.last_name)].filter(Boolean).join(' ');
}

/** The first letters of the first and last name. */
export function initials(c: { first_name?: unknown; last_name?: unknown }): string {
  return (Array.from(text(c.first_name))[0] ?? '') + (Array.from(text(c.last_name))[0] ?? '');
}

/** The local storage key of the chosen character of a region. */
export const characterKey = (region: string) => `dvn.character.${region}`;

/** A stored chosen id: a number, or null when unreadable. */
export function parseChosen(stored: string | null): number | null {
  if (stored === null || !/^[0-9]{1,15}$/.test(stored.trim())) return null;
  return Number(stored.trim());
}

/** The listed character with the chosen id, else the first, else none. */
export function currentOf(characters: Character[], chosen: number | null): Character | null {
  return characters.find((c) => c.id === chosen) ?? characters[0] ?? null;
}

// ---- Overview ----

export interface Prompt {
  key: string;
  text: string;
  label: string;
  to: string;
}

/** The unread warnings of an account standing answer: neither acknowledged nor revoked. */
export function unreadWarnings(standing: unknown): Rec[] {
  return list(obj(standing).warnings).filter((w) => w.acknowledged !== true && !w.revokedAt && w.revoked !== true);
}

/** The overview's prompts, in order: two-step sign-in off, Discord not linked, unread warnings. */
export function overviewPrompts(overview: unknown, standing: unknown): Prompt[] {
  const out: Prompt[] = [];
  if (isObject(overview)) {
    if (overview.twoFactorEnabled === false) {
      out.push({
        key: '2fa',
        text: t('Two-step sign-in is off. Turn it on to protect your characters and money if your password leaks.'),
        label: t('Account and security'),
        to: '/account',
      });
    }
    if (isObject(overview.discord) && overview.discord.linked === false) {
      out.push({
        key: 'discord',
        text: t('Your Discord is not linked. Linking it gives you the player role and your Discord perks.'),
        label: t('Link Discord'),
        to: '/discord',
      });
    }
  }
  if (unreadWarnings(standing).length > 0) {
    out.push({ key: 'warnings', text: t('You have staff warnings you have not read yet.'), label: t('Read them'), to: '/progress' });
  }
  return out;
}

/** The points answer's account plus its characters' "kp"; non-numbers count 0. */
export function kpTotal(kp: unknown): number {
  const a = obj(kp);
  return n0(a.account) + list(a.characters).reduce((sum, c) => sum + n0(c.kp), 0);
}

export interface Figures {
  characters: number;
  hours: number;
  points: number;
  member: string;
  memberNote: string;
}

/** The overview's four figures with their fallbacks. `kp` is null until the points answer is loaded. */
export function overviewFigures(overview: unknown, dashboard: unknown, kp: unknown): Figures {
  const o = obj(overview);
  const chars = list(obj(dashboard).characters);
  const characters = num(o.characters) ?? chars.length;
  const minutes = num(o.playtimeMinutes) ?? chars.reduce((s, c) => s + n0(c.playtime_minutes), 0);
  const points = kp !== null && kp !== undefined ? kpTotal(kp) : (num(o.drovanelPoints) ?? 0);
  const sub = obj(o.subscription);
  const active = sub.active === true;
  const expires = text(sub.expires) || (typeof sub.expires === 'number' ? sub.expires : '');
  return {
    characters,
    hours: Math.floor(Math.max(0, minutes) / 60),
    points,
    member: active ? 'KorviRP+' : t('Free'),
    memberNote: active && expires !== '' ? 'until' : 'membership',
  };
}

/** A faction line: "faction_name, rank_name", or "No faction". */
export function factionLine(entry: unknown): string {
  const f = obj(entry);
  const name = text(f.faction_name);
  if (!name) return t('No faction');
  const rank = text(f.rank_name);
  return rank ? `${name}, ${rank}` : name;
}

/** The dashboard's faction entry of a character (a list with character ids, or a map by id). */
export function factionOf(dashboard: unknown, id: number): Rec | null {
  const f = obj(dashboard).factions;
  if (Array.isArray(f)) {
    return list(f).find((e) => readId(e.character_id ?? e.characterId ?? e.id) === id) ?? null;
  }
  const hit = obj(f)[String(id)];
  return isObject(hit) ? hit : null;
}

/** Cash plus bank of a character. */
export const moneyOf = (c: Rec): number => n0(c.money_cash) + n0(c.money_bank);

/** A bank transaction goes out when its amount is negative or its type names a withdrawal, out or payment. */
export function isOutgoing(tx: Rec): boolean {
  return n0(tx.amount) < 0 || /withdraw|out|payment/i.test(text(tx.transaction_type));
}

// ---- Character dialog ----

const GENDERS: Record<string, string> = { male: 'Male', m: 'Male', female: 'Female', f: 'Female' };

/** Male, Female, any other value as sent, "-" for none. */
export function genderLabel(v: unknown): string {
  const s = shown(v).trim();
  if (!s) return '-';
  const known = GENDERS[s.toLowerCase()];
  return known ? t(known) : s;
}

const LEVELS: Record<string, string> = {
  native: 'Native', fluent: 'Fluent', conversational: 'Conversational', basic: 'Basic',
  learning: 'Learning', learner: 'Learning', beginner: 'Learning',
};

/** "Bosnian:native, English: Fluent" as names with their level labels. */
export function parseLanguages(v: unknown): { name: string; level: string }[] {
  return text(v)
    .split(',')
    .map((piece) => {
      const at = piece.indexOf(':');
      const name = (at < 0 ? piece : piece.slice(0, at)).trim();
      const level = (at < 0 ? '' : piece.slice(at + 1)).trim().toLowerCase() || 'native';
      const known = LEVELS[level];
      return { name, level: known ? t(known) : capitalise(level) };
    })
    .filter((l) => l.name !== '');
}

/** The traits of a character: a list of texts (a text of JSON holding one is read too). */
export function readTraits(v: unknown): string[] {
  let value = v;
  if (typeof v === 'string') {
    try {
      value = JSON.parse(v);
    } catch {
      value = [];
    }
  }
  return Array.isArray(value) ? value.filter((x): x is string => typeof x === 'string') : [];
}

export const STORY_MAX = 10_000;
export const DESCRIPTION_MAX = 5_000;
export const TRAITS_MAX = 20;
export const TRAIT_CHARS = 40;

/**
 * The traits after Enter: the trimmed text is added unless it is empty, the list is full, or the same
 * trait is there apart from letter case. The input is cleared in every case but the empty one.
 */
export function addTrait(traits: readonly string[], input: string): { traits: string[]; input: string } {
  const trimmed = input.trim();
  if (!trimmed) return { traits: [...traits], input };
  if (traits.length >= TRAITS_MAX || traits.some((x) => x.toLowerCase() === trimmed.toLowerCase())) {
    return { traits: [...traits], input: '' };
  }
  return { traits: [...traits, trimmed], input: '' };
}

export interface Story {
  character_story: string;
  character_description: string;
  traits: string[];
}

export function readStory(character: unknown): Story {
  const c = obj(character);
  return {
    character_story: text(c.character_story),
    character_description: text(c.character_description),
    traits: readTraits(c.traits),
  };
}

export function sameStory(a: Story, b: Story): boolean {
  return (
    a.character_story === b.character_story &&
    a.character_description === b.character_description &&
    a.traits.length === b.traits.length &&
    a.traits.every((x, i) => x === b.traits[i])
  );
}

const FIELDS_CHANGED: Record<string, string> = {
  character_story: 'Backstory', character_description: 'Short description', traits: 'Traits',
};
export const fieldChangedLabel = (v: unknown): string => (FIELDS_CHANGED[text(v)] ? t(FIELDS_CHANGED[text(v)]!) : text(v));

const LICENCES: Record<string, string> = {
  learner: 'Learner permit', class_c: 'Car (class C)', class_b: 'Class B', class_a: 'Class A', taxi: 'Taxi',
  truck_learner: 'Truck learner', tanker: 'Tanker', hazmat: 'Hazardous goods', livestock: 'Livestock',
};
const LICENCE_STATES: Record<string, string> = { suspended: 'Suspended', revoked: 'Revoked', expired: 'Expired' };
const GOOD_STATES = new Set(['active', 'valid', 'issued']);

/** A licence's label and, unless it is in force, its state. */
export function licenceView(l: Rec): { label: string; state: string | null } {
  const type = text(l.license_type) || text(l.type);
  const label = type ? (LICENCES[type] ? t(LICENCES[type]!) : capitalise(type)) : t('Licence');
  const status = (text(l.status) || 'active').toLowerCase();
  if (GOOD_STATES.has(status)) return { label, state: null };
  return { label, state: LICENCE_STATES[status] ? t(LICENCE_STATES[status]!) : capitalise(status) };
}

/** The chat-log days, newest first by the first ten characters of "log_date". */
export function sortDays(answer: unknown): { day: string; count: number }[] {
  return list(obj(answer).dates)
    .map((d) => ({ day: text(d.log_date).slice(0, 10), count: n0(d.count) }))
    .filter((d) => d.day !== '')
    .sort((a, b) => (a.day < b.day ? 1 : a.day > b.day ? -1 : 0));
}

/** The lines whose message or speaker contains the search, ignoring case. */
export function filterLines(lines: Rec[], search: string): Rec[] {
  const q = search.trim().toLowerCase();
  if (!q) return lines;
  return lines.filter((l) => text(l.message).toLowerCase().includes(q) || text(l.speaker).toLowerCase().includes(q));
}

// ---- Standing and tasks ----

/** A tier: a record's "label", or the text itself. */
export function tierLabel(v: unknown): string {
  return isObject(v) ? text(v.label) : text(v);
}

/** The task bar: full when done; progress of the goal when there is one; half when started; else empty. */
export function taskBar(task: Rec): number {
  if (task.doneAt) return 100;
  const goal = n0(task.goal);
  const progress = n0(task.progress);
  if (goal > 0) return clampPct((progress / goal) * 100);
  return progress > 0 ? 50 : 0;
}

/** "5 / 5" (the smaller of progress and goal over the goal), or the progress alone. */
export function taskCount(task: Rec): string {
  const goal = n0(task.goal);
  const progress = n0(task.progress);
  return goal > 0 ? `${Math.min(progress, goal)} / ${goal}` : String(progress);
}

const LONDON = new Intl.DateTimeFormat('en-GB', {
  timeZone: 'Europe/London', hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit',
  hour: '2-digit', minute: '2-digit', second: '2-digit',
});

function londonParts(ms: number): number[] {
  const p: Record<string, number> = {};
  for (const part of LONDON.formatToParts(new Date(ms))) if (part.type !== 'literal') p[part.type] = Number(part.value);
  return [p.year!, p.month!, p.day!, p.hour!, p.minute!, p.second!];
}

/** How far London's clock is ahead of UTC at `ms`. */
function londonOffset(ms: number): number {
  const [y, mo, d, h, mi, s] = londonParts(ms);
  return Date.UTC(y!, mo! - 1, d!, h!, mi!, s!) - Math.floor(ms / 1000) * 1000;
}

/** The next midnight in Europe/London after `now`. */
export function nextLondonMidnight(now: number): number {
  const [y, mo, d] = londonParts(now);
  const wall = Date.UTC(y!, mo! - 1, d! + 1, 0, 0, 0);
  let at = wall - londonOffset(wall);
  at = wall - londonOffset(at);
  return at;
}

/** The time until the tasks reset: until "resetsAt" when it is ahead, else until London's next midnight. */
export function resetCountdown(resetsAt: unknown, now: number): string {
  const at = typeof resetsAt === 'string' || typeof resetsAt === 'number' ? new Date(resetsAt).getTime() : NaN;
  const target = Number.isFinite(at) && at > now ? at : nextLondonMidnight(now);
  const minutes = Math.floor((target - now) / 60_000);
  if (minutes < 60) return t('{n} min', { n: Math.max(1, minutes) });
  return t('{h} h {m} min', { h: Math.floor(minutes / 60), m: minutes % 60 });
}

/** A local calendar day as YYYY-MM-DD. */
export function localDay(d: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export interface Column {
  day: string;
  minutes: number;
  height: number;
}

/** The 30 local days ending today: missing days count 0, the scale is never below an hour, a floor of 3 %. */
export function playColumns(answer: unknown, now: Date): Column[] {
  const a = obj(answer);
  const byDay = new Map<string, number>();
  for (const d of list(Array.isArray(answer) ? answer : a.days)) {
    const key = text(d.date).slice(0, 10);
    if (key) byDay.set(key, (byDay.get(key) ?? 0) + Math.max(0, n0(d.minutes)));
  }
  const days: { day: string; minutes: number }[] = [];
  for (let i = 29; i >= 0; i--) {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - i);
    const day = localDay(d);
    days.push({ day, minutes: byDay.get(day) ?? 0 });
  }
  const scale = Math.max(60, ...days.map((d) => d.minutes));
  return days.map((d) => ({ ...d, height: d.minutes > 0 ? Math.max(3, (d.minutes / scale) * 100) : 0 }));
}

/** The 30-day total in whole hours: the answer's total, else the sum of its days. */
export function playHours(answer: unknown, columns: Column[]): number {
  const total = num(obj(answer).totalMinutes) ?? columns.reduce((s, c) => s + c.minutes, 0);
  return Math.round(total / 60);
}

/** The warnings newest first by "issuedAt". */
export function warningsNewestFirst(standing: unknown): Rec[] {
  const time = (w: Rec) => {
    const v = w.issuedAt;
    const ms = typeof v === 'string' || typeof v === 'number' ? new Date(v).getTime() : NaN;
    return Number.isFinite(ms) ? ms : 0;
  };
  return [...list(obj(standing).warnings)].sort((a, b) => time(b) - time(a));
}

// ---- Properties ----

/** true, 1 and "1" are locked. */
export const isLocked = (v: unknown): boolean => v === true || v === 1 || v === '1';

/** The icon of a property type: a shop, a building or a house. */
export function propertyIcon(type: unknown): 'shop' | 'building' | 'house' {
  const s = text(type).toLowerCase();
  if (/business|shop|store|bar|garage|office|warehouse/.test(s)) return 'shop';
  if (/apartment|flat|motel|room/.test(s)) return 'building';
  return 'house';
}

/** The apartments of the owned-property answer rented by the character (all of them with none chosen). */
export function apartmentsOf(owned: unknown, character: Character | null): Rec[] {
  const all = list(obj(owned).apartments);
  if (!character) return all;
  return all.filter((a) => text(a.first_name) === character.first_name && text(a.last_name) === character.last_name);
}

/** Rent due: the pending apartment payments plus the tenancies' arrears. */
export function rentDue(apartments: Rec[], characterSource: unknown): number {
  const pending = apartments.reduce((s, a) => s + list(a.pendingPayments).reduce((p, x) => p + n0(x.amount), 0), 0);
  return pending + list(obj(characterSource).tenancies).reduce((s, x) => s + n0(x.arrears), 0);
}

// ---- Inventory ----

export const VIEW_KEY = 'dvn.inventory.view';
export const readView = (v: string | null): 'grid' | 'list' => (v === 'grid' ? 'grid' : 'list');

const ITEM_ICONS: [RegExp, string][] = [
  [/weapon|gun|ammo/, 'weapon'],
  [/food|drink|consum/, 'food'],
  [/drug|med|pill/, 'medicine'],
  [/key/, 'key'],
  [/phone|device|electr/, 'device'],
  [/doc|card|licen|id/, 'document'],
  [/cloth|wear/, 'clothing'],
  [/tool/, 'tool'],
  [/fish|hunt|meat/, 'fish'],
];

/** The icon of an item type; the first match wins, else a box. */
export function itemIcon(type: unknown): string {
  const s = text(type).toLowerCase();
  return ITEM_ICONS.find(([re]) => re.test(s))?.[1] ?? 'box';
}

export const itemLabel = (i: Rec): string => text(i.label) || capitalise(i.name);
export const quantity = (i: Rec): number => Math.max(0, n0(i.quantity));

/** An item matches when its label, name or type contains the trimmed search, ignoring case. */
export function itemMatches(i: Rec, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  return [i.label, i.name, i.type].some((v) => text(v).toLowerCase().includes(q));
}

/** The most cells drawn along one side of a container's grid, so a wild size cannot stall the page. */
export const GRID_SIDE_MAX = 100;

/** The cells drawn along one side: max(1, size) rounded down, at most GRID_SIDE_MAX. */
export function gridSide(size: unknown): number {
  return Math.min(GRID_SIDE_MAX, Math.max(1, Math.floor(n0(size))));
}

/** A grid position rounded down and kept inside 0..size-1. */
export function gridCell(v: unknown, size: number): number {
  const last = gridSide(size) - 1;
  return Math.min(last, Math.max(0, Math.floor(n0(v))));
}
