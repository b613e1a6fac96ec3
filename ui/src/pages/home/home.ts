// The home page's rules: the "Jump back in" cards, the merged news with its covers and excerpts, the
// overall status line and the next event.
import type { Region, ServerStatusAll } from '../../bridge';
import { t } from '../../i18n/i18n';
import { COMMUNITY_DOMAINS, portalOf } from '../../links';
import type { CachedCharacter } from '../../play/playController';
import type { GameId } from '../../shell/games';
import type { FriendsSource, PointsSource } from '../../stores/accountSources';
import type { CharactersState } from '../../stores/characters';
import { byLastPlayed } from '../../stores/characters';

/** The fixed description of each game in the showcase. */
export const DESCRIPTIONS: Record<GameId, string> = {
  rp: 'A serious roleplay city with its own economy, jobs, factions and stories.',
  vo: 'The KorviRP city with proximity voice chat, for players who want to talk in character.',
  mc: 'Survival, Skyblock, Minigames, Nations and Creative on one Java Edition network.',
  gx: 'A fast wave shooter built into the launcher. No install, just play.',
  mt: 'Classic roleplay in San Andreas on Multi Theft Auto.',
  bm: 'A five against five fantasy battle arena, coming to Steam.',
};
export type JumpCard =
  | { kind: 'character'; region: Region; character: CachedCharacter }
  | { kind: 'nochars'; region: Region }
  | { kind: 'server'; region: Region }
  | { kind: 'gravlox' }
  | { kind: 'signin' };

export interface JumpInput {
  /** The preferred region first. */
  regions: readonly Region[];
  signedIn: (region: Region) => boolean;
  list: (region: Region) => CachedCharacter[] | null;
  state: (region: Region) => CharactersState;
}

export const JUMP_CARDS = 4;

/**
 * Signed out everywhere: the preferred server, Gravlox and a sign-in card. Otherwise each signed-in
 * region's newest character (or "No characters yet", or its server when the list failed), Gravlox
 * second, then the other characters by last play, then the servers of signed-out regions.
 */
export function jumpBackIn(input: JumpInput): JumpCard[] {
  const signedIn = input.regions.filter((r) => input.signedIn(r));
  if (signedIn.length === 0) return [{ kind: 'server', region: input.regions[0] ?? 'en' }, { kind: 'gravlox' }, { kind: 'signin' }];
  const cards: JumpCard[] = [];
  const rest: Array<{ region: Region; character: CachedCharacter }> = [];
  for (const region of signedIn) {
    const list = input.list(region);
    if (!list) {
      cards.push(input.state(region) === 'error' ? { kind: 'server', region } : { kind: 'nochars', region });
    } else if (list.length === 0) {
      cards.push({ kind: 'nochars', region });
    } else {
      const [first, ...others] = byLastPlayed(list);
      cards.push({ kind: 'character', region, character: first! });
      rest.push(...others.map((character) => ({ region, character })));
    }
  }
  cards.splice(1, 0, { kind: 'gravlox' });
  const last = (c: CachedCharacter) => (c.last_played ? Date.parse(c.last_played) : 0);
  const others = rest.map((x, i) => ({ ...x, i })).sort((a, b) => last(b.character) - last(a.character) || a.i - b.i);
  for (const o of others) cards.push({ kind: 'character', region: o.region, character: o.character });
  for (const region of input.regions) if (!input.signedIn(region)) cards.push({ kind: 'server', region });
  return cards.slice(0, JUMP_CARDS);
}

export const EXCERPT_MAX = 220;
export const EXCERPT_CUT = 217;

