// The arcade profile: everything the arcade remembers about a player, kept in the "gravlox"
// preference. Every loaded value passes sanitizeProfile, so a damaged, older or newer record still
// loads; each function here returns a new record and never changes its input.
import { ACHIEVEMENTS, ITEMS, MAX_PRESTIGE, OUTCOMES, UPGRADES } from './tables';
import type { OutcomeId } from './tables';

/** The bindable actions, in the order the controls screen lists them. */
export const KEY_ACTIONS = [
  'up', 'down', 'left', 'right', 'sprint', 'reload', 'interact', 'melee', 'weapon1', 'weapon2', 'weapon3',
  'shop', 'pause', 'ready', 'medpack', 'adrenaline', 'shock', 'decoy', 'ammopack', 'exfilYes', 'exfilNo',
] as const;
export type KeyAction = (typeof KEY_ACTIONS)[number];
export type KeyBindings = Record<KeyAction, string>;

export const DEFAULT_KEYS: Readonly<KeyBindings> = Object.freeze({
  up: 'KeyW', down: 'KeyS', left: 'KeyA', right: 'KeyD', sprint: 'ShiftLeft', reload: 'KeyR', interact: 'KeyE',
  melee: 'KeyV', weapon1: 'Digit1', weapon2: 'Digit2', weapon3: 'Digit3', shop: 'KeyB', pause: 'KeyP',
  ready: 'F10', medpack: 'KeyZ', adrenaline: 'KeyG', shock: 'KeyX', decoy: 'KeyC', ammopack: 'KeyH',
  exfilYes: 'PageUp', exfilNo: 'PageDown',
});

export type Quality = 'auto' | 'low' | 'medium' | 'high';
export const QUALITIES: readonly Quality[] = ['auto', 'low', 'medium', 'high'];

export interface ArcadeSettings {
  master: number;
  sfx: number;
  music: number;
  ui: number;
  musicOn: boolean;
  quality: Quality;
  renderer: '3d' | '2d';
  /** The player chose a view himself. */
  viewPicked: boolean;
  shake: number;
  damageNumbers: boolean;
  showFps: boolean;
  aimAssist: boolean;
  keys: KeyBindings;
}

export const STAT_KEYS = [
  'games', 'rounds', 'seconds', 'kills', 'headshots', 'melee', 'shots', 'hits', 'damage', 'downs', 'bosses',
  'exfils', 'bestExfil',
] as const;
export type StatKey = (typeof STAT_KEYS)[number];
export type ArcadeStats = Record<StatKey, number>;

export interface ItemStock {
  count: number;
  armed: boolean;
}

export interface BestRun {
  round: number;
  kills: number;
  points: number;
  seconds: number;
  /** Unix milliseconds. */
  at: number;
  outcome: OutcomeId;
}

export interface ArcadeProfile {
  v: 1;
  xp: number;
  prestige: number;
  bones: number;
  /** Upgrade id to bought tier; tiers of 0 are left out. */
  upgrades: Record<string, number>;
  items: Record<string, ItemStock>;
  stats: ArcadeStats;
  /** "map:mode" to the best run there. */
  bests: Record<string, BestRun>;
  /** Achievement id to the Unix milliseconds of its unlock. */
  achievements: Record<string, number>;
  settings: ArcadeSettings;
  /** Unix milliseconds of the last change by a match result. */
  updatedAt: number;
}

/** Ranges of the stored numbers. */
export const LIMITS = {
  xp: 10_000_000_000,
  prestige: MAX_PRESTIGE,
  bones: 1_000_000_000,
  stat: 1_000_000_000_000,
  time: 9_000_000_000_000_000,
  round: 100_000,
  kills: 1_000_000_000,
  points: 1_000_000_000_000,
  seconds: 1_000_000_000,
} as const;

/** How many stored best runs a load looks at. */
export const MAX_BESTS = 16;
export const BEST_KEY = /^[a-z]{1,16}:(classic|hardcore)$/;
const KEY_CODE = /^[A-Za-z0-9]{1,24}$/;

export function defaultSettings(): ArcadeSettings {
  return {
    master: 0.8, sfx: 0.9, music: 0.45, ui: 0.8, musicOn: true, quality: 'auto', renderer: '3d', viewPicked: false,
    shake: 1, damageNumbers: true, showFps: false, aimAssist: true, keys: { ...DEFAULT_KEYS },
  };
}

export function defaultStats(): ArcadeStats {
  return Object.fromEntries(STAT_KEYS.map((k) => [k, 0])) as ArcadeStats;
}

export function defaultProfile(): ArcadeProfile {
  return {
    v: 1, xp: 0, prestige: 0, bones: 0, upgrades: {}, items: {}, stats: defaultStats(), bests: {}, achievements: {},
    settings: defaultSettings(), updatedAt: 0,
  };
}

/** The length of the profile's compact JSON text. */
export function profileSize(profile: ArcadeProfile): number {
  return JSON.stringify(profile).length;
}

/** The map's best-run key for a mode, e.g. "crash:classic". */
export function bestKey(map: string, mode: string): string {
  return `${map}:${mode}`;
}

type Plain = Record<string, unknown>;

