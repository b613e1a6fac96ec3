// The library's rules: the filter and sort kept between visits, the order of the cards, and what the
// "On this PC" table says about each game.
import type { Game, GameId } from '../../shell/games';
import { GAMES } from '../../shell/games';
import { formatRelative } from '../../i18n/format';
import { t } from '../../i18n/i18n';
import type { Language } from '../../i18n/i18n';

export const LIBRARY_KEY = 'korvi.library.view';

export type LibraryFilter = 'all' | 'roleplay' | 'arcade' | 'soon';
export type LibrarySort = 'recent' | 'name';
export interface LibraryView {
  filter: LibraryFilter;
  sort: LibrarySort;
}

export const FILTERS: ReadonlyArray<[LibraryFilter, string]> = [
  ['all', 'All'], ['roleplay', 'Roleplay'], ['arcade', 'Arcade'], ['soon', 'Coming soon'],
];

/** The stored choice; anything unreadable or unknown reads as "All" and "Recently played". */
export function readView(storage: Pick<Storage, 'getItem'> | null): LibraryView {
  let stored: unknown = null;
  try {
    stored = JSON.parse(storage?.getItem(LIBRARY_KEY) ?? 'null');
  } catch {
    stored = null;
  }
  const s = typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>) : {};
  const filter = FILTERS.some(([f]) => f === s.filter) ? (s.filter as LibraryFilter) : 'all';
  const sort: LibrarySort = s.sort === 'name' ? 'name' : 'recent';
  return { filter, sort };
}

export function writeView(storage: Pick<Storage, 'setItem'> | null, view: LibraryView): void {
  try {
    storage?.setItem(LIBRARY_KEY, JSON.stringify({ filter: view.filter, sort: view.sort }));
  } catch {
    // The choice is kept for this visit only.
  }
}

export function matchesFilter(game: Game, filter: LibraryFilter): boolean {
  switch (filter) {
    case 'roleplay':
      return game.source === 'fivem';
    case 'arcade':
      return game.source === 'local' || game.source === 'external';
    case 'soon':
      return game.source === 'soon';
    default:
      return true;
  }
}

/**
 * "Recently played": games not released last, then by last play, newest first, then catalogue
 * order. "Name": by name in the interface language.
 */
export function sortGames(games: readonly Game[], sort: LibrarySort, lastPlayed: Partial<Record<GameId, number | null>>, language: Language): Game[] {
  const order = (g: Game) => GAMES.findIndex((x) => x.id === g.id);
  const list = [...games];
  if (sort === 'name') return list.sort((a, b) => a.name.localeCompare(b.name, language === 'bs' ? 'bs' : 'en') || order(a) - order(b));
  return list.sort((a, b) => {
    const soon = Number(a.source === 'soon') - Number(b.source === 'soon');
    if (soon) return soon;
    const la = lastPlayed[a.id] ?? 0;
    const lb = lastPlayed[b.id] ?? 0;
    return lb - la || order(a) - order(b);
  });
}

/** Whether a card's action plays the game directly (the Play dialog or the arcade). */
export const playsDirectly = (game: Game): boolean => game.source === 'fivem' || game.source === 'local';

export const NEEDS: Record<GameId, string> = {
  rp: 'GTA V and FiveM',
  vo: 'GTA V and FiveM',
  gx: 'Built into the launcher',
  mt: 'GTA San Andreas and MTA',
  mc: 'Minecraft: Java Edition',
  bm: 'Steam',
};

/** What "fivem_info" answered: its record, "error" when it failed, null while asked. */
export type FivemProbe = Record<string, unknown> | 'error' | null;

export interface PcStatus {
  text: string;
  tone: 'good' | 'warn' | 'bad' | null;
  getFivem?: boolean;
}

export function pcStatus(game: Game, probe: FivemProbe, mustUpdate: boolean): PcStatus {
  if (game.source === 'soon') return { text: t('Not released'), tone: null };
  if (game.source !== 'fivem') return { text: t('Ready to play'), tone: 'good' };
  if (mustUpdate) return { text: t('Launcher update needed'), tone: 'warn' };
  if (probe === 'error') return { text: t('Could not check'), tone: 'warn' };
  if (probe === null) return { text: t('Checking'), tone: null };
  if (probe.supported === false) return { text: t('Needs Windows'), tone: 'bad' };
  if (probe.installed === true || probe.protocolRegistered === true) return { text: t('FiveM found'), tone: 'good' };
  return { text: t('FiveM not found'), tone: 'bad', getFivem: true };
}

/** "-" without a play time, "{n} min" under an hour, else whole hours. */
export function playedText(minutes: number | null): string {
  if (minutes === null) return '-';
  if (minutes < 60) return t('{n} min', { n: Math.round(minutes) });
  return t('{n} h', { n: Math.floor(minutes / 60) });
}

/** The last-played cell: "-" for games without one, "Sign in" for a signed-out roleplay region. */
export function lastPlayedText(game: Game, signedIn: boolean, last: number | null, now = Date.now()): string {
  if (game.source === 'soon' || game.source === 'external') return '-';
  if (game.source === 'fivem' && !signedIn) return t('Sign in');
  return last ? formatRelative(last, now) : t('Not played yet');
}
