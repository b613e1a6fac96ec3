// The public-profile editor's rules: the form's limits and defaults, the stored values it cannot show,
// the song-link rule, the body of a save, the badge icon class and the profile's address.
import type { Region } from '../../bridge';
import { charCount } from '../../account/limits';
import { portalOf } from '../../links';
import { isObject } from './account';

export const TEXT_LIMITS = {
  tagline: 64,
  bio: 2000,
  pronouns: 32,
  location: 100,
  country: 50,
  signature: 300,
  profileSongUrl: 255,
} as const;
export type TextField = keyof typeof TEXT_LIMITS;
export const SWITCHES = ['allowComments', 'showDiscordAvatar', 'pmDiscordRelay'] as const;
export type Switch = (typeof SWITCHES)[number];
export const AMBIENTS = ['none', 'rain', 'snow', 'embers', 'stars'] as const;
export const CUSTOM_URL_MAX = 32;

export interface ProfileForm {
  tagline: string;
  bio: string;
  pronouns: string;
  location: string;
  country: string;
  signature: string;
  profileSongUrl: string;
  allowComments: boolean;
  showDiscordAvatar: boolean;
  pmDiscordRelay: boolean;
  accent: string;
  ambient: string;
  backgroundDim: number;
  backgroundBlur: boolean;
}

export const DEFAULT_FORM: Readonly<ProfileForm> = Object.freeze({
  tagline: '',
  bio: '',
  pronouns: '',
  location: '',
  country: '',
  signature: '',
  profileSongUrl: '',
  allowComments: true,
  showDiscordAvatar: false,
  pmDiscordRelay: false,
  accent: '#7b5cff',
  ambient: 'none',
  backgroundDim: 60,
  backgroundBlur: false,
});

