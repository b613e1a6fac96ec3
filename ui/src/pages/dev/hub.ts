// The development hub's rules that need no screen: which tab is marked, the followed reports kept on
// this computer and their check, the Korvi Points a fix pays, and the lines of a fix's patch.
import { UNPAID_SERVICES } from '../support/labels';

// Tabs

/** A tab is marked on its own path and below it; "Bug reports" also covers the report chat. */
export function tabMarked(tab: string, path: string): boolean {
  if (path === tab || path.startsWith(`${tab}/`)) return true;
  return tab === '/dev/bugs' && (path === '/dev/report' || path.startsWith('/dev/report/'));
}

// Followed reports

export const FOLLOW_KEY = 'dvn.bugs.follow';
export const FOLLOW_MAX = 25;

export interface Followed {
  title: string;
  status: string;
  updatedAt: string | null;
  changed: boolean;
}
export type Follows = Record<string, Followed>;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The followed reports in `storage`; unreadable storage or a damaged record counts as none. */
export function readFollows(storage: Pick<Storage, 'getItem'> | null = globalStorage()): Follows {
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage?.getItem(FOLLOW_KEY) ?? '{}');
  } catch {
    return {};
  }
  if (!isObject(parsed)) return {};
  const out: Follows = {};
  for (const [id, e] of Object.entries(parsed)) {
    if (!/^\d{1,15}$/.test(id) || !isObject(e)) continue;
    out[id] = {
      title: typeof e.title === 'string' ? e.title : '',
      status: typeof e.status === 'string' ? e.status : '',
      updatedAt: typeof e.updatedAt === 'string' ? e.updatedAt : null,
      changed: e.changed === true,
    };
  }
  return out;
}

/** Saves the followed reports; full or unavailable storage saves nothing and breaks nothing. */
export function writeFollows(follows: Follows, storage: Pick<Storage, 'setItem'> | null = globalStorage()): boolean {
  try {
    storage?.setItem(FOLLOW_KEY, JSON.stringify(follows));
    return storage !== null;
  } catch {
    return false;
  }
}

function globalStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The entry a report makes: its title, status and last change, as not changed. */
export function entryOf(bug: Record<string, unknown>): Followed {
  return {
    title: typeof bug.title === 'string' ? bug.title : '',
    status: typeof bug.status === 'string' ? bug.status : '',
    updatedAt: typeof bug.updatedAt === 'string' ? bug.updatedAt : null,
    changed: false,
  };
}

/**
 * Follows or stops following report `id`. Following a 26th report is refused ("full"); the follows
 * are returned changed only when something changed.
 */
export function toggleFollow(follows: Follows, id: number, bug: Record<string, unknown>): { follows: Follows; result: 'followed' | 'unfollowed' | 'full' } {
  const key = String(id);
  if (key in follows) {
    const next = { ...follows };
    delete next[key];
    return { follows: next, result: 'unfollowed' };
  }
  if (Object.keys(follows).length >= FOLLOW_MAX) return { follows, result: 'full' };
  return { follows: { ...follows, [key]: entryOf(bug) }, result: 'followed' };
}

/** Opening a followed report marks it seen with what the report says now. */
export function markSeen(follows: Follows, id: number, bug: Record<string, unknown>): Follows {
  const key = String(id);
  return key in follows ? { ...follows, [key]: entryOf(bug) } : follows;
}

/** A failure as the check sees it: only its kind matters. */
export type CheckFailure = { kind?: unknown };

/**
 * One round of the check: for the first 25 followed ids in turn, `fetch` the report. A report counts as
 * changed when its status differs, or it has an "updatedAt" that differs from the stored one; `fresh`
 * counts the entries that were not marked changed before and are now. A report that is not found any
 * more is dropped; an offline or session_expired failure stops the round (what was checked stays);
 * other failures skip the report.
 */
export async function checkFollows(
  follows: Follows,
  fetch: (id: number) => Promise<unknown>,
): Promise<{ follows: Follows; fresh: number; stopped: boolean }> {
  const next: Follows = { ...follows };
  let fresh = 0;
  for (const key of Object.keys(follows).slice(0, FOLLOW_MAX)) {
    const before = follows[key]!;
    let bug: Record<string, unknown>;
    try {
      const answer = await fetch(Number(key));
      bug = isObject(answer) ? answer : {};
    } catch (e) {
      const kind = isObject(e) ? e.kind : null;
      if (kind === 'not_found') {
        delete next[key];
        continue;
      }
      if (kind === 'offline' || kind === 'session_expired') return { follows: next, fresh, stopped: true };
      continue;
    }
    const now = entryOf(bug);
    const changed = now.status !== before.status || (now.updatedAt !== null && now.updatedAt !== before.updatedAt);
    if (changed && !before.changed) fresh++;
    next[key] = { ...now, changed: before.changed || changed };
  }
  return { follows: next, fresh, stopped: false };
}

