// What the clips page, its tiles, the settings card and the editor share: clip media addresses, the
// frame grabber, names and labels, hot keys, formats, the editor's selection rules and the share
// panel's recipients. Everything here is pure or touches only a detached video element.
import { dateLocale, t } from '../../i18n/i18n';

// ---- records of the core ----

export type RecorderState = 'off' | 'waiting' | 'recording' | 'error';

export interface RecorderStatus {
  supported: boolean;
  state: RecorderState;
  error: string | null;
  encoder: string | null;
  hardware: boolean;
  width: number;
  height: number;
  fps: number;
  heldSeconds: number | null;
  hotkeyTaken: boolean;
  soundError: string | null;
  folder: string | null;
  defaultFolder: string | null;
}

export interface ClipItem {
  id: string;
  title: string | null;
  region: string | null;
  createdMs: number;
  durationMs: number;
  width: number;
  height: number;
  size: number;
  favourite: boolean;
  hasThumb: boolean;
  highlight: string | null;
}

export type ClipQuality = 'light' | 'balanced' | 'smooth' | 'native';

export interface Hotkey {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  key: number;
}

export interface ClipsPrefs {
  enabled: boolean;
  seconds: number;
  quality: ClipQuality;
  sound: boolean;
  chime: boolean;
  hotkey: Hotkey;
  folder: string | null;
  highlights: boolean;
  highlightsKeep: number;
}

export const CLIPS_DEFAULTS: Readonly<ClipsPrefs> = Object.freeze({
  enabled: false,
  seconds: 30,
  quality: 'smooth',
  sound: true,
  chime: true,
  hotkey: Object.freeze({ ctrl: false, alt: true, shift: false, key: 119 }),
  folder: null,
  highlights: true,
  highlightsKeep: 40,
});
export const CLIP_SECONDS = [15, 30, 45, 60, 90, 120] as const;
export const HIGHLIGHTS_KEEP = [20, 40, 80, 150] as const;
export const QUALITIES: readonly ClipQuality[] = ['light', 'balanced', 'smooth', 'native'];

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The clip settings as the page shows and sends them: the defaults under the stored ones, the hot key field by field. */
export function clipsPrefsOf(stored: unknown): ClipsPrefs {
  const s = isObject(stored) ? stored : {};
  const hk = isObject(s.hotkey) ? s.hotkey : {};
  return {
    ...CLIPS_DEFAULTS,
    ...(s as Partial<ClipsPrefs>),
    hotkey: { ...CLIPS_DEFAULTS.hotkey, ...(hk as Partial<Hotkey>) },
  };
}

// ---- media ----

/** Where clip videos and pictures come from: the core's loopback base in the shell, the development proxy outside. */
export function clipMediaBase(w: { __KORVI_CLIP_MEDIA__?: unknown; __KORVI_IPC__?: unknown } | undefined =
  typeof window === 'undefined' ? undefined : (window as never)): string {
  if (w && typeof w.__KORVI_CLIP_MEDIA__ === 'string' && w.__KORVI_CLIP_MEDIA__) return w.__KORVI_CLIP_MEDIA__;
  if (w && w.__KORVI_IPC__) return 'korviclip://localhost';
  return '/__korviclip';
}

function mediaUrl(kind: 'v' | 't', id: string, version: number, ending: string): string {
  const v = version ? `?v=${version}` : '';
  return `${clipMediaBase()}/${kind}/${encodeURIComponent(id)}${ending}${v}`;
}
export const clipVideoUrl = (id: string, version = 0) => mediaUrl('v', id, version, '.mp4');
export const clipThumbUrl = (id: string, version = 0) => mediaUrl('t', id, version, '.jpg');

export interface GrabOptions {
  at?: number;
  count?: number;
  width?: number;
  quality?: number;
}