const HEX_COLOUR = /^#[0-9A-Fa-f]{6}$/;
const SONG_LINK = /^https:\/\/open\.spotify\.com\/(track|album|playlist)\/[A-Za-z0-9]+([?#][A-Za-z0-9=&_.-]{0,120})?$/;

/** The editable values of the profile record; the record's own member or its "profile" member. */
function values(answer: unknown): Record<string, unknown> {
  if (!isObject(answer)) return {};
  return isObject(answer.profile) ? { ...answer, ...answer.profile } : answer;
}

/** The form filled from the loaded record: every value outside the form's rules loads as its default. */
export function readForm(answer: unknown): ProfileForm {
  const v = values(answer);
  const form: ProfileForm = { ...DEFAULT_FORM };
  for (const key of Object.keys(TEXT_LIMITS) as TextField[]) {
    const x = v[key];
    if (typeof x === 'string' && charCount(x) <= TEXT_LIMITS[key]) form[key] = x;
  }
  for (const key of SWITCHES) if (typeof v[key] === 'boolean') form[key] = v[key] as boolean;
  if (typeof v.accent === 'string' && HEX_COLOUR.test(v.accent)) form.accent = v.accent;
  if (typeof v.ambient === 'string' && (AMBIENTS as readonly string[]).includes(v.ambient)) form.ambient = v.ambient;
  const dim = v.backgroundDim;
  if (typeof dim === 'number' && Number.isInteger(dim) && dim >= 30 && dim <= 90 && dim % 5 === 0) form.backgroundDim = dim;
  if (typeof v.backgroundBlur === 'boolean') form.backgroundBlur = v.backgroundBlur;
  return form;
}

/**
 * The texts and switches the record holds a value for that the form cannot show (too long, or of the
 * wrong kind): they load as the defaults, and a save leaves them out until the player changes them, so
 * the stored value stays as it is.
 */
export function unreadableFields(answer: unknown): (TextField | Switch)[] {
  const v = values(answer);
  const form = readForm(answer);
  return ([...Object.keys(TEXT_LIMITS), ...SWITCHES] as (TextField | Switch)[]).filter(
    (key) => v[key] !== undefined && v[key] !== form[key],
  );
}

/** The texts the record holds that are longer than the form allows, each with its limit. */
export function overlongTexts(answer: unknown): Partial<Record<TextField, number>> {
  const v = values(answer);
  const out: Partial<Record<TextField, number>> = {};
  for (const key of Object.keys(TEXT_LIMITS) as TextField[]) {
    const x = v[key];
    if (typeof x === 'string' && charCount(x) > TEXT_LIMITS[key]) out[key] = TEXT_LIMITS[key];
  }
  return out;
}

/** Whether the record says the player subscribes (the subscriber's cosmetics and address). */
export function isSubscriber(answer: unknown): boolean {
  const v = values(answer);
  return v.isSubscriber === true || v.subscriber === true || (typeof v.subscriptionTier === 'string' && v.subscriptionTier !== '');
}

/** A song link may be saved when it is blank or a Spotify track, album or playlist link. */
export function songLinkOk(link: string): boolean {
  const s = link.trim();
  return s === '' || SONG_LINK.test(s);
}

const COSMETICS = ['accent', 'ambient', 'backgroundDim', 'backgroundBlur'] as const;

/**
 * The body of a save: the trimmed short texts and song link, the bio and signature as written, the
 * three switches, and for a subscriber only the cosmetic fields that changed. A field of `unreadable`
 * (a stored value the form could not show) is sent only when the player changed it.
 */
export function saveBody(
  form: ProfileForm, loaded: ProfileForm, subscriber: boolean, unreadable: readonly (TextField | Switch)[] = [],
): Record<string, unknown> {
  const body: Record<string, unknown> = {
    tagline: form.tagline.trim(),
    bio: form.bio,
    pronouns: form.pronouns.trim(),
    location: form.location.trim(),
    country: form.country.trim(),
    signature: form.signature,
    profileSongUrl: form.profileSongUrl.trim(),
    allowComments: form.allowComments,
    showDiscordAvatar: form.showDiscordAvatar,
    pmDiscordRelay: form.pmDiscordRelay,
  };
  for (const key of unreadable) if (form[key] === loaded[key]) delete body[key];
  if (subscriber) for (const key of COSMETICS) if (form[key] !== loaded[key]) body[key] = form[key];
  return body;
}

/** Whether the form differs from what was loaded. */
export function formChanged(form: ProfileForm, loaded: ProfileForm): boolean {
  return (Object.keys(DEFAULT_FORM) as (keyof ProfileForm)[]).some((k) => form[k] !== loaded[k]);
}

/** The Font Awesome classes of a badge icon. */
export function badgeIconClass(icon: unknown): string {
  const s = typeof icon === 'string' ? icon.trim() : '';
  if (/^fa-(solid|regular|brands) fa-[a-z0-9-]+$/.test(s) && !/ fa-(solid|regular|brands)$/.test(s)) return s;
  if (/^fa-[a-z0-9-]+$/.test(s) && !/^fa-(solid|regular|brands)$/.test(s)) return `fa-solid ${s}`;
  return 'fa-solid fa-award';
}

/** The player's public profile on the region's control panel: the custom address, else the username. */
export function profileAddress(region: Region, customUrl: unknown, username: unknown): string | null {
  const name = typeof customUrl === 'string' && customUrl ? customUrl : typeof username === 'string' ? username : '';
  return name ? `${portalOf(region)}/profile/${encodeURIComponent(name)}` : null;
}

export interface Badge {
  slug: string;
  name: string;
  icon: string;
  pinned: boolean;
}

/** The badges of a record or of a pin answer's "badges". */
export function readBadges(list: unknown): Badge[] {
  if (!Array.isArray(list)) return [];
  return list.filter(isObject).flatMap((b) =>
    typeof b.slug === 'string' && /^[a-z0-9_-]{1,64}$/.test(b.slug)
      ? [{ slug: b.slug, name: typeof b.name === 'string' ? b.name : b.slug, icon: badgeIconClass(b.icon), pinned: b.pinned === true }]
      : [],
  );
}

export interface CharacterRow {
  id: number;
  name: string;
  show: boolean;
}

export function readCharacters(list: unknown): CharacterRow[] {
  if (!Array.isArray(list)) return [];
  return list.filter(isObject).flatMap((c) =>
    typeof c.id === 'number' && Number.isInteger(c.id) && c.id > 0
      ? [{ id: c.id, name: typeof c.name === 'string' ? c.name : String(c.id), show: c.show !== false && c.visible !== false }]
      : [],
  );
}
