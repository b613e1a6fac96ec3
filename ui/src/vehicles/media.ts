// The public manifest of vehicle pictures and turntable sheets: checked rule by rule when it arrives
// (anything that breaks a rule is dropped, never repaired), loaded once for the whole interface, and
// the lookup that gives a model its pictures.
import { reactive } from 'vue';
import { bridge } from '../bridge';
import type { Region } from '../bridge';
import { LINKS, portalVehicleStill } from '../links';

export interface Grid {
  file: string;
  cols: number;
  rows: number;
  w: number;
  h: number;
}

export interface ModelStats {
  maxSpeed?: number;
  acceleration?: number;
  braking?: number;
  traction?: number;
  seats?: number;
}

export interface MediaEntry {
  frames: number;
  sheet?: Grid;
  mask?: Grid;
  still?: string;
  hero: number;
  bodySlots?: Record<string, number>;
  stats?: ModelStats;
}

export interface Manifest {
  version: number;
  base: string;
  generatedAt: string | null;
  models: Record<string, MediaEntry>;
}

export const MODEL_RE = /^[a-z0-9_]{1,40}$/;
const FILE_RE = /^[a-z0-9_][a-z0-9_./-]{0,160}\.(webp|png|jpg)$/;
const SLOT_RE = /^[a-zA-Z0-9]{1,24}$/;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const intIn = (v: unknown, lo: number, hi: number): v is number => Number.isInteger(v) && (v as number) >= lo && (v as number) <= hi;
const numIn = (v: unknown, lo: number, hi: number): v is number =>
  typeof v === 'number' && Number.isFinite(v) && v >= lo && v <= hi;

/** A picture file name of the manifest: the name rule, and neither ".." nor "//". */
export function isMediaFile(v: unknown): v is string {
  return typeof v === 'string' && FILE_RE.test(v) && !v.includes('..') && !v.includes('//');
}

function readGrid(v: unknown): Grid | undefined {
  if (!isObject(v) || !isMediaFile(v.file)) return undefined;
  if (!intIn(v.cols, 1, 64) || !intIn(v.rows, 1, 64) || !intIn(v.w, 16, 2048) || !intIn(v.h, 16, 2048)) return undefined;
  return { file: v.file, cols: v.cols, rows: v.rows, w: v.w, h: v.h };
}

function readSlots(v: unknown): Record<string, number> | undefined {
  if (!isObject(v)) return undefined;
  const out: Record<string, number> = {};
  for (const [k, n] of Object.entries(v)) if (SLOT_RE.test(k) && intIn(n, 0, 99)) out[k] = n;
  return Object.keys(out).length ? out : undefined;
}

function readStats(v: unknown): ModelStats | undefined {
  if (!isObject(v)) return undefined;
  const s: ModelStats = {};
  if (numIn(v.maxSpeed, 0, 200)) s.maxSpeed = v.maxSpeed;
  if (numIn(v.acceleration, 0, 10)) s.acceleration = v.acceleration;
  if (numIn(v.braking, 0, 20)) s.braking = v.braking;
  if (numIn(v.traction, 0, 20)) s.traction = v.traction;
  if (intIn(v.seats, 1, 32)) s.seats = v.seats;
  return Object.keys(s).length ? s : undefined;
}

/** One model's entry, or null when it has neither a sheet nor a still. */
export function readEntry(v: unknown): MediaEntry | null {
  if (!isObject(v)) return null;
  const frames = intIn(v.frames, 0, 120) ? v.frames : 0;
  const entry: MediaEntry = { frames, hero: 0 };
  if (frames >= 8) {
    const sheet = readGrid(v.sheet);
    if (sheet && sheet.cols * sheet.rows >= frames) {
      entry.sheet = sheet;
      const mask = readGrid(v.mask);
      if (mask && mask.cols === sheet.cols && mask.rows === sheet.rows) entry.mask = mask;
    }
  }
  if (isMediaFile(v.still)) entry.still = v.still;
  if (!entry.sheet && !entry.still) return null;
  if (intIn(v.hero, 0, frames - 1)) entry.hero = v.hero;
  const slots = readSlots(v.bodySlots);
  if (slots) entry.bodySlots = slots;
  const stats = readStats(v.stats);
  if (stats) entry.stats = stats;
  return entry;
}

/** The checked manifest, or null when it is refused whole. */
export function checkManifest(raw: unknown, mediaBase: string = LINKS.vehicleMedia): Manifest | null {
  if (!isObject(raw)) return null;
  if (!intIn(raw.version, 1, 99)) return null;
  if (typeof raw.base !== 'string' || raw.base.includes('..')) return null;
  const base = raw.base.endsWith('/') ? raw.base : raw.base + '/';
  if (!base.startsWith(mediaBase)) return null;
  if (!isObject(raw.models)) return null;
  const models: Record<string, MediaEntry> = {};
  for (const [name, value] of Object.entries(raw.models)) {
    if (!MODEL_RE.test(name)) continue;
    const entry = readEntry(value);
    if (entry) models[name] = entry;
  }
  return { version: raw.version, base, generatedAt: typeof raw.generatedAt === 'string' ? raw.generatedAt : null, models };
}

// ---- The one manifest of the interface ----

export type ManifestState = 'idle' | 'loading' | 'ready' | 'missing';

/** How long a missing manifest is not asked for again. */
export const MANIFEST_RETRY_MS = 600_000;

export const mediaStore = reactive({
  state: 'idle' as ManifestState,
  manifest: null as Manifest | null,
  triedAt: 0,
});

/** Loads the manifest unless it is loading, ready, or went missing less than ten minutes ago. */
export async function loadManifest(now: () => number = Date.now): Promise<void> {
  const s = mediaStore.state;
  if (s === 'loading' || s === 'ready') return;
  if (s === 'missing' && now() - mediaStore.triedAt < MANIFEST_RETRY_MS) return;
  mediaStore.state = 'loading';
  mediaStore.triedAt = now();
  try {
    const checked = checkManifest(await bridge.feed('vehicle_media'));
    mediaStore.manifest = checked;
    mediaStore.state = checked ? 'ready' : 'missing';
  } catch {
    mediaStore.manifest = null;
    mediaStore.state = 'missing';
  }
}

/** For tests: back to the state before the first load. */
export function resetMediaStore(): void {
  mediaStore.state = 'idle';
  mediaStore.manifest = null;
  mediaStore.triedAt = 0;
}

export interface Media {
  /** The manifest's entry, when the model is in it. */
  entry: MediaEntry | null;
  /** The manifest's base ("/" at the end), when the model is in it. */
  base: string | null;
  /** The still picture's address. */
  still: string;
  /** A sheet with more than one frame: the turntable can spin. */
  spins: boolean;
}

/**
 * The pictures of a model on a region's server: none for an add-on model ("onx_") or a name that breaks
 * the model rule; the manifest's entry when it has one; else the control panel's plain picture.
 */
export function mediaOf(region: Region | string | null | undefined, model: unknown, manifest: Manifest | null = mediaStore.manifest): Media | null {
  if (typeof model !== 'string') return null;
  const name = model.toLowerCase();
  if (name.startsWith('onx_') || !MODEL_RE.test(name)) return null;
  const r: Region = region === 'bs' || region === 'vc' || region === 'en' ? region : 'en';
  const portal = portalVehicleStill(r, name);
  const entry = manifest?.models[name];
  if (manifest && entry) {
    return {
      entry,
      base: manifest.base,
      still: entry.still ? manifest.base + entry.still : portal,
      spins: !!entry.sheet && entry.frames > 1,
    };
  }
  return { entry: null, base: null, still: portal, spins: false };
}
