// The events page's rules: the host form's checks and body, the month calendar, the week count and
// the labels of categories, badges, answers and statuses.
import type { Tone } from '../community';

export const BUILT_IN_CATEGORIES = [
  'community', 'racing', 'criminal', 'business', 'government', 'sport', 'social', 'charity', 'other',
] as const;

export const CATEGORY_NAMES: Record<string, string> = {
  community: 'Community',
  racing: 'Racing',
  criminal: 'Criminal',
  business: 'Business',
  government: 'Government',
  sport: 'Sport',
  social: 'Social',
  charity: 'Charity',
  other: 'Other',
};

export const BADGE_NAMES: Record<string, string> = {
  official: 'Official',
  staff_supported: 'Staff supported',
  featured: 'Featured',
  funded: 'Funded',
};

export const ANSWER_NAMES: Record<string, string> = {
  going: 'You are going',
  interested: 'Interested',
  declined: 'Not going',
};

export const STATUS_PILLS: Record<string, { label: string; tone: Tone }> = {
  approved: { label: 'On the calendar', tone: 'ok' },
  pending: { label: 'Waiting for review', tone: 'warn' },
  rejected: { label: 'Not approved', tone: 'bad' },
  cancelled: { label: 'Cancelled', tone: 'bad' },
};

export const CAPACITY_MAX = 10_000;
const BANNER = /^https:\/\/[^\s<>]+$/;

export interface HostForm {
  title: string;
  summary: string;
  description: string;
  category: string;
  location: string;
  /** Local date and time as the date-time field gives it ("2026-05-01T18:30"), or "". */
  starts: string;
  ends: string;
  capacity: string | number | null;
  banner: string;
}

export const blankHostForm = (): HostForm => ({
  title: '', summary: '', description: '', category: 'community', location: '', starts: '', ends: '', capacity: '', banner: '',
});

/** Whether "Send for review" is enabled. */
export function hostFormReady(f: HostForm): boolean {
  return !!(f.title.trim() && f.summary.trim() && f.description.trim() && f.starts);
}

const localTime = (text: string) => {
  const ms = text ? new Date(text).getTime() : NaN;
  return Number.isFinite(ms) ? ms : null;
};

/** The request body of a new event, or the first check that fails (in the order the form shows them). */
export function hostBody(f: HostForm, now: number): { body: Record<string, unknown> } | { error: string } {
  const start = localTime(f.starts);
  if (start === null || start <= now) return { error: 'Pick a start time in the future.' };
  const end = f.ends ? localTime(f.ends) : null;
  if (f.ends && (end === null || end <= start)) return { error: 'The end has to be after the start.' };
  const banner = f.banner.trim();
  if (banner && !BANNER.test(banner)) return { error: 'The banner link has to start with https://' };
  const body: Record<string, unknown> = {
    title: f.title.trim(),
    summary: f.summary.trim(),
    description: f.description.trim(),
    category: f.category,
    startsAt: new Date(start).toISOString(),
  };
  const location = f.location.trim();
  if (location) body.location = location;
  if (end !== null) body.endsAt = new Date(end).toISOString();
  const capacity = Math.round(Number(f.capacity));
  if (Number.isFinite(capacity) && capacity > 0) body.capacity = Math.min(capacity, CAPACITY_MAX);
  if (banner) body.bannerUrl = banner;
  return { body };
}

/** The weeks of a month's calendar, Monday first; days of the neighbouring months are null. */
export function monthWeeks(year: number, month: number): Array<Array<Date | null>> {
  const first = new Date(year, month, 1);
  const lead = (first.getDay() + 6) % 7;
  const days = new Date(year, month + 1, 0).getDate();
  const cells: Array<Date | null> = Array.from({ length: lead }, () => null);
  for (let d = 1; d <= days; d++) cells.push(new Date(year, month, d));
  while (cells.length % 7) cells.push(null);
  const weeks: Array<Array<Date | null>> = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return weeks;
}

const DAY = 86_400_000;

/** How many of the start times lie between one day ago and seven days ahead ("this week"). */
export function thisWeekCount(starts: readonly unknown[], now: number): number {
  return starts.filter((s) => {
    const ms = typeof s === 'string' ? new Date(s).getTime() : NaN;
    return Number.isFinite(ms) && ms >= now - DAY && ms <= now + 7 * DAY;
  }).length;
}

/** The slug-to-answer map of the "upcoming" list: answers that are set and not "declined". */
export function answersOf(events: ReadonlyArray<Record<string, unknown>>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const e of events) {
    if (typeof e.slug === 'string' && typeof e.my_rsvp === 'string' && e.my_rsvp && e.my_rsvp !== 'declined') {
      out[e.slug] = e.my_rsvp;
    }
  }
  return out;
}
