// The pictures of the animated background, each with its depth map (drawn by scripts/gen_scenes.py),
// its focus point and, where it differs, its zoom and depth amplitude; and the picture set of each game.

export interface ScenePicture {
  /** The texture cache's key. */
  name: string;
  src: string;
  depth: string;
  /** The point kept in view when the picture is cropped to cover (0 to 1 on each axis). */
  focus: { x: number; y: number };
  /** How far the picture is zoomed when it covers the canvas (1.1 when not given). */
  zoom?: number;
  /** The depth amplitude (1 when not given). */
  amp?: number;
}

export type SceneSet = 'rp' | 'mc' | 'gx' | 'mt' | 'vo' | 'bm' | 'default';

const urls = import.meta.glob<string>('./*.svg', { eager: true, query: '?url', import: 'default' });

function picture(name: string, focus: { x: number; y: number }, extra: Partial<ScenePicture> = {}): ScenePicture {
  return { name, src: urls[`./${name}.svg`] ?? '', depth: urls[`./${name}-depth.svg`] ?? '', focus, ...extra };
}

const low = { x: 0.5, y: 0.62 };

export const SCENES = {
  cityDusk: picture('city-dusk', { x: 0.62, y: 0.6 }),
  cityNight: picture('city-night', low),
  cityDawn: picture('city-dawn', { x: 0.4, y: 0.62 }),
  cityHarbour: picture('city-harbour', low),
  cityNeon: picture('city-neon', low),
  cityRain: picture('city-rain', low),
  mcDay: picture('mc-day', { x: 0.5, y: 0.7 }),
  mcSunset: picture('mc-sunset', { x: 0.35, y: 0.65 }),
  gxField: picture('gx-field', { x: 0.5, y: 0.55 }),
  mtHighway: picture('mt-highway', { x: 0.5, y: 0.7 }),
  voCoast: picture('vo-coast', { x: 0.5, y: 0.65 }),
  voNight: picture('vo-night', { x: 0.6, y: 0.6 }),
  bmMoor: picture('bm-moor', { x: 0.64, y: 0.58 }, { zoom: 1.72, amp: 0.6 }),
} as const;

const s = SCENES;

/** The pictures of each game's background, shown in this order. */
export const SCENE_SETS: Readonly<Record<SceneSet, readonly ScenePicture[]>> = {
  rp: [s.cityDusk, s.cityNight, s.cityHarbour, s.cityRain],
  mc: [s.mcDay, s.mcSunset],
  gx: [s.gxField],
  mt: [s.mtHighway],
  vo: [s.voCoast, s.voNight],
  bm: [s.bmMoor],
  default: [s.cityDawn, s.cityNeon, s.cityNight],
};

/** The set of a game, or the default set for anything else. */
export function sceneSet(game: string | null | undefined): readonly ScenePicture[] {
  return (game && (SCENE_SETS as Record<string, readonly ScenePicture[]>)[game]) || SCENE_SETS.default;
}
