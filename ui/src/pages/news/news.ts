// The news page's readers: the patch notes taken from the wiki's changelog page, the pill tones of
// their labels and of the control panel's changelog, and the grouping of entries by local day.
import { inert, WIKI_ORIGIN } from '../../components/richText';
import { parseTime } from '../../i18n/format';
import type { Tone } from '../community';

export interface PatchItem {
  label: string;
  text: string;
}

export interface PatchNote {
  version: string;
  title: string;
  date: string;
  url: string | null;
  items: PatchItem[];
}

export const PATCH_NOTE_LIMIT = 25;
const VERSION_HEADING = /^(\d+\.\d+\.\d+)\s*:\s*(.*)$/;
const WIKI_PATH = /^\/wiki\/[a-z0-9/-]+$/;

const collapse = (text: string | null | undefined) => (text ?? '').replace(/\s+/g, ' ').trim();

function itemsOf(list: Element): PatchItem[] {
  const out: PatchItem[] = [];
  for (const li of Array.from(list.children)) {
    if (li.tagName !== 'LI') continue;
    const whole = collapse(li.textContent);
    const bold = Array.from(li.children).find((c) => c.tagName === 'STRONG' || c.tagName === 'B');
    const boldText = bold ? collapse(bold.textContent) : '';
    const label = boldText.replace(/:$/, '').trim();
    let text = whole;
    if (boldText && whole.startsWith(boldText)) text = whole.slice(boldText.length).replace(/^\s*:/, '');
    text = text.trim();
    if (text) out.push({ label, text });
  }
  return out;
}

/**
 * The patch notes of the changelog page's HTML, newest first as the page lists them, at most 25. The
 * HTML is parsed into an inert fragment with its handlers renamed (nothing in it runs, loads or even
 * raises a policy report); only texts leave this function.
 */
export function parsePatchNotes(html: unknown): PatchNote[] {
  if (typeof html !== 'string' || !html) return [];
  const doc = inert(html);
  const notes: PatchNote[] = [];
  let current: PatchNote | null = null;
  let dated = false;
  for (const el of Array.from(doc.children)) {
    if (el.tagName === 'H2') {
      if (current) notes.push(current);
      current = null;
      if (notes.length >= PATCH_NOTE_LIMIT) return notes;
      const m = VERSION_HEADING.exec(collapse(el.textContent));
      if (m) {
        current = { version: m[1]!, title: m[2]!, date: '', url: null, items: [] };
        dated = false;
      }
      continue;
    }
    if (!current) continue;
    if (el.tagName === 'P' && !dated) {
      dated = true;
      const text = collapse(el.textContent);
      const dot = text.indexOf('.');
      current.date = dot >= 0 ? text.slice(0, dot) : text;
      for (const a of Array.from(el.querySelectorAll('a[href]'))) {
        const href = a.getAttribute('href') ?? '';
        if (href.startsWith('/wiki/') && WIKI_PATH.test(href)) {
          current.url = WIKI_ORIGIN + href;
          break;
        }
      }
    } else if (el.tagName === 'UL' || el.tagName === 'OL') {
      current.items.push(...itemsOf(el));
    }
  }
  if (current && notes.length < PATCH_NOTE_LIMIT) notes.push(current);
  return notes;
}

/** The tone of a patch note's label: new, fix and removal. */
export function labelTone(label: string): Tone | null {
  const l = label.toLowerCase();
  if (l.startsWith('new')) return 'ok';
  if (l.startsWith('fix')) return 'warn';
  if (l.startsWith('remov')) return 'bad';
  return null;
}

/** The control panel changelog's categories: label and tone; other values as they are. */
export const CHANGE_CATEGORIES: Record<string, { label: string; tone: Tone }> = {
  added: { label: 'Added', tone: 'ok' },
  fixed: { label: 'Fixed', tone: 'warn' },
  improved: { label: 'Improved', tone: 'done' },
};

/** The local calendar day of a time ("2026-05-01"), or null when it cannot be read. */
export function localDayKey(value: unknown): string | null {
  const d = typeof value === 'string' || typeof value === 'number' ? parseTime(value) : null;
  if (!d) return null;
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export interface DayGroup<T> {
  day: string;
  /** A time of that day, for its heading. */
  at: Date;
  items: T[];
}

/** Groups items by the local day of `timeOf`, in the order received; items without a readable time are left out. */
export function groupByDay<T>(items: readonly T[], timeOf: (item: T) => unknown): DayGroup<T>[] {
  const groups = new Map<string, DayGroup<T>>();
  for (const item of items) {
    const raw = timeOf(item);
    const day = localDayKey(raw);
    if (!day) continue;
    let g = groups.get(day);
    if (!g) {
      g = { day, at: parseTime(raw as string | number)!, items: [] };
      groups.set(day, g);
    }
    g.items.push(item);
  }
  return [...groups.values()];
}
