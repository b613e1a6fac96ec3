// Rules of the Korvi ID page: the avatar address, the badge row and the linked-accounts sentence.
import type { Region } from '../../bridge';
import { t } from '../../i18n/i18n';
import { COMMUNITY_DOMAINS, portalOf } from '../../links';
import { badgeIconClass } from '../account/profile';

type Obj = Record<string, unknown>;
export const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
export const text = (v: unknown): string => (typeof v === 'string' ? v : '');
export const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export const TIER_COLOURS: Record<string, string> = {
  bronze: '#b48261', silver: '#c8ccd8', gold: '#d6b563', platinum: '#a6ddbe', diamond: '#5cb4e3', emerald: '#3fae74',
  ruby: '#c43d5a', onyx: '#8b90a3', champion: '#e1a43b', titan: '#5b86d6', legend: '#de3232', mythic: '#9a6fd8', icon: '#ebd9a6',
};

/** A colour kept only in the #RRGGBB form. */
export const hexColour = (v: unknown): string | null => (typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v) ? v : null);

/**
 * The avatar to show: the profile's "avatar_path" when it is an https address on the community's own
 * domains or a path of the region's portal (one leading "/"); else the backend's https avatar; else null.
 */
export function avatarAddress(region: Region, avatarPath: unknown, backendAvatar: unknown): string | null {
  const path = text(avatarPath).trim();
  if (path.startsWith('/') && !path.startsWith('//') && !path.includes('\\')) return `${portalOf(region)}${path}`;
  if (path) {
    try {
      const url = new URL(path);
      if (url.protocol === 'https:' && (COMMUNITY_DOMAINS as readonly string[]).includes(url.hostname)) return url.href;
    } catch {
      // Not an address: fall through.
    }
  }
  const other = text(backendAvatar);
  return other.startsWith('https://') ? other : null;
}

export interface IdBadge {
  key: string;
  label: string;
  colour: string | null;
  icon: string;
  title: string;
}

export interface BadgeInputs {
  standingTier: string | null;
  /** The tier's key ("gold"), which picks its colour before the label does. */
  standingKey?: string;
  gameName: string;
  arcade: { rank: string; colour: string | null; game: string } | null;
  staffLabel: string | null;
  staffColour: unknown;
  invitedStayed: number;
  pinned: unknown;
}

/** The badges in their order: standing, arcade, staff, invites, then the profile's pinned badges. */
export function idBadges(i: BadgeInputs): IdBadge[] {
  const out: IdBadge[] = [];
  if (i.standingTier) {
    out.push({
      key: 'standing', label: t('{rank} in {game}', { rank: i.standingTier, game: i.gameName }),
      colour: TIER_COLOURS[(i.standingKey ?? '').toLowerCase()] ?? TIER_COLOURS[i.standingTier.toLowerCase()] ?? null,
      icon: 'fa-solid fa-medal', title: '',
    });
  }
  if (i.arcade) {
    out.push({
      key: 'arcade', label: t('{rank} in {game}', { rank: i.arcade.rank, game: i.arcade.game }),
      colour: hexColour(i.arcade.colour), icon: 'fa-solid fa-gamepad', title: t('Saved by the arcade on this PC'),
    });
  }
  if (i.staffLabel) out.push({ key: 'staff', label: i.staffLabel, colour: hexColour(i.staffColour), icon: 'fa-solid fa-shield-halved', title: '' });
  if (i.invitedStayed > 0) {
    out.push({
      key: 'invites',
      label: i.invitedStayed === 1 ? t('Invited {n} friend who stayed', { n: 1 }) : t('Invited {n} friends who stayed', { n: i.invitedStayed }),
      colour: null, icon: 'fa-solid fa-user-plus', title: '',
    });
  }
  if (Array.isArray(i.pinned)) {
    i.pinned.filter(isObject).forEach((b, n) => {
      const name = text(b.name);
      if (!name) return;
      out.push({ key: `pin:${n}`, label: name, colour: hexColour(b.color ?? b.colour), icon: badgeIconClass(b.icon), title: text(b.description) });
    });
  }
  return out;
}

/** The linked-accounts sentence; null while neither source is known. */
export function linkedText(overview: Obj | null, connections: unknown, telegram: unknown): string | null {
  if (!overview && connections === undefined) return null;
  const linked: string[] = [];
  const unlinked: string[] = [];
  const discord = overview ? overview.discordLinked ?? overview.discord_linked ?? (isObject(overview.discord) ? overview.discord.linked : undefined) : undefined;
  if (discord === true) linked.push('Discord');
  else if (discord === false) unlinked.push('Discord');
  const conns = isObject(connections) ? connections : {};
  for (const [key, label] of [['google', 'Google'], ['steam', 'Steam']] as const) {
    const c = conns[key];
    if (!isObject(c) || c.configured === false) continue;
    if (c.linked === true) linked.push(label);
    else if (c.linked === false) unlinked.push(label);
  }
  if (isObject(telegram) && telegram.linked === true) linked.push('Telegram');
  const parts: string[] = [];
  if (linked.length) parts.push(t('Linked: {list}.', { list: linked.join(', ') }));
  if (unlinked.length) parts.push(t('Not linked: {list}.', { list: unlinked.join(', ') }));
  return parts.length ? parts.join(' ') : t('Nothing linked yet.');
}