function waitEvent(el: HTMLMediaElement, name: string, ms: number): Promise<void> {
  return new Promise((resolve, reject) => {
    const done = (ok: boolean) => {
      clearTimeout(timer);
      el.removeEventListener(name, onOk);
      el.removeEventListener('error', onErr);
      if (ok) resolve();
      else reject(new Error(`no ${name}`));
    };
    const onOk = () => done(true);
    const onErr = () => done(false);
    const timer = setTimeout(() => done(false), ms);
    el.addEventListener(name, onOk);
    el.addEventListener('error', onErr);
  });
}

/** The times grabFrames takes: one at `at` (kept inside the clip), or `count` middles of equal parts. */
export function frameTimes(duration: number, options: GrabOptions): number[] {
  const d = Number.isFinite(duration) ? duration : 0;
  if (options.at !== undefined) return [Math.min(options.at, Math.max(0, d - 0.1))];
  const count = options.count ?? 1;
  return Array.from({ length: count }, (_, k) => (d * (k + 0.5)) / count);
}

/** JPEG data URLs of frames of the video at `url`, read through a hidden cross-origin video and a canvas. */
export async function grabFrames(url: string, options: GrabOptions = {}): Promise<string[]> {
  const video = document.createElement('video');
  video.muted = true;
  video.preload = 'auto';
  video.crossOrigin = 'anonymous';
  video.playsInline = true;
  try {
    const loaded = waitEvent(video, 'loadeddata', 15000);
    video.src = url;
    await loaded;
    const canvas = document.createElement('canvas');
    canvas.width = options.width ?? 480;
    const vw = video.videoWidth, vh = video.videoHeight;
    canvas.height = Math.round(canvas.width * (vw && vh ? vh / vw : 9 / 16));
    const ctx = canvas.getContext('2d');
    if (!ctx) return [];
    const out: string[] = [];
    for (const time of frameTimes(video.duration, options)) {
      const seeked = waitEvent(video, 'seeked', 8000);
      video.currentTime = time;
      await seeked;
      ctx.drawImage(video, 0, 0, canvas.width, canvas.height);
      out.push(canvas.toDataURL('image/jpeg', options.quality ?? 0.82));
    }
    return out;
  } finally {
    video.removeAttribute('src');
    video.load();
  }
}

// ---- names and labels ----

const HIGHLIGHTS: Record<string, string> = {
  gx_boss: 'Boss kill',
  gx_rampage: 'Rampage',
  gx_streak: 'Kill streak',
  gx_extract: 'Extracted',
  race_win: 'Race win',
};
export const highlightLabel = (kind: string) => t(HIGHLIGHTS[kind] ?? 'Highlight');

const QUALITY_LABELS: Record<ClipQuality, [string, string]> = {
  light: ['Light', '720p, 30 fps'],
  balanced: ['Balanced', '1080p, 30 fps'],
  smooth: ['Smooth', '1080p, 60 fps'],
  native: ['Maximum', 'Up to 1440p, 60 fps'],
};
export function qualityLabel(q: ClipQuality): { name: string; detail: string } {
  const [name, detail] = QUALITY_LABELS[q] ?? QUALITY_LABELS.smooth;
  return { name: t(name), detail: t(detail) };
}

const two = (n: number) => String(n).padStart(2, '0');
const timeOf = (d: Date) => `${two(d.getHours())}:${two(d.getMinutes())}`;

/** "Today, 14:05", else "3 Mar, 14:05" in the date locale. */
export function whenText(ms: number, now: Date = new Date()): string {
  const d = new Date(ms);
  if (d.toDateString() === now.toDateString()) return t('Today, {time}', { time: timeOf(d) });
  const day = new Intl.DateTimeFormat(dateLocale(), { day: 'numeric', month: 'short' }).format(d);
  return `${day}, ${timeOf(d)}`;
}

/** The clip's title, else its highlight's label, else "Clip from {when}". */
export function clipName(clip: Pick<ClipItem, 'title' | 'highlight' | 'createdMs'>, now?: Date): string {
  if (clip.title) return clip.title;
  if (clip.highlight) return highlightLabel(clip.highlight);
  return t('Clip from {when}', { when: whenText(clip.createdMs, now) });
}

