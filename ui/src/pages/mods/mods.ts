// The mods page's records and the small rules it shows them by: sizes, server and category names,
// covers from the file host, counts and the progress bar.

/** The file host's mods folder: the packs and their cover pictures live under it. */
export const MODS_BASE_URL = 'https://files.korvi.drovanel.net/mods/';

export type ModState = 'installed' | 'update' | 'not_installed';

export interface ModView {
  id: string;
  name: string;
  summary: string;
  description: string;
  summaryBs?: string;
  descriptionBs?: string;
  category: string;
  author: string;
  version: string;
  requiredOn: string[];
  hidden: boolean;
  size: number;
  cover?: { sha256: string; size: number };
  files: { name: string; sha256: string; size: number }[];
  state: ModState;
  enabled: boolean;
  installedVersion: string | null;
}

export interface ModsView {
  mods: ModView[];
  serial: number;
  publishedAt: string;
  fivemFound: boolean;
  busy: boolean;
  gameRunning: boolean;
}

/** Payload of "mods:progress". */
export interface ModsProgress {
  modId: string;
  name: string;
  done: number;
  total: number;
}

/** The categories in the order their chips show, with their labels (English source texts). */
export const CATEGORIES: ReadonlyArray<readonly [string, string]> = [
  ['visual', 'Visuals'],
  ['sound', 'Sounds'],
  ['hud', 'HUD and textures'],
  ['vehicles', 'Vehicles'],
];

const SERVER_NAMES: Readonly<Record<string, string>> = { en: 'KorviRP', bs: 'KorviRP Vardel', vo: 'Vardel Voice' };

/** A category's label (English source text), or the code itself when the table lacks it. */
export function categoryLabel(category: string): string {
  return CATEGORIES.find(([c]) => c === category)?.[1] ?? category;
}

/** A server code's name, or the code itself when the table lacks it. */
export function serverName(code: string): string {
  return SERVER_NAMES[code] ?? code;
}

/** "{n} B" below 1 KB, whole KB below 1 MB, MB with one decimal above. */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** The cover picture's address on the file host. */
export function coverUrl(sha256: string): string {
  return `${MODS_BASE_URL}objects/${sha256}.webp`;
}

/** The bar's percentage: done over total, whole, at most 100; 0 without a total. */
export function progressPercent(p: Pick<ModsProgress, 'done' | 'total'>): number {
  if (!(p.total > 0)) return 0;
  return Math.min(100, Math.round((p.done / p.total) * 100));
}

export const isOn = (m: ModView): boolean => m.state !== 'not_installed';

/** Mods whose state is "update". */
export function updateCount(view: ModsView | null): number {
  return view ? view.mods.filter((m) => m.state === 'update').length : 0;
}

/** Bytes of the mods that are installed (current or not). */
export function installedSize(view: ModsView | null): number {
  return view ? view.mods.filter(isOn).reduce((sum, m) => sum + m.size, 0) : 0;
}

/** The chips to show: "all", then each category some listed mod has, in the table's order. */
export function chipsFor(view: ModsView | null): string[] {
  if (!view || view.mods.length === 0) return [];
  return ['all', ...CATEGORIES.map(([c]) => c).filter((c) => view.mods.some((m) => m.category === c))];
}

/** The text in the player's language when the mod has a Bosnian form, else the English one. */
export function localText(english: string, bosnian: string | undefined, language: string): string {
  return language === 'bs' && bosnian ? bosnian : english;
}
