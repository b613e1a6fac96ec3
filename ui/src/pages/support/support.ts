// The rules of the support pages that do not need a screen: the new-ticket form's checks and body, the
// prefill of "new=1" links, and the reply form's limits.
import { charCount, cutChars } from '../../account/limits';

export const TICKET_CATEGORIES = ['info', 'account', 'player_report', 'refund', 'other'] as const;
export type TicketCategory = (typeof TICKET_CATEGORIES)[number];

export const LIMITS = {
  subject: 255,
  description: 8000,
  reported: 50,
  incident: 64,
  amount: 9,
  reference: 4000,
  reply: 8000,
  replyWithFiles: 1000,
  feedback: 1000,
  logNote: 1000,
} as const;

/** The largest refund amount sent; a longer figure is sent as this. */
export const REFUND_CAP = 99_999_999;

export interface TicketForm {
  category: TicketCategory;
  subject: string;
  description: string;
  reportedUsername: string;
  incidentAt: string;
  refundCharacterId: number | null;
  refundDestination: 'bank' | 'cash';
  refundAmount: string;
  refundCurrency: 'USD' | 'KP' | 'OTHER';
  refundReference: string;
}

export const blankTicketForm = (): TicketForm => ({
  category: 'info',
  subject: '',
  description: '',
  reportedUsername: '',
  incidentAt: '',
  refundCharacterId: null,
  refundDestination: 'bank',
  refundAmount: '',
  refundCurrency: 'USD',
  refundReference: '',
});

/** The refund amount to send: digits and "." of the typed text read as a number, capped; null unless above 0. */
export function refundAmount(typed: string): number | null {
  const value = Number(typed.replace(/[^0-9.]/g, ''));
  if (!Number.isFinite(value) || value <= 0) return null;
  return Math.min(value, REFUND_CAP);
}

/** "Send ticket" may be pressed: trimmed subject of 5 and description of 30 characters, a character for a refund. */
export function canSendTicket(form: TicketForm): boolean {
  return (
    charCount(form.subject.trim()) >= 5 &&
    charCount(form.description.trim()) >= 30 &&
    (form.category !== 'refund' || form.refundCharacterId !== null)
  );
}

/** The body of POST "/api/support" for the form. */
export function ticketBody(form: TicketForm): Record<string, unknown> {
  const body: Record<string, unknown> = {
    category: form.category,
    subject: form.subject.trim(),
    description: form.description.trim(),
  };
  if (form.category === 'player_report') {
    if (form.reportedUsername.trim()) body.reportedUsername = form.reportedUsername.trim();
    if (form.incidentAt.trim()) body.incidentAt = form.incidentAt.trim();
  }
  if (form.category === 'refund') {
    body.refundCharacterId = form.refundCharacterId;
    body.refundDestination = form.refundDestination;
    body.refundCurrency = form.refundCurrency;
    const amount = refundAmount(form.refundAmount);
    if (amount !== null) body.refundAmount = amount;
    if (form.refundReference.trim()) body.refundReference = form.refundReference.trim();
  }
  return body;
}

/** The id of a new ticket: the answer's "id" or "ticketId". */
export function newTicketId(answer: unknown): number | null {
  if (answer === null || typeof answer !== 'object') return null;
  const a = answer as Record<string, unknown>;
  for (const v of [a.id, a.ticketId]) {
    if (typeof v === 'number' && Number.isInteger(v) && v > 0) return v;
    if (typeof v === 'string' && /^\d{1,15}$/.test(v) && Number(v) > 0) return Number(v);
  }
  return null;
}

const first = (v: unknown): string | null => {
  const x = Array.isArray(v) ? v[0] : v;
  return typeof x === 'string' ? x : null;
};

/** The form a "new=1" link opens with, or null when the query asks for no new ticket. */
export function prefillFrom(query: Record<string, unknown>): Partial<TicketForm> | null {
  if (first(query.new) !== '1') return null;
  const out: Partial<TicketForm> = {};
  const category = first(query.category);
  if (category && (TICKET_CATEGORIES as readonly string[]).includes(category)) out.category = category as TicketCategory;
  const subject = first(query.subject);
  if (subject) out.subject = cutChars(subject, LIMITS.subject);
  const body = first(query.body);
  if (body) out.description = cutChars(body, LIMITS.description);
  return out;
}

/**
 * The reply form's state: the limit (8,000, or 1,000 while files are attached), how many characters the
 * trimmed text is over it, and whether "Send reply" may be pressed. Text over the limit is never cut on
 * the way out: the player shortens it or removes the files.
 */
export function replyState(text: string, files: number, busy = false) {
  const limit = files > 0 ? LIMITS.replyWithFiles : LIMITS.reply;
  const length = charCount(text.trim());
  const over = Math.max(0, length - limit);
  return { limit, length, over, canSend: !busy && over === 0 && (length > 0 || files > 0) };
}

/** Shortest trimmed appeal statement, and the review request's limits. */
export const APPEAL_MIN = 50;
export const ESCALATE_MAX = 4000;

/** The body of POST "/api/appeals": the punishment's members, empty texts for the absent ones. */
export function appealBody(punishment: Record<string, unknown>, statement: string): Record<string, unknown> {
  const s = (v: unknown) => (typeof v === 'string' ? v : '');
  return {
    actionType: s(punishment.type),
    actionRefId: punishment.refId ?? '',
    actionSummary: s(punishment.summary),
    actionAdminUsername: s(punishment.issuedByUsername),
    actionReason: s(punishment.reason),
    actionIssuedAt: s(punishment.issuedAt),
    statement: statement.trim(),
  };
}

/** An appeal statement or review request may be sent: at least 50 characters once trimmed. */
export const longEnough = (text: string): boolean => charCount(text.trim()) >= APPEAL_MIN;
