// The palette's items: screens from the route table, games, actions, friends, chat and wiki hits,
// and how they are listed for a query.
import type { RouteRecordNormalized } from 'vue-router';
import { t } from '../i18n/i18n';
import { highlightPositions, matchItem } from './matcher';
import type { WikiHit } from './wikiSearch';

export type SectionId = 'recent' | 'actions' | 'games' | 'screens' | 'chat' | 'friends' | 'wiki';

export interface PaletteItem {
  id: string;
  section: SectionId;
  label: string;
  hint: string;
  words?: string;
  icon?: string;
  tile?: string;
  avatar?: { name: string; url?: string | null };
  run: () => void;
}

export interface ListedItem extends PaletteItem {
  /** Label positions to mark. */
  marks: number[];
  /** Position in listing order, for keyboard selection. */
  index: number;
}

export interface ListedSection {
  id: SectionId;
  title: string;
  items: ListedItem[];
}

/** Section titles (before translation, except the chat's name) and how many items each shows for a query. */
export const SECTIONS: Record<SectionId, { title: string; max: number; translate: boolean }> = {
  recent: { title: 'Recent', max: 5, translate: true },
  actions: { title: 'Actions', max: 4, translate: true },
  games: { title: 'Games', max: 4, translate: true },
  screens: { title: 'Screens', max: 8, translate: true },
  chat: { title: 'Korvi Chat', max: 6, translate: false },
  friends: { title: 'Friends', max: 5, translate: true },
  wiki: { title: 'Wiki', max: 6, translate: true },
};

export function sectionTitle(id: SectionId): string {
  const s = SECTIONS[id];
  return s.translate ? t(s.title) : s.title;
}

interface ScreenRow {
  label: string;
  area: string;
  words?: string;
  /** Labels that are names, shown as written. */
  name?: boolean;
}

/** The screens the palette offers, by route path. Areas are shown as hints. */
export const SCREENS: Readonly<Record<string, ScreenRow>> = {
  '/home': { label: 'Home', area: 'Korvi' },
  '/library': { label: 'Library', area: 'Korvi', words: 'games all' },
  '/store': { label: 'Store', area: 'Korvi', words: 'shop pp points buy' },
  '/id': { label: 'Korvi ID', area: 'Korvi', words: 'profile me' },
  '/chat': { label: 'Korvi Chat', area: 'Korvi', name: true,
    words: 'messages dm direct conversations friends requests mentions voice calls' },
  '/home/community': { label: 'Korvi community', area: 'Korvi', words: 'community chat space channels' },
  '/notifications': { label: 'Notifications', area: 'Korvi' },
  '/settings': { label: 'Settings', area: 'Korvi', words: 'language preferences' },
  '/news': { label: 'Patch notes and news', area: 'KorviRP', words: 'changelog updates' },
  '/events': { label: 'Events', area: 'KorviRP', words: 'calendar rsvp' },
  '/wiki': { label: 'Wiki', area: 'KorviRP', words: 'guides help' },
  '/rules': { label: 'Rules', area: 'KorviRP', words: 'laws' },
  '/market': { label: 'Market', area: 'KorviRP', words: 'buy sell prices' },
  '/leaderboards': { label: 'Leaderboards', area: 'KorviRP', words: 'top ranks' },
  '/help': { label: 'Help centre', area: 'KorviRP', words: 'support faq' },
  '/staff': { label: 'Staff', area: 'KorviRP', words: 'admin' },
  '/overview': { label: 'Your city', area: 'KorviRP', words: 'overview dashboard' },
  '/characters': { label: 'Characters', area: 'Your city' },
  '/progress': { label: 'Standing and tasks', area: 'Your city', words: 'xp daily progress' },
  '/properties': { label: 'Properties', area: 'Your city', words: 'houses homes businesses' },
  '/vehicles': { label: 'Vehicles', area: 'Your city', words: 'cars garage' },
  '/showroom': { label: 'Showroom', area: 'Your city', words: 'dealership buy car' },
  '/money': { label: 'Money, fines and bills', area: 'Your city', words: 'bank cash' },
  '/inventory': { label: 'Inventory', area: 'Your city', words: 'items' },
  '/phone': { label: 'Phone', area: 'Your city', words: 'sms calls texts' },
  '/messages': { label: 'Messages', area: 'Your city', words: 'inbox' },
  '/game-settings': { label: 'In-game settings', area: 'Your city', words: 'keybinds' },
  '/support': { label: 'Support tickets', area: 'Your city', words: 'help ticket' },
  '/appeals': { label: 'Appeals', area: 'Your city', words: 'ban' },
  '/connection': { label: 'Connection check', area: 'Your city', words: 'cannot connect ping' },
  '/dev/bugs': { label: 'Bug reports', area: 'Development', words: 'report problem broken glitch' },
  '/dev/ideas': { label: 'Ideas', area: 'Development', words: 'suggest feature vote request' },
  '/dev/mods': { label: 'Mod requests', area: 'Development', words: 'mod vehicle mlo addon' },
  '/dev/leaderboard': { label: 'Developer leaderboard', area: 'Development' },
  '/chat/discover': { label: 'Spaces and invites', area: 'Korvi Chat', words: 'join invite code community discover' },
  '/chat/settings': { label: 'Chat settings', area: 'Korvi Chat',
    words: 'privacy blocked microphone camera linked accounts' },
  '/chat/mod': { label: 'Moderation', area: 'Korvi Chat', words: 'reports queue staff' },
  '/account': { label: 'Account and security', area: 'Korvi ID', words: 'password two-step' },
  '/profile': { label: 'Public profile', area: 'Korvi ID' },
  '/privacy': { label: 'Privacy', area: 'Korvi ID', words: 'data e-mail' },
  '/discord': { label: 'Discord', area: 'Korvi ID', name: true, words: 'link' },
  '/dvn-plus': { label: 'KorviRP+', area: 'Korvi ID', name: true, words: 'subscription supporter' },
};

