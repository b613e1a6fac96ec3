// The help centre's rules: the assistant's turns and history, ticket drafts, where the assistant's
// links lead, and which article slugs may open.
import { COMMUNITY_DOMAINS } from '../../links';
import { isObj, str } from '../community';

export const QUESTION_MAX = 800;
export const HISTORY_TURNS = 3;
export const KEPT_TURNS = 6;
const HISTORY_CHARS = 1500;
export const ARTICLE_SLUG = /^[a-z0-9-]{1,120}$/;
export const TICKET_CATEGORIES = ['refund', 'info', 'player_report', 'account', 'other'];

export interface Turn {
  question: string;
  answer: string;
  id: string | number | null;
  sources: string[];
  draft: { category: string; subject: string; description: string } | null;
  link: { url: string; label: string } | null;
  rated: boolean;
}

const firstChars = (text: string, n: number) => Array.from(text).slice(0, n).join('');

export const canAsk = (signedIn: boolean, question: string, busy: boolean) =>
  signedIn && !busy && Array.from(question.trim()).length >= 2;

/**
 * The history sent with a question: of the turns kept (newest first), the three most recent, oldest
 * first, each as a user and an assistant entry of at most 1,500 characters.
 */
export function historyOf(turns: readonly Turn[]): Array<{ role: 'user' | 'assistant'; content: string }> {
  return turns
    .slice(0, HISTORY_TURNS)
    .reverse()
    .flatMap((turn) => [
      { role: 'user' as const, content: firstChars(turn.question, HISTORY_CHARS) },
      { role: 'assistant' as const, content: firstChars(turn.answer, HISTORY_CHARS) },
    ]);
}

/** The turns after a new one: newest first, six at most. */
export const withTurn = (turns: readonly Turn[], turn: Turn) => [turn, ...turns].slice(0, KEPT_TURNS);

/** A reply of the assistant as a turn; missing or wrongly typed members count as absent. */
export function turnOf(question: string, reply: unknown): Turn {
  const r = isObj(reply) ? reply : {};
  const d = isObj(r.draft) ? r.draft : null;
  const l = isObj(r.link) ? r.link : null;
  return {
    question,
    answer: str(r.answer),
    id: typeof r.id === 'string' || typeof r.id === 'number' ? r.id : null,
    sources: Array.isArray(r.sources) ? r.sources.filter((s): s is string => typeof s === 'string') : [],
    draft: d ? { category: str(d.category), subject: str(d.subject), description: str(d.description) } : null,
    link: l && str(l.url) ? { url: str(l.url), label: str(l.label) } : null,
    rated: false,
  };
}

/** The query of "/support" that opens a ticket from a draft. */
export function ticketQuery(draft: NonNullable<Turn['draft']>): Record<string, string> {
  return {
    new: '1',
    category: TICKET_CATEGORIES.includes(draft.category) ? draft.category : 'other',
    subject: firstChars(draft.subject, 255),
    body: firstChars(draft.description, 8000),
  };
}

const PORTAL_HOST = /^ucp(-[a-z]{2})?\./;

/** The launcher route an assistant link leads to, or null when it opens in the browser. */
export function linkRoute(link: string): string | null {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:') return null;
  const host = url.hostname.toLowerCase();
  const domain = COMMUNITY_DOMAINS.find((d) => host === d || host.endsWith('.' + d));
  if (!domain) return null;
  const path = url.pathname.replace(/\/+$/, '') || '/';
  const sub = host === domain ? '' : host.slice(0, host.length - domain.length);
  if (PORTAL_HOST.test(sub)) {
    if (path === '/support/new') return '/support?new=1';
    if (path === '/support') return '/support';
    if (path === '/appeals' || path.startsWith('/appeals/')) return '/appeals';
    if (path === '/settings') return '/account';
    if (path === '/bugs' || path.startsWith('/bugs/')) return '/dev/bugs';
    return null;
  }
  if (sub === 'wiki.') return '/wiki';
  if (sub === '' && (path === '/rules' || path.startsWith('/rules/'))) return '/rules';
  if (sub === '' && (path === '/bugs' || path.startsWith('/bugs/'))) return '/dev/bugs';
  return null;
}
