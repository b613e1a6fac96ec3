// The Minecraft page's reading of the site's data files: the five servers with their players, and the
// upcoming events. Unknown or malformed parts read as absent.
import { t } from '../../i18n/i18n';
import { dateLocale } from '../../i18n/i18n';

export const MC_SERVERS = ['Survival', 'Skyblock', 'Minigames', 'Nations', 'Creative'] as const;
export const ONLINE_POLL_MS = 15_000;
export const EVENTS_POLL_MS = 120_000;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export interface McServer {
  name: string;
  status: string;
  players: Array<{ name: string; idle: boolean }>;
}

/** The five servers from a "minecraft_online" answer ({"servers": {name: {...}}} or the map itself). */
export function readServers(answer: unknown): McServer[] {
  const map = isObject(answer) && isObject(answer.servers) ? answer.servers : isObject(answer) ? answer : {};
  return MC_SERVERS.map((name) => {
    const s = map[name.toLowerCase()] ?? map[name];
    if (!isObject(s)) return { name, status: t('Restarting or offline'), players: [] };
    if (s.soon === true || s.opening === true) return { name, status: t('Opening soon'), players: [] };
    if (s.online === false) return { name, status: t('Restarting or offline'), players: [] };
    const players = (Array.isArray(s.players) ? s.players : []).flatMap((p) =>
      typeof p === 'string' ? [{ name: p, idle: false }] : isObject(p) && typeof p.name === 'string' ? [{ name: p.name, idle: p.idle === true }] : []);
    const n = players.length || (typeof s.count === 'number' ? s.count : 0);
    return { name, status: n > 0 ? t('{n} playing', { n }) : t('Open'), players };
  });
}

export interface McEvent {
  title: string;
  when: string;
}

/** Up to 8 events that have not ended: "On now" while running, else weekday and time here. */
export function readEvents(answer: unknown, now: number): McEvent[] {
  const list = Array.isArray(answer) ? answer : isObject(answer) && Array.isArray(answer.events) ? answer.events : [];
  const out: Array<{ title: string; start: number; end: number }> = [];
  for (const e of list) {
    if (!isObject(e) || typeof e.title !== 'string') continue;
    const start = Date.parse(String(e.start ?? e.startsAt ?? ''));
    if (Number.isNaN(start)) continue;
    const endRaw = Date.parse(String(e.end ?? e.endsAt ?? ''));
    const end = Number.isNaN(endRaw) ? start + 3_600_000 : endRaw;
    if (end <= now) continue;
    out.push({ title: e.title, start, end });
  }
  const fmt = new Intl.DateTimeFormat(dateLocale(), { weekday: 'long', hour: '2-digit', minute: '2-digit' });
  return out.sort((a, b) => a.start - b.start).slice(0, 8)
    .map((e) => ({ title: e.title, when: e.start <= now ? t('On now') : fmt.format(e.start) }));
}
