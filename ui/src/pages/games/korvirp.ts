// The roleplay server page's readers: today's tasks with their reset at midnight UK time. Unknown or
// malformed parts read as absent. The standing answer has its reader in account/standing.ts.
import { t } from '../../i18n/i18n';

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The offset of London from UTC at `at`, in milliseconds. */
function londonOffset(at: number): number {
  const parts = new Intl.DateTimeFormat('en-GB', {
    timeZone: 'Europe/London', hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit',
  }).formatToParts(at);
  const get = (type: string) => Number(parts.find((p) => p.type === type)?.value ?? 0);
  const local = Date.UTC(get('year'), get('month') - 1, get('day'), get('hour'), get('minute'), get('second'));
  return local - Math.floor(at / 1000) * 1000;
}

/** The next midnight in the UK after `now` (Unix milliseconds), summer time included. */
export function nextUkMidnight(now: number): number {
  const offset = londonOffset(now);
  const local = new Date(now + offset);
  const midnightLocal = Date.UTC(local.getUTCFullYear(), local.getUTCMonth(), local.getUTCDate() + 1);
  // The offset at midnight itself decides (it can differ on the night the clocks change).
  return midnightLocal - londonOffset(midnightLocal - offset);
}

/** "{h} h {m} min" until the reset. */
export function resetIn(now: number): string {
  const left = Math.max(0, nextUkMidnight(now) - now);
  const minutes = Math.ceil(left / 60_000);
  return t('{h} h {m} min', { h: Math.floor(minutes / 60), m: minutes % 60 });
}

export interface Task {
  title: string;
  progress: number;
  goal: number;
  done: boolean;
}

export function readTasks(answer: unknown): Task[] {
  const list = Array.isArray(answer) ? answer : isObject(answer) && Array.isArray(answer.tasks) ? answer.tasks : [];
  return list.filter(isObject).flatMap((x) => {
    const title = typeof x.title === 'string' ? x.title : typeof x.name === 'string' ? x.name : null;
    if (!title) return [];
    const goal = Math.max(1, num(x.goal ?? x.target));
    const progress = Math.min(goal, Math.max(0, num(x.progress)));
    return [{ title, progress, goal, done: x.done === true || x.completed === true || progress >= goal }];
  });
}
