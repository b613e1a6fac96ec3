// The leaderboards page's rules: score units, board icons, the default board and the activity bars.
import { dateLocale } from '../../i18n/i18n';
import { t } from '../../i18n/i18n';
import { num, objects, str } from '../community';
import type { Obj } from '../community';

const ICON = /^fa-(solid|brands|regular) fa-[a-z0-9-]{1,40}$/;
export const DEFAULT_ICON = 'fa-solid fa-ranking-star';

/** A board's icon classes when they match the allowed pattern, else the ranking star. */
export function boardIcon(icon: unknown): string {
  return typeof icon === 'string' && ICON.test(icon) ? icon : DEFAULT_ICON;
}

/** A score in its unit: minutes as whole hours from 60 on, else minutes; other units as the number. */
export function formatScore(value: unknown, unit: unknown): string {
  const n = num(value);
  if (unit === 'minutes') {
    if (n >= 60) return t('{n} h', { n: Math.floor(n / 60).toLocaleString(dateLocale()) });
    return t('{n} min', { n: Math.round(n).toLocaleString(dateLocale()) });
  }
  return n.toLocaleString(dateLocale());
}

/** The board shown first: "hours-week" when listed, else the first. */
export function defaultBoard(boards: readonly Obj[]): string | null {
  if (boards.some((b) => b.id === 'hours-week')) return 'hours-week';
  const first = boards[0]?.id;
  return typeof first === 'string' ? first : null;
}

export interface Bar {
  date: string;
  players: number;
  /** Height in percent of the highest day, at least 4. */
  height: number;
  /** The day, read 12 hours after its start so a UTC date never shows as the day before. */
  shifted: Date | null;
}

/** The last 15 days of the activity as bars. */
export function activityBars(daily: unknown): Bar[] {
  const days = objects(daily).slice(-15);
  const top = Math.max(0, ...days.map((d) => num(d.players)));
  return days.map((d) => {
    const players = num(d.players);
    const base = new Date(str(d.date)).getTime();
    return {
      date: str(d.date),
      players,
      height: Math.max(4, top > 0 ? Math.round((players / top) * 100) : 0),
      shifted: Number.isFinite(base) ? new Date(base + 12 * 3_600_000) : null,
    };
  });
}