/** The editor's fallback name: the highlight's label, else the saving date with a long month. */
export function editorFallbackName(clip: Pick<ClipItem, 'highlight' | 'createdMs'>): string {
  if (clip.highlight) return highlightLabel(clip.highlight);
  const d = new Date(clip.createdMs);
  const day = new Intl.DateTimeFormat(dateLocale(), { day: 'numeric', month: 'long' }).format(d);
  return t('Clip from {when}', { when: `${day}, ${timeOf(d)}` });
}

/** The encoder's name without an ending "(H.264|H264|AVC) Encoder MFT"; the whole name when nothing would be left. */
export function encoderShortName(name: string): string {
  const cut = name.replace(/\s*(?:(?:H\.?264|AVC)\s*)?Encoder\s*MFT\s*$/i, '').trim();
  return cut || name;
}

// ---- hot keys ----

const KEY_NAMES: Record<number, string> = {
  19: 'Pause', 145: 'Scroll Lock', 33: 'Page Up', 34: 'Page Down', 35: 'End', 36: 'Home', 45: 'Insert',
};
const ALONE = new Set([19, 145, 33, 34, 35, 36, 45]);

export function keyName(code: number): string {
  if (code >= 112 && code <= 135) return `F${code - 111}`;
  if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) return String.fromCharCode(code);
  if (code >= 96 && code <= 105) return `Num ${code - 96}`;
  return KEY_NAMES[code] ?? `#${code}`;
}

export function hotkeyCaps(h: Hotkey): string[] {
  const caps: string[] = [];
  if (h.ctrl) caps.push('Ctrl');
  if (h.alt) caps.push('Alt');
  if (h.shift) caps.push('Shift');
  caps.push(keyName(h.key));
  return caps;
}

const typingKey = (k: number) => (k >= 48 && k <= 57) || (k >= 65 && k <= 90) || (k >= 96 && k <= 105);

export function hotkeyAllowed(h: Hotkey): boolean {
  if (h.key === 123) return false;
  if ((h.key >= 112 && h.key <= 135) || ALONE.has(h.key)) return true;
  return (h.ctrl || h.alt) && typingKey(h.key);
}

const MODIFIERS = new Set(['Control', 'Alt', 'Shift', 'Meta', 'AltGraph']);

export function hotkeyFromEvent(e: Pick<KeyboardEvent, 'key' | 'keyCode' | 'ctrlKey' | 'altKey' | 'shiftKey'>): Hotkey | null {
  if (MODIFIERS.has(e.key)) return null;
  return { ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey, key: e.keyCode };
}

// ---- formats ----

export function formatClock(seconds: number, tenths = false): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const m = Math.floor(s / 60);
  const rest = s - m * 60;
  if (tenths) {
    const shown = Math.min(Math.floor(rest * 10) / 10, 59.9);
    return `${m}:${shown.toFixed(1).padStart(4, '0')}`;
  }
  return `${m}:${two(Math.floor(rest))}`;
}