/** Area names that are not translated. */
const AREA_NAMES = new Set(['Korvi', 'KorviRP', 'Korvi Chat', 'Korvi ID']);

const OPTIONAL_LAST = /\/:[A-Za-z0-9_]+(\([^/]*\))?[?*]$/;

/** The route path as a screen: trailing optional or repeatable parameters removed; null if a parameter remains. */
export function screenPath(path: string): string | null {
  let p = path;
  while (OPTIONAL_LAST.test(p)) p = p.replace(OPTIONAL_LAST, '');
  if (p === '') p = '/';
  return p.includes(':') ? null : p;
}

export interface ScreenAccess {
  isStaff: boolean;
  chatStaff: boolean;
}

/** Screen items from the router's routes. */
export function screenItems(
  records: readonly RouteRecordNormalized[],
  access: ScreenAccess,
  open: (path: string) => void,
): PaletteItem[] {
  const seen = new Set<string>();
  const items: PaletteItem[] = [];
  for (const r of records) {
    if (r.redirect || r.meta.bare || r.path === '/') continue;
    if (r.path.startsWith('/games/') || r.path === '/gravlox' || r.path === '/chat/welcome') continue;
    const path = screenPath(r.path);
    if (!path || seen.has(path)) continue;
    if (r.meta.staff && !access.isStaff) continue;
    if (path.startsWith('/chat/mod') && !access.chatStaff) continue;
    const row = SCREENS[path];
    if (!row) continue;
    seen.add(path);
    items.push({
      id: 'screen:' + path,
      section: 'screens',
      label: row.name ? row.label : t(row.label),
      hint: AREA_NAMES.has(row.area) ? row.area : t(row.area),
      words: row.words,
      run: () => open(path),
    });
  }
  // Listed in the table's order.
  const order = Object.keys(SCREENS);
  return items.sort((a, b) => order.indexOf(a.id.slice(7)) - order.indexOf(b.id.slice(7)));
}

interface Scored {
  item: PaletteItem;
  score: number;
  marks: number[];
}

/**
 * The listing. With a query: each section scored, sorted and cut to its maximum, empty sections
 * dropped, sections ordered by their best score, then the wiki hits. Without one: the recent items,
 * then all games, actions and screens.
 */
export function listItems(
  query: string,
  sources: Partial<Record<Exclude<SectionId, 'recent' | 'wiki'>, PaletteItem[]>>,
  recentIds: readonly string[],
  wiki: PaletteItem[],
): ListedSection[] {
  const q = query.trim();
  const sections: ListedSection[] = [];
  if (q) {
    const scored: Array<{ id: SectionId; items: Scored[] }> = [];
    for (const id of ['actions', 'games', 'screens', 'chat', 'friends'] as const) {
      const rows: Scored[] = [];
      for (const item of sources[id] ?? []) {
        const m = matchItem(item, q);
        if (m) rows.push({ item, score: m.score, marks: m.positions });
      }
      rows.sort((a, b) => b.score - a.score);
      if (rows.length) scored.push({ id, items: rows.slice(0, SECTIONS[id].max) });
    }
    scored.sort((a, b) => b.items[0]!.score - a.items[0]!.score);
    for (const s of scored) {
      sections.push({
        id: s.id,
        title: sectionTitle(s.id),
        items: s.items.map((r) => ({ ...r.item, marks: r.marks, index: 0 })),
      });
    }
    if (wiki.length) {
      sections.push({
        id: 'wiki',
        title: sectionTitle('wiki'),
        items: wiki.map((item) => ({ ...item, marks: highlightPositions(item.label, q), index: 0 })),
      });
    }
  } else {
    const known = [...(sources.actions ?? []), ...(sources.games ?? []), ...(sources.screens ?? [])];
    const recent = recentIds
      .map((id) => known.find((item) => item.id === id))
      .filter((item): item is PaletteItem => !!item)
      .map((item) => ({ ...item, id: 'recent-' + item.id, section: 'recent' as const, marks: [], index: 0 }));
    if (recent.length) sections.push({ id: 'recent', title: sectionTitle('recent'), items: recent });
    for (const id of ['games', 'actions', 'screens'] as const) {
      const items = sources[id] ?? [];
      if (items.length) sections.push({ id, title: sectionTitle(id), items: items.map((i) => ({ ...i, marks: [], index: 0 })) });
    }
  }
  let n = 0;
  for (const s of sections) for (const item of s.items) item.index = n++;
  return sections;
}

/** Wiki hits as items. */
export function wikiItems(hits: readonly WikiHit[], open: (hit: WikiHit) => void): PaletteItem[] {
  return hits.map((hit) => ({
    id: 'wiki:' + hit.id + (hit.anchor ? '#' + hit.anchor : ''),
    section: 'wiki',
    label: hit.title,
    hint: t('Wiki'),
    run: () => open(hit),
  }));
}

/** Whether running an item records it in the recent list, and under which id. */
export function recentIdOf(item: PaletteItem): string | null {
  if (item.section === 'wiki' || item.section === 'friends' || item.section === 'chat') return null;
  if (item.id.startsWith('recent-')) return item.id.slice('recent-'.length);
  return item.id;
}