/** Markdown marks removed, then cut by code points to 217 and "..." when longer than 220. */
export function excerpt(text: unknown): string {
  if (typeof text !== 'string') return '';
  const plain = text
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/<[^>]*>/g, '')
    .replace(/^\s{0,3}(#{1,6}|>|[-*+]|\d+\.)\s+/gm, '')
    .replace(/(\*\*|__|\*|_|~~|`)/g, '')
    .replace(/\s+/g, ' ')
    .trim();
  const points = [...plain];
  return points.length > EXCERPT_MAX ? points.slice(0, EXCERPT_CUT).join('') + '...' : plain;
}

/** A blog cover as an address: https on the community's domains, or a single-slash path on the "en" portal. */
export function coverUrl(cover: unknown): string | null {
  if (typeof cover !== 'string') return null;
  const text = cover.trim();
  if (text.startsWith('/')) {
    if (text.startsWith('//') || /[\u0000-\u001f\u007f\\]/.test(text)) return null;
    return portalOf('en') + text;
  }
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username || url.password || url.port) return null;
  const host = url.hostname.toLowerCase();
  return COMMUNITY_DOMAINS.some((d) => host === d || host.endsWith('.' + d)) ? url.href : null;
}

export interface NewsEntry {
  key: string;
  title: string;
  text: string;
  at: number;
  cover: string | null;
  slug: string | null;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
const timeOf = (v: unknown) => (typeof v === 'string' ? Date.parse(v) : NaN);

/** Blog posts and region news merged, newest first; entries without a title or a time are skipped. */
export function mergeNews(blog: unknown, news: unknown, count: number): NewsEntry[] {
  const posts = isObject(blog) && Array.isArray(blog.posts) ? blog.posts : [];
  const items = isObject(news) && Array.isArray(news.news) ? news.news : [];
  const out: NewsEntry[] = [];
  for (const p of posts) {
    if (!isObject(p) || typeof p.title !== 'string' || Number.isNaN(timeOf(p.published_at))) continue;
    out.push({ key: `b:${String(p.slug)}`, title: p.title, text: excerpt(p.excerpt), at: timeOf(p.published_at),
      cover: coverUrl(p.cover_image ?? p.cover), slug: typeof p.slug === 'string' ? p.slug : null });
  }
  for (const n of items) {
    if (!isObject(n) || typeof n.title !== 'string' || Number.isNaN(timeOf(n.created_at))) continue;
    out.push({ key: `n:${String(n.id)}`, title: n.title, text: excerpt(n.content), at: timeOf(n.created_at), cover: null, slug: null });
  }
  return out.sort((a, b) => b.at - a.at).slice(0, count);
}

/** The overall line of "Right now". */
export function overallLine(status: ServerStatusAll | null, online: boolean | null, names: Record<'en' | 'vc', string>): string | null {
  if (online === false) return status ? t('No connection. These are the last numbers the launcher saw.') : t('No connection');
  if (!status) return null;
  const off = (['en', 'vc'] as const).filter((r) => status[r] && status[r]!.online !== true);
  if (off.length === 2) return t('Every KorviRP server is offline');
  if (off.length === 1) return t('{server} is offline. Everything else is running.', { server: names[off[0]!] });
  return null;
}

export interface FeedEvent {
  slug: string;
  title: string;
  startsAt: number;
  endsAt: number;
}

/** The events of a feed answer that have not ended (an event without an end lasts two hours), soonest first. */
export function upcomingEvents(feed: unknown, now: number): FeedEvent[] {
  const list = isObject(feed) && Array.isArray(feed.events) ? feed.events : [];
  const out: FeedEvent[] = [];
  for (const e of list) {
    if (!isObject(e) || typeof e.slug !== 'string' || typeof e.title !== 'string') continue;
    const start = timeOf(e.startsAt);
    if (Number.isNaN(start)) continue;
    const end = Number.isNaN(timeOf(e.endsAt)) ? start + 2 * 3_600_000 : timeOf(e.endsAt);
    if (end <= now) continue;
    out.push({ slug: e.slug, title: e.title, startsAt: start, endsAt: end });
  }
  return out.sort((a, b) => a.startsAt - b.startsAt);
}

/** The labels of "Your Korvi". */
export const KORVI_LABELS = {
  points: 'Korvi Points',
  friends: 'Friends online',
  unread: 'Unread messages',
  requests: 'Friend requests',
} as const;

export interface KorviEntry {
  id: 'points' | 'friends' | 'unread' | 'requests';
  n: number;
}

/** What the friends and points stores offer "Your Korvi", as far as they exist. */
export interface KorviSources {
  friends?: FriendsSource | null;
  points?: PointsSource | null;
}

const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);

/**
 * The entries of "Your Korvi": the points balance of the region, friends online, unread messages and
 * incoming friend requests. A store that does not exist, and every entry of 0, is left out.
 */
export function yourKorvi(sources: KorviSources): KorviEntry[] {
  const out: KorviEntry[] = [];
  const p = sources.points;
  if (p) out.push({ id: 'points', n: count(p.balance) });
  const f = sources.friends;
  if (f) {
    out.push({ id: 'friends', n: count(f.onlineCount) });
    out.push({ id: 'unread', n: count(f.unreadTotal) });
    out.push({ id: 'requests', n: Array.isArray(f.pending) ? f.pending.length : 0 });
  }
  return out.filter((e) => e.n > 0);
}

/** Presence older than this is not shown as "in the city". */
export const CITY_PRESENCE_MAX_AGE_MS = 180_000;

/**
 * The line naming the friends playing in `region` ("bs" counts as "en"), from presence loaded at most
 * 180 s ago; null when there is nobody to name or no friends store.
 */
export function friendsInCity(friends: FriendsSource | null | undefined, region: Region, now: number): string | null {
  if (!friends) return null;
  const r = region === 'bs' ? 'en' : region;
  const at = friends.r[r]?.at ?? 0;
  if (!(at > 0) || now - at > CITY_PRESENCE_MAX_AGE_MS) return null;
  const names = friends.all
    .filter((f) => f.presence === 'playing' && (f.region === 'bs' ? 'en' : f.region) === r && typeof f.username === 'string' && f.username)
    .map((f) => f.username);
  if (names.length === 0) return null;
  if (names.length === 1) return t('{a} is in the city', { a: names[0]! });
  if (names.length === 2) return t('{a} and {b} are in the city', { a: names[0]!, b: names[1]! });
  return t('{a}, {b} and {n} more are in the city', { a: names[0]!, b: names[1]!, n: names.length - 2 });
}