export function formatBytes(bytes: number, locale: string = dateLocale()): string {
  const one = (v: number) => new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }).format(v);
  if (bytes >= 1024 ** 3) return `${one(bytes / 1024 ** 3)} GB`;
  if (bytes >= 1024 ** 2) return `${one(bytes / 1024 ** 2)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

// ---- the editor's selection ----

export const MIN_SELECTION = 0.5;
export const FRAME_STEP = 1 / 30;

export interface Selection {
  start: number;
  end: number;
}

/** Moves the start (never closer than 0.5 s to the end). */
export const setStart = (sel: Selection, t0: number): Selection => ({ ...sel, start: Math.max(0, Math.min(t0, sel.end - MIN_SELECTION)) });
/** Moves the end (never closer than 0.5 s to the start). */
export const setEnd = (sel: Selection, t1: number, length: number): Selection =>
  ({ ...sel, end: Math.min(length, Math.max(t1, sel.start + MIN_SELECTION)) });

export const selectionChanged = (sel: Selection, length: number) => sel.start > 0.04 || sel.end < length - 0.04;
export const longEnough = (sel: Selection) => sel.end - sel.start >= MIN_SELECTION;

/** The end once the video's own duration is known: kept unless past it, zero or within 0.2 s of the clip's stated length. */
export function endForDuration(end: number, duration: number, durationMs: number): number {
  if (end > duration || end === 0 || Math.abs(end - durationMs / 1000) <= 0.2) return duration;
  return end;
}

/** The time marks under the strip. */
export function timeMarks(length: number): number[] {
  const step = length > 90 ? 15 : length > 40 ? 10 : length > 15 ? 5 : 2;
  const marks: number[] = [];
  for (let m = step; m < length - step / 3; m += step) marks.push(m);
  return marks;
}

// ---- the share panel ----

export const MAX_SHARE_BYTES = 99_614_720;
export const MAX_SHARE_RECIPIENTS = 10;
export const SHOWN_RECIPIENTS = 60;

export interface Recipient {
  key: string;
  kind: 'group' | 'dm' | 'friend';
  conversationId: string | null;
  userId: string | null;
  name: string;
  avatar: string | null;
}

export interface ChatConversation {
  id: string;
  type: 'dm' | 'group';
  request_state?: string;
  name?: string | null;
  icon_url?: string | null;
  members?: { id: string; name?: string | null; display_name?: string | null; username?: string | null; avatar_url?: string | null }[];
}
export interface ChatRelationship {
  type: string;
  nickname?: string | null;
  user: { id: string; display_name?: string | null; username?: string | null; avatar_url?: string | null };
}

const memberName = (m: NonNullable<ChatConversation['members']>[number]) => m.display_name || m.name || m.username || '';

/** A conversation's display name: a group's name, else its first four members, else "Group"; a DM's other member. */
export function conversationName(c: ChatConversation, meId: string | null): string {
  const others = (c.members ?? []).filter((m) => m.id !== meId);
  if (c.type === 'group') {
    if (c.name) return c.name;
    const names = others.slice(0, 4).map(memberName).filter(Boolean);
    return names.length ? names.join(', ') : t('Group');
  }
  return (others[0] && memberName(others[0])) || t('Unknown user');
}

/** Accepted conversations first, in order; then friends without a direct message among them. */
export function buildRecipients(conversations: ChatConversation[], relationships: ChatRelationship[], meId: string | null): Recipient[] {
  const out: Recipient[] = [];
  const inDm = new Set<string>();
  for (const c of conversations) {
    if (c.request_state !== 'accepted') continue;
    const other = (c.members ?? []).find((m) => m.id !== meId);
    if (c.type === 'dm' && other) inDm.add(other.id);
    out.push({
      key: `c:${c.id}`,
      kind: c.type === 'group' ? 'group' : 'dm',
      conversationId: c.id,
      userId: null,
      name: conversationName(c, meId),
      avatar: c.type === 'group' ? (c.icon_url ?? null) : (other?.avatar_url ?? null),
    });
  }
  for (const r of relationships) {
    if (r.type !== 'friend' || inDm.has(r.user.id)) continue;
    out.push({
      key: `u:${r.user.id}`,
      kind: 'friend',
      conversationId: null,
      userId: r.user.id,
      name: r.nickname || r.user.display_name || r.user.username || '',
      avatar: r.user.avatar_url ?? null,
    });
  }
  return out;
}

/** The recipients whose name holds the search text (trimmed, any case), at most 60. */
export function filterRecipients(list: Recipient[], search: string): Recipient[] {
  const q = search.trim().toLowerCase();
  return (q ? list.filter((r) => r.name.toLowerCase().includes(q)) : list).slice(0, SHOWN_RECIPIENTS);
}
