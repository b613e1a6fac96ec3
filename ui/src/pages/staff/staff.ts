// The staff page without its screen: the staff level, each server's figure, and the places where staff
// work with the conditions of each.
import type { Region, ServerStatus } from '../../bridge';
import { LINKS, portalLinks } from '../../links';
import type { Me } from '../../stores/session';

/** The player's admin level; 0 when unknown. */
export const staffLevel = (me: Me | null | undefined): number =>
  typeof me?.adminLevel === 'number' && Number.isFinite(me.adminLevel) ? me.adminLevel : 0;

/** One server's figure: online, the players ("-" while offline) and the queue (0 when there is none). */
export function serverFigure(status: ServerStatus | null | undefined): { online: boolean; players: string; queue: number } {
  const online = status?.online === true;
  const players = online && typeof status?.players === 'number' ? String(status.players) : '-';
  const queue = online && typeof status?.queue === 'number' && status.queue > 0 ? status.queue : 0;
  return { online, players, queue };
}

/** The regions whose servers the page shows, with their names. */
export const STAFF_SERVERS: ReadonlyArray<{ region: Region; name: string }> = [
  { region: 'en', name: 'KorviRP' },
  { region: 'vc', name: 'Vardel Voice' },
];

/** The short name of a region's control panel. */
export const ucpLabel = (region: Region): string => (region === 'vc' ? 'Voice UCP' : 'UCP');

export type StaffCard =
  | { id: string; title: string; body: string; kind: 'link'; href: string }
  | { id: 'admin'; title: string; body: string; kind: 'portal' }
  | { id: 'radar'; kind: 'radar' };

/**
 * Where staff work: the partner portal, the staff Discord, the control panel's admin pages and the
 * report queue for everyone on staff; the crash radar only with the chat profile's "platform" badge;
 * the wiki editor from admin level 3.
 */
export function staffCards(region: Region, level: number, badges: readonly string[] | null | undefined): StaffCard[] {
  const cards: StaffCard[] = [
    {
      id: 'partners', kind: 'link', href: LINKS.partnerPortal, title: 'Quelmark Partner Portal',
      body: 'Your staff level, leave, training, targets and pay. Staff levels are now changed here, not on the UCP.',
    },
    {
      id: 'discord', kind: 'link', href: LINKS.staffDiscord, title: 'Staff hub on Discord',
      body: 'The internal team server: roster, admin chat, logs, tickets and your own 1-1 channel under DVN · 1-1.',
    },
    { id: 'admin', kind: 'portal', title: 'Control panel admin', body: 'Players, factions, economy and the audit log on the {ucp}.' },
    { id: 'reports', kind: 'link', href: portalLinks(region).reports, title: 'Report queue', body: 'Player reports waiting for staff.' },
  ];
  if (badges?.includes('platform')) cards.push({ id: 'radar', kind: 'radar' });
  if (level >= 3) {
    cards.push({
      id: 'wiki', kind: 'link', href: LINKS.wikiEditor, title: 'Wiki editor',
      body: 'Edit and publish wiki pages (Senior Administrator and up).',
    });
  }
  return cards;
}
