// The community's web addresses by role, the control-panel addresses of each region, the server
// names and the link resolver that turns a link from the backend into an address the launcher may
// open. Every address here is on a host the core's link policy allows.
import type { Region } from './bridge';

/** The two web domains of the community (the former one and the current one). */
export const COMMUNITY_DOMAINS = ['korvirp.drovanel.net', 'korvi.drovanel.net'] as const;

const SITE = 'https://korvi.drovanel.net';
const ACCOUNT = 'https://account.drovanel.net';

/** Addresses by role. */
export const LINKS = {
  site: SITE,
  rules: `${SITE}/rules`,
  voiceRules: `${SITE}/rules/voice`,
  /** The community site's KorviRP+ page. */
  subscription: `${SITE}/plus`,
  subscriptionTerms: `${SITE}/plus/terms`,
  status: `${SITE}/status`,
  terms: `${SITE}/legal/terms`,
  privacy: `${SITE}/legal/privacy`,
  softwarePolicy: `${SITE}/legal/software`,
  /** Sections 7 and 8 of the software policy: the game watcher. */
  softwarePolicyWatcher: `${SITE}/legal/software#section-7`,
  blog: `${SITE}/blog`,
  wiki: 'https://wiki.korvi.drovanel.net',
  changelog: `${SITE}/launcher/changelog`,
  /** Where the launcher and its updates are published. */
  launcher: `${SITE}/launcher`,
  roadmap: 'https://roadmap.drovanel.net',
  discordMain: 'https://discord.gg/korvirp',
  discordVoice: 'https://discord.gg/korvivoice',
  fivem: 'https://fivem.net',
  partners: `${SITE}/partners`,
  staffHub: `${SITE}/staff`,
  maker: 'https://studio.drovanel.net',
  /** The maker's partner portal: staff levels, leave, training, targets and pay. */
  partnerPortal: 'https://studio.drovanel.net/partners',
  /** The staff team's own Discord server. */
  staffDiscord: 'https://discord.gg/korvistaff',
  /** The wiki's editor, for senior staff. */
  wikiEditor: 'https://wiki.korvi.drovanel.net/editor',
  /** The Korvi ID site. */
  accountSignUp: `${ACCOUNT}/register`,
  accountPasswordReset: `${ACCOUNT}/password/reset`,
  accountSecurity: `${ACCOUNT}/security`,
  /** The Korvi ID site's account page (e-mail and details). */
  accountHome: ACCOUNT,
  korviPlus: `${ACCOUNT}/plus`,
  /** Where the vehicle pictures and turntable sheets are published; a media manifest's base lies under it. */
  vehicleMedia: `${SITE}/cdn/vehicles/`,
} as const;

/** The address of one blog post. */
export function blogPost(slug: string): string {
  return `${LINKS.blog}/${encodeURIComponent(slug)}`;
}

/** The long server name of each region. */
export const SERVER_NAMES: Readonly<Record<Region, string>> = Object.freeze({
  en: 'KorviRP',
  bs: 'KorviRP Vardel',
  vc: 'KorviRP Vardel Voice',
});

/** The region labels, in region order. */
export const REGION_LABELS: readonly string[] = [SERVER_NAMES.en, SERVER_NAMES.bs, SERVER_NAMES.vc];

/** The subscription's monthly price as shown. */
export const SUBSCRIPTION_PRICE = '£19.99';

const PORTAL_HOSTS: Readonly<Record<Region, string>> = Object.freeze({
  en: 'ucp.korvi.drovanel.net',
  bs: 'ucp-bs.korvi.drovanel.net',
  vc: 'ucp-vc.korvi.drovanel.net',
});

/** The control panel of a region ("https://" and its host, no trailing slash). */
export function portalOf(region: Region): string {
  return `https://${PORTAL_HOSTS[region] ?? PORTAL_HOSTS.en}`;
}

/** The plain picture of a vehicle model on a region's control panel (the model name already checked). */
export function portalVehicleStill(region: Region, model: string): string {
  return `${portalOf(region)}/images/vehicles/${model}.webp`;
}

/** The control-panel pages of a region. */
export function portalLinks(region: Region) {
  const p = portalOf(region);
  return {
    panel: p,
    settings: `${p}/settings`,
    subscription: `${p}/subscription`,
    support: `${p}/support`,
    newTicket: `${p}/support/new`,
    ticket: (id: number | string) => `${p}/support/${encodeURIComponent(String(id))}`,
    inbox: `${p}/inbox`,
    notifications: `${p}/notifications`,
    characters: `${p}/characters`,
    events: `${p}/events`,
    admin: `${p}/admin`,
    reports: `${p}/admin/reports`,
    discord: region === 'vc' ? LINKS.discordVoice : LINKS.discordMain,
    forum: 'https://forum.korvi.drovanel.net',
  };
}

// A control-panel host prefix: "ucp." or "ucp-" with a region code.
const PORTAL_PREFIX = /^ucp(-[a-z]{2})?\.$/;

function isCommunityHost(host: string): boolean {
  for (const domain of COMMUNITY_DOMAINS) {
    if (host === domain) return true;
    if (host.endsWith('.' + domain) && PORTAL_PREFIX.test(host.slice(0, host.length - domain.length))) return true;
  }
  return false;
}

/**
 * Resolves a link for a region: an https address on one of the community's two web domains (with an
 * optional control-panel host prefix) is kept; a path beginning with a single "/" is joined to the
 * region's control panel; anything else gives null. Addresses carrying a user name, a password or a
 * port of their own are refused, since the launcher would never open them.
 */
export function resolveLink(region: Region, link: unknown): string | null {
  if (typeof link !== 'string') return null;
  const text = link.trim();
  if (!text) return null;
  if (text.startsWith('/')) {
    if (text.startsWith('//') || text.startsWith('/\\')) return null;
    // Control characters and back slashes never belong in a path of ours.
    if (/[\u0000-\u001f\u007f\\]/.test(text)) return null;
    return portalOf(region) + text;
  }
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username || url.password || url.port) return null;
  if (!isCommunityHost(url.hostname.toLowerCase())) return null;
  return url.href;
}

/** A picture path from the backend as an address: a "/" path is made absolute on the region's portal. */
export function resolvePicture(region: Region, path: unknown): string | null {
  return resolveLink(region, path);
}
