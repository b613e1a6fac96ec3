// The label and tone of a status that the vehicle, property and money pages show as a pill.
export type Tone = 'ok' | 'warn' | 'bad' | null;

/** Trimmed, lower-case, every run of white space or "-" made "_". */
export function normaliseStatus(status: unknown): string {
  return (typeof status === 'string' ? status : '').trim().toLowerCase().replace(/[\s-]+/g, '_');
}

const LABELS: Record<string, string> = {
  active: 'Active', current: 'Active', pending: 'Pending', offered: 'Pending', sent: 'Pending', paid: 'Paid',
  unpaid: 'Unpaid', due: 'Unpaid', overdue: 'Overdue', late: 'Late', arrears: 'In arrears', in_arrears: 'In arrears',
  expired: 'Expired', completed: 'Completed', complete: 'Completed', declined: 'Declined', rejected: 'Declined',
  denied: 'Declined', approved: 'Approved', accepted: 'Approved', frozen: 'Frozen', cancelled: 'Cancelled',
  canceled: 'Cancelled', suspended: 'Suspended', open: 'Open', closed: 'Closed', resolved: 'Resolved',
  hearing_set: 'Hearing set',
};

/** The English label (a translation key), or the status as given, tidied; "-" when empty. */
export function statusLabel(status: unknown): { key: string | null; text: string } {
  const known = LABELS[normaliseStatus(status)];
  if (known) return { key: known, text: known };
  const plain = (typeof status === 'string' ? status : '').replace(/[_-]+/g, ' ').trim();
  return { key: null, text: plain ? plain.charAt(0).toUpperCase() + plain.slice(1) : '-' };
}

const OK = new Set(['paid', 'active', 'current', 'open', 'approved', 'accepted', 'resolved', 'completed', 'complete', 'cleared']);
const WARN = ['pending', 'offered', 'sent', 'due', 'unpaid', 'review', 'processing', 'disput', 'appeal', 'court', 'hearing', 'notice'];
const BAD = ['late', 'arrears', 'default', 'declin', 'reject', 'denied', 'collection', 'expired', 'missed', 'frozen', 'suspend', 'evict', 'terminat'];

export function statusTone(status: unknown): Tone {
  const s = normaliseStatus(status);
  if (OK.has(s)) return 'ok';
  if (s.includes('overdue')) return 'bad';
  if (WARN.some((w) => s.includes(w))) return 'warn';
  if (BAD.some((w) => s.includes(w))) return 'bad';
  return null;
}
