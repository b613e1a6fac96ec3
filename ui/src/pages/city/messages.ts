// The messages page's rules: the route query that opens a conversation, the tab badges, notification
// icons, merging a polled first page into a longer thread, and the limits of a new group.
import { cutChars } from '../../account/limits';
import { list, n0, obj, readId, shown, text } from './city';
import type { Rec } from './city';

export const DM_NAME_MAX = 40;
export const SEND_MAX = 500;
export const REPLY_MAX = 1000;
export const SEARCH_PLAYER_MAX = 40;
export const GROUP_NAME_MAX = 60;
/** The most people a new group is created with. */
export const GROUP_MEMBERS_MAX = 24;
export const THREAD_POLL_MS = 15_000;
export const LIST_POLL_MS = 60_000;
export const GROUP_POLL_MS = 15_000;
export const SEARCH_DELAY_MS = 300;

const first = (v: unknown): unknown => (Array.isArray(v) ? v[0] : v);

/** The conversation a "dm" query opens: a positive whole number, named by "name" cut to 40 characters. */
export function dmFromQuery(query: Record<string, unknown>): { id: number; name: string } | null {
  const raw = first(query.dm);
  if (typeof raw !== 'string' || !/^[0-9]{1,15}$/.test(raw)) return null;
  const id = Number(raw);
  if (!(id > 0)) return null;
  const name = first(query.name);
  return { id, name: typeof name === 'string' ? cutChars(name, DM_NAME_MAX) : '' };
}

/** The inbox badge: threads not read plus the sum of their unread replies. */
export function inboxUnread(inbox: unknown): number {
  return threadsOf(inbox).reduce((s, th) => s + (isRead(th.is_read) ? 0 : 1) + Math.max(0, n0(th.unreadReplies)), 0);
}

export const threadsOf = (inbox: unknown): Rec[] => list(Array.isArray(inbox) ? inbox : obj(inbox).threads);

/** true, 1 and "1" are read. */
export const isRead = (v: unknown): boolean => v === true || v === 1 || v === '1';

/** The sum of the groups' unread counts. */
export function groupsUnread(groups: unknown): number {
  return groupsOf(groups).reduce((s, g) => s + Math.max(0, n0(g.unread_count)), 0);
}
export const groupsOf = (answer: unknown): Rec[] => list(Array.isArray(answer) ? answer : obj(answer).groups);

export type NoticeIcon = 'shield' | 'key' | 'lifering' | 'envelope' | 'bell';

/** The icon of a notification event. */
export function noticeIcon(e: Rec): NoticeIcon {
  const kind = text(e.kind);
  if (kind.startsWith('login_failed') || kind === 'security_alert' || text(e.severity) === 'critical') return 'shield';
  if (kind.startsWith('login') || kind === 'new_device' || kind.includes('password') || kind.includes('twofa')) return 'key';
  if (kind === 'ticket_update') return 'lifering';
  if (kind === 'admin_message') return 'envelope';
  return 'bell';
}

/**
 * A polled first page merged into the messages shown: the page's messages replace the shown ones with
 * the same id (so read marks update) and new ones join at the end; the older pages the player loaded
 * stay before them. Messages without an id are kept as they came.
 */
export function mergeFirstPage(shownMessages: readonly Rec[], page: readonly Rec[]): Rec[] {
  const fresh = new Map<string, Rec>();
  for (const m of page) {
    const id = shown(m.id);
    if (id) fresh.set(id, m);
  }
  const out: Rec[] = [];
  const placed = new Set<string>();
  for (const m of shownMessages) {
    const id = shown(m.id);
    if (id && fresh.has(id)) {
      out.push(fresh.get(id)!);
      placed.add(id);
    } else {
      out.push(m);
    }
  }
  for (const m of page) {
    const id = shown(m.id);
    if (!id || !placed.has(id)) out.push(m);
  }
  return out;
}

/** A new group's member ids: the first 24 chosen. */
export const memberIdsOf = (chosen: readonly number[]): number[] => chosen.slice(0, GROUP_MEMBERS_MAX);

/** A friend's box is disabled once 24 others are ticked (never the ticked ones themselves). */
export const boxDisabled = (chosen: readonly number[], id: number): boolean =>
  !chosen.includes(id) && chosen.length >= GROUP_MEMBERS_MAX;

/** The friends of a friends answer: id and username. */
export function friendsOf(answer: unknown): { id: number; username: string }[] {
  return list(Array.isArray(answer) ? answer : obj(answer).friends)
    .map((f) => ({ id: readId(f.id), username: text(f.username) }))
    .filter((f): f is { id: number; username: string } => f.id !== null);
}

/**
 * Adds people one after another and stops at the first failure. Gives how many were added and the
 * failure, if any.
 */
export async function addOneByOne(ids: readonly number[], add: (id: number) => Promise<unknown>): Promise<{ added: number; error: unknown }> {
  let added = 0;
  for (const id of ids) {
    try {
      await add(id);
      added++;
    } catch (e) {
      return { added, error: e };
    }
  }
  return { added, error: null };
}