/** Followed reports as listed: changed ones first, then by id from the highest. */
export function followedList(follows: Follows): Array<Followed & { id: number }> {
  return Object.entries(follows)
    .map(([id, e]) => ({ ...e, id: Number(id) }))
    .sort((a, b) => Number(b.changed) - Number(a.changed) || b.id - a.id);
}

// Korvi Points

/** Points were already paid for the report. */
export const pointsPaid = (bug: Record<string, unknown>): boolean =>
  (typeof bug.ppAwardedAmount === 'number' && bug.ppAwardedAmount > 0) || (typeof bug.ppAwardedAt === 'string' && bug.ppAwardedAt !== '');

/** What marking the report as fixed pays: 0 once paid or for a service that pays nothing, else 1,000 for security, 100 otherwise. */
export function fixPoints(bug: Record<string, unknown>): number {
  if (pointsPaid(bug)) return 0;
  if (UNPAID_SERVICES.includes(typeof bug.server === 'string' ? bug.server : '')) return 0;
  return bug.isSecurity === true ? 1000 : 100;
}

/** The reporter may not close a report that would pay them. */
export function reporterBlocked(bug: Record<string, unknown>, playerId: number | null): boolean {
  const reporter = isObject(bug.reporter) ? bug.reporter.id : null;
  return fixPoints(bug) > 0 && playerId !== null && reporter === playerId;
}

// Fixes

/** Fix states during which no new fix is tried. */
const FIX_UNDER_WAY = ['queued', 'running', 'proposed', 'approved', 'published'];

/** "Try a fix" is offered once some check has a verdict and no fix is queued, running, proposed, approved or published. */
export function canTryFix(checks: ReadonlyArray<Record<string, unknown>>, fixes: ReadonlyArray<Record<string, unknown>>): boolean {
  const verdict = checks.some((c) => c.verdict !== undefined && c.verdict !== null);
  return verdict && !fixes.some((f) => typeof f.state === 'string' && FIX_UNDER_WAY.includes(f.state));
}

// Patches

export type PatchLine =
  | { kind: 'file'; text: string }
  | { kind: 'section'; text: string }
  | { kind: 'add' | 'remove' | 'same'; text: string };

/** The extended header lines git writes between "diff --git" and a file's first section. */
const HEADER_LINES = [
  'index ', '--- ', '+++ ', 'new file mode', 'deleted file mode', 'old mode', 'new mode',
  'similarity index', 'dissimilarity index', 'rename from', 'rename to', 'copy from', 'copy to',
];
const NO_NEWLINE = '\\ No newline';

/** The old and new line counts of a section header ("@@ -3,7 +3,8 @@"), or null when it has none. */
function sectionSize(line: string): { old: number; new: number } | null {
  const m = /^@@ -\d+(?:,(\d+))? \+\d+(?:,(\d+))? @@/.exec(line);
  return m ? { old: m[1] === undefined ? 1 : Number(m[1]), new: m[2] === undefined ? 1 : Number(m[2]) } : null;
}

/** The lines of a unified diff as shown: file headers, section headers and the changed lines. */
export function patchLines(patch: string): PatchLine[] {
  const out: PatchLine[] = [];
  const lines = patch.split(/\r?\n/);
  // The newline that ends the last line starts no line of its own.
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  // Header lines are only looked for outside a section: inside one (its header tells how many old and
  // new lines it holds), a removed "-- note" reads "--- note" and is a changed line like any other.
  let left: { old: number; new: number } | null = null;
  for (const line of lines) {
    if (line.startsWith('diff --git')) {
      // "diff --git a/path b/path": the second path without its "b/".
      const parts = line.split(' ');
      const second = parts[parts.length - 1] ?? '';
      out.push({ kind: 'file', text: second.slice(2) });
      left = null;
      continue;
    }
    if (line.startsWith(NO_NEWLINE)) continue;
    if (left === null && HEADER_LINES.some((p) => line.startsWith(p))) continue;
    if (line.startsWith('@@')) {
      const close = line.indexOf('@@', 2);
      out.push({ kind: 'section', text: close < 0 ? '' : line.slice(close + 3) });
      // A header without counts keeps its section open up to the next file.
      left = sectionSize(line) ?? { old: Infinity, new: Infinity };
      continue;
    }
    const kind = line.startsWith('+') ? 'add' : line.startsWith('-') ? 'remove' : 'same';
    out.push({ kind, text: line.slice(1) || ' ' });
    if (left !== null) {
      if (kind !== 'add') left.old--;
      if (kind !== 'remove') left.new--;
      if (left.old <= 0 && left.new <= 0) left = null;
    }
  }
  return out;
}

// Bulk actions

/**
 * Runs `step` for each item, one after another; the first failure stops the rest. Gives how many
 * steps succeeded and the failure, if any.
 */
export async function runInTurn<T>(items: readonly T[], step: (item: T) => Promise<unknown>): Promise<{ done: number; error: unknown }> {
  let done = 0;
  for (const item of items) {
    try {
      await step(item);
    } catch (e) {
      return { done, error: e ?? new Error('failed') };
    }
    done++;
  }
  return { done, error: null };
}
