// The shared rules of the crash dialog and the crash radar: region labels, the hourly chart and the
// reading of the chat service's answers.
import { formatTime } from '../../i18n/format';
import { dateLocale, t } from '../../i18n/i18n';

/** The servers by the chat service's region codes. */
export const REGION_LABELS: Readonly<Record<string, string>> = { en: 'KorviRP', bs: 'KorviRP Vardel', vo: 'Vardel Voice' };

/** The label of a region code, or null for anything else. */
export function regionLabel(code: unknown): string | null {
  return typeof code === 'string' && Object.hasOwn(REGION_LABELS, code) ? REGION_LABELS[code]! : null;
}

/** The time ranges of the radar, in hours. */
export const RANGES: ReadonlyArray<readonly [number, string]> = [[24, '24 hours'], [72, '3 days'], [168, '7 days']];

export interface RadarRow {
  signature: string;
  new: boolean;
  players: number;
  reports: number;
  regions: Record<string, number>;
  first_at: string;
  last_at: string;
  hints: string[];
  from_launcher: number;
  from_server: number;
  launcher_versions: string[];
  sample_id: string;
}

export interface CrashRadar {
  since: string;
  hours: number;
  reports: number;
  players: number;
  hourly: number[];
  signatures: RadarRow[];
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const str = (v: unknown) => (typeof v === 'string' ? v : '');
const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

function readRow(v: unknown): RadarRow | null {
  if (typeof v !== 'object' || v === null) return null;
  const r = v as Record<string, unknown>;
  const regions: Record<string, number> = {};
  if (typeof r.regions === 'object' && r.regions !== null && !Array.isArray(r.regions)) {
    for (const [k, n] of Object.entries(r.regions as Record<string, unknown>)) regions[k] = num(n);
  }
  return {
    signature: str(r.signature),
    new: r.new === true,
    players: num(r.players),
    reports: num(r.reports),
    regions,
    first_at: str(r.first_at),
    last_at: str(r.last_at),
    hints: texts(r.hints),
    from_launcher: num(r.from_launcher),
    from_server: num(r.from_server),
    launcher_versions: texts(r.launcher_versions),
    sample_id: str(r.sample_id),
  };
}

/** The answer of "crashes.radar" with every member in its expected type (missing ones empty). */
export function readRadar(v: unknown): CrashRadar {
  const r = (typeof v === 'object' && v !== null ? v : {}) as Record<string, unknown>;
  return {
    since: str(r.since),
    hours: num(r.hours),
    reports: num(r.reports),
    players: num(r.players),
    hourly: Array.isArray(r.hourly) ? r.hourly.map(num) : [],
    signatures: Array.isArray(r.signatures) ? r.signatures.map(readRow).filter((x): x is RadarRow => x !== null) : [],
  };
}

/** Bar heights in percent: count / max × 100, at least 4 for a count above 0, all 0 when max is 0. */
export function barHeights(hourly: readonly number[]): number[] {
  const max = Math.max(0, ...hourly);
  return hourly.map((n) => (max <= 0 || n <= 0 ? 0 : Math.max(4, (n / max) * 100)));
}

/** The hour of bar `index`: its date, and its start and end times. */
export function hourSpan(since: string, index: number): { date: string; from: string; to: string } {
  const start = Date.parse(since);
  if (Number.isNaN(start)) return { date: '', from: '', to: '' };
  const from = start + index * 3_600_000;
  const date = new Date(from).toLocaleDateString(dateLocale(), { day: 'numeric', month: 'short' });
  return { date, from: formatTime(from), to: formatTime(from + 3_600_000) };
}

/** "1 player", "{n} players" (counts are shown as numbers beside the translated word). */
export function playersWord(n: number): string {
  return n === 1 ? t('player') : t('players');
}