export function isPlainObject(value: unknown): value is Plain {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** A member of the record itself, never one inherited from its prototype. */
function own(record: Plain, key: string): unknown {
  return Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;
}

/** A number, or a text holding one; anything else (and non-finite values) gives null. */
export function readNumber(value: unknown): number | null {
  let n: unknown = value;
  if (typeof value === 'string') n = value.trim() === '' ? NaN : Number(value);
  return typeof n === 'number' && Number.isFinite(n) ? n : null;
}

/** A counter: clamped to 0..max and rounded down; missing or unreadable gives 0. */
export function readCount(value: unknown, max: number): number {
  const n = readNumber(value);
  return n === null ? 0 : Math.floor(Math.min(max, Math.max(0, n)));
}

function readShare(value: unknown, fallback: number): number {
  const n = readNumber(value);
  return n === null ? fallback : Math.min(1, Math.max(0, n));
}

function readUpgrades(value: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (!isPlainObject(value)) return out;
  for (const u of UPGRADES) {
    const tier = readCount(own(value, u.id), u.tiers.length);
    if (tier > 0) out[u.id] = tier;
  }
  return out;
}

function readItems(value: unknown): Record<string, ItemStock> {
  const out: Record<string, ItemStock> = {};
  if (!isPlainObject(value)) return out;
  for (const item of ITEMS) {
    const stored = own(value, item.id);
    if (!isPlainObject(stored)) continue;
    const count = readCount(own(stored, 'count'), item.max);
    if (count > 0) out[item.id] = { count, armed: own(stored, 'armed') !== false };
  }
  return out;
}

function readStats(value: unknown): ArcadeStats {
  const stored = isPlainObject(value) ? value : {};
  const out = defaultStats();
  for (const k of STAT_KEYS) out[k] = readCount(own(stored, k), LIMITS.stat);
  return out;
}

function readOutcome(value: unknown): OutcomeId {
  return (OUTCOMES as readonly unknown[]).includes(value) ? (value as OutcomeId) : 'died';
}

export function readBestRun(value: Plain): BestRun {
  return {
    round: readCount(own(value, 'round'), LIMITS.round),
    kills: readCount(own(value, 'kills'), LIMITS.kills),
    points: readCount(own(value, 'points'), LIMITS.points),
    seconds: readCount(own(value, 'seconds'), LIMITS.seconds),
    at: readCount(own(value, 'at'), LIMITS.time),
    outcome: readOutcome(own(value, 'outcome')),
  };
}

function readBests(value: unknown): Record<string, BestRun> {
  const out: Record<string, BestRun> = {};
  if (!isPlainObject(value)) return out;
  for (const [key, run] of Object.entries(value).slice(0, MAX_BESTS)) {
    if (BEST_KEY.test(key) && isPlainObject(run)) out[key] = readBestRun(run);
  }
  return out;
}

function readAchievements(value: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (!isPlainObject(value)) return out;
  for (const a of ACHIEVEMENTS) {
    const at = readCount(own(value, a.id), LIMITS.time);
    if (at > 0) out[a.id] = at;
  }
  return out;
}

function readKeys(value: unknown): KeyBindings {
  const stored = isPlainObject(value) ? value : {};
  const out = { ...DEFAULT_KEYS };
  for (const action of KEY_ACTIONS) {
    const code = own(stored, action);
    if (typeof code === 'string' && KEY_CODE.test(code)) out[action] = code;
  }
  return out;
}

function readSettings(value: unknown): ArcadeSettings {
  const s = isPlainObject(value) ? value : {};
  const d = defaultSettings();
  const quality = own(s, 'quality');
  const viewPicked = own(s, 'viewPicked') === true;
  return {
    master: readShare(own(s, 'master'), d.master),
    sfx: readShare(own(s, 'sfx'), d.sfx),
    music: readShare(own(s, 'music'), d.music),
    ui: readShare(own(s, 'ui'), d.ui),
    musicOn: own(s, 'musicOn') !== false,
    quality: (QUALITIES as readonly unknown[]).includes(quality) ? (quality as Quality) : 'auto',
    renderer: viewPicked && own(s, 'renderer') === '2d' ? '2d' : '3d',
    viewPicked,
    shake: readShare(own(s, 'shake'), d.shake),
    damageNumbers: own(s, 'damageNumbers') !== false,
    showFps: own(s, 'showFps') === true,
    aimAssist: own(s, 'aimAssist') !== false,
    keys: readKeys(own(s, 'keys')),
  };
}

/** Any stored value made into a valid profile; keys outside the record are dropped. */
export function sanitizeProfile(value: unknown): ArcadeProfile {
  if (!isPlainObject(value)) return defaultProfile();
  return {
    v: 1,
    xp: readCount(own(value, 'xp'), LIMITS.xp),
    prestige: readCount(own(value, 'prestige'), LIMITS.prestige),
    bones: readCount(own(value, 'bones'), LIMITS.bones),
    upgrades: readUpgrades(own(value, 'upgrades')),
    items: readItems(own(value, 'items')),
    stats: readStats(own(value, 'stats')),
    bests: readBests(own(value, 'bests')),
    achievements: readAchievements(own(value, 'achievements')),
    settings: readSettings(own(value, 'settings')),
    updatedAt: readCount(own(value, 'updatedAt'), LIMITS.time),
  };
}

/** A deep copy of a profile (profiles hold only JSON values). */
export function cloneProfile(profile: ArcadeProfile): ArcadeProfile {
  return JSON.parse(JSON.stringify(profile)) as ArcadeProfile;
}
