// The games catalogue shared by the rail, the game frame, the library and the game pages, and the
// status text each game shows.
import type { Region, ServerStatusAll } from '../bridge';
import { t } from '../i18n/i18n';
import rpArt from '../assets/games/rp.svg';
import voArt from '../assets/games/vo.svg';
import mtArt from '../assets/games/mt.svg';
import gxArt from '../assets/games/gx.svg';
import mcArt from '../assets/games/mc.svg';
import bmArt from '../assets/games/bm.svg';

export type GameId = 'rp' | 'vo' | 'mt' | 'gx' | 'mc' | 'bm';
export type GameSource = 'fivem' | 'external' | 'local' | 'soon';

export interface Focus {
  x: number;
  y: number;
}

export interface Game {
  id: GameId;
  name: string;
  region: Region | null;
  source: GameSource;
  route: string;
  tile: string;
  art: string;
  artFocus: Focus;
  banner: string;
  bannerFocus: Focus;
  accent: string;
  /** Where to play, for the games that run outside the launcher (before translation). */
  where?: string;
  /** The server host that follows the where-to-play text of an external game. */
  host?: string;
}

const centre: Focus = { x: 0.5, y: 0.5 };

export const GAMES: readonly Game[] = [
  { id: 'rp', name: 'KorviRP', region: 'en', source: 'fivem', route: '/games/korvirp', tile: rpArt, art: rpArt,
    artFocus: centre, banner: rpArt, bannerFocus: { x: 0.5, y: 0.4 }, accent: '#f2b35a' },
  { id: 'vo', name: 'KorviRP Vardel Voice', region: 'vc', source: 'fivem', route: '/games/korvirp', tile: voArt,
    art: voArt, artFocus: centre, banner: voArt, bannerFocus: { x: 0.5, y: 0.4 }, accent: '#8fd3c1' },
  { id: 'mt', name: 'KorviRP MTA', region: null, source: 'external', route: '/games/mta', tile: mtArt, art: mtArt,
    artFocus: centre, banner: mtArt, bannerFocus: centre, accent: '#e8836b',
    where: 'MTA:SA at', host: 'mta.korvirp.drovanel.net' },
  { id: 'gx', name: 'Gravlox', region: null, source: 'local', route: '/games/gravlox', tile: gxArt, art: gxArt,
    artFocus: centre, banner: gxArt, bannerFocus: centre, accent: '#b9a8ff' },
  { id: 'mc', name: 'Korvi Minecraft', region: null, source: 'external', route: '/games/nations', tile: mcArt,
    art: mcArt, artFocus: centre, banner: mcArt, bannerFocus: centre, accent: '#9fd6a0',
    where: 'Java Edition at', host: 'mc.korvi.drovanel.net' },
  { id: 'bm', name: 'Brightmoor', region: null, source: 'soon', route: '/games/brightmoor', tile: bmArt, art: bmArt,
    artFocus: centre, banner: bmArt, bannerFocus: centre, accent: '#a9c7f5', where: 'Coming to Steam' },
];

export function gameById(id: string): Game | undefined {
  return GAMES.find((g) => g.id === id);
}

/** The main game of the active region: "vc" gives Vardel Voice, every other region KorviRP. */
export function mainGameOf(region: Region): Game {
  return gameById(region === 'vc' ? 'vo' : 'rp')!;
}

/** The main server's break ends at this moment (27 November 2026 12:00 UTC). */
export const BREAK_ENDS_MS = Date.UTC(2026, 10, 27, 12, 0, 0);

export type StatusDot = 'good' | 'bad' | null;
export interface GameStatus {
  text: string;
  dot: StatusDot;
}

/** The status line of a game from the cached server status and the network state. */
export function gameStatus(
  game: Game,
  status: ServerStatusAll | null,
  online: boolean | null,
  now: number = Date.now(),
): GameStatus {
  if (game.source === 'external') return { text: t('Open'), dot: 'good' };
  if (game.source === 'local') return { text: t('Ready to play'), dot: 'good' };
  if (game.source === 'soon' || !game.region) return { text: t('Coming soon'), dot: null };
  if (game.id === 'rp' && now < BREAK_ENDS_MS) return { text: t('Back on 8 January 2027'), dot: null };
  const s = status?.[game.region];
  if (!s || typeof s !== 'object') {
    return online === false ? { text: t('No connection'), dot: null } : { text: t('Checking'), dot: null };
  }
  if (s.online !== true) return { text: t('Offline'), dot: 'bad' };
  const players = typeof s.players === 'number' && Number.isFinite(s.players) ? Math.max(0, Math.floor(s.players)) : 0;
  return players > 0 ? { text: t('{n} playing', { n: players }), dot: 'good' } : { text: t('Open'), dot: 'good' };
}
