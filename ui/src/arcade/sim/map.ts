// The Crash Site in world form and the collision primitives that keep bodies out of its solids.
// Authored coordinates have y pointing the other way; they are flipped once when the map is built.
import { cos, sin } from './fmath';

export interface Circle { kind: 'circle'; x: number; y: number; r: number }
export interface Box { kind: 'box'; x: number; y: number; hw: number; hh: number; a: number }
export type Shape = Circle | Box;

export interface Point { x: number; y: number }
export interface ZoneSpawn extends Point { zone: number }

export type StationKind = 'wall' | 'perk' | 'crate' | 'bench' | 'armory' | 'ammo';

export interface Station {
  kind: StationKind;
  /** Index among the stations of its kind. */
  index: number;
  x: number;
  y: number;
  /** World angle in radians. */
  angle: number;
  /** Weapon or perk id for walls and perks, else empty. */
  content: string;
  zone: number;
  box: Box;
}

export interface Gate {
  id: number;
  x: number;
  y: number;
  cost: number;
  opens: number;
  label: string;
  model: string;
  box: Box & { gate: number };
}

export interface Prop {
  type: string;
  x: number;
  y: number;
  angle: number;
  seed: number;
  shapes: Shape[];
}

export interface Light { x: number; y: number; r: number; colour: string; flicker: number; intensity: number }

export interface ArcadeMap {
  id: string;
  name: string;
  /** Who made the map, as the map card credits it. */
  author: string;
  radius: number;
  zones: string[];
  playerSpawns: Point[];
  zombieSpawns: ZoneSpawn[];
  stations: Station[];
  walls: Station[];
  perks: Station[];
  crates: Station[];
  bench: Station;
  armory: Station;
  ammoCrates: Station[];
  gates: Gate[];
  fences: Box[];
  exfil: Point;
  exfilZone: number;
  props: Prop[];
  lights: Light[];
  pad: Point[];
  /** Every collision solid in order: props, fences, stations, gates. */
  solids: (Shape & { gate?: number })[];
}

export function zoneOf(x: number): number {
  if (x >= 10.5) return 0;
  if (x > -17) return 1;
  return 2;
}

// ---- the Crash Site as authored (y up, angles in degrees) ----

const AUTHORED_PLAYER_SPAWNS: [number, number][] = [[27.5, -8.1], [28.5, -4.2], [29.5, -11.1], [30.5, -0.6]];
const AUTHORED_ZOMBIE_SPAWNS: [number, number][] = [
  [-33.5, -6.1], [-41.5, 1.9], [-21.5, 18.9], [2.5, 33.9], [0.5, 21.9], [23.5, 14.9], [-11.5, -35.1],
  [-1.5, -34.1], [-25.5, -20.1], [11.5, -30.1], [40, 22], [44, -18], [24, -40], [22, 42], [47, 4],
  [-6, 46], [8, -46], [-46, -12], [-36, 30], [-30, -38],
];

const AUTHORED_STATIONS: [StationKind, number, number, number, string][] = [
  ['wall', 27, -12.4, 0, 'combatpistol'], ['wall', 2.5, 2.4, 0, 'sawnoff'], ['wall', -5.5, -12.1, 0, 'microsmg'],
  ['wall', -15.5, 2.9, 90, 'smg'], ['wall', 12.5, 9.9, 90, 'pump'], ['wall', -29.5, -10.1, 0, 'carbine'],
  ['wall', 19.5, -4.6, 0, 'machete'], ['wall', -2, 22, 180, 'bat'],
  ['perk', 21, 1.4, 90, 'bulwark'], ['perk', 12.5, -12.1, 90, 'secondwind'], ['perk', -7.5, 13.9, 180, 'overkill'],
  ['perk', -12, -12.1, 0, 'junkrush'], ['perk', -31.5, 1.9, 270, 'packmule'],
  ['crate', 23, -10.1, 90, ''], ['crate', -21, -4.1, 0, ''],
  ['bench', 33, 0.4, 180, ''], ['armory', 34.5, -12.2, 90, ''],
  ['ammo', 1.5, -3.1, 0, ''], ['ammo', -21.5, -14.1, 0, ''],
];

const STATION_BOX: Record<StationKind, [number, number]> = {
  wall: [1.25, 0.22], perk: [0.6, 0.45], crate: [0.95, 0.5], bench: [1.2, 0.55], armory: [0.75, 0.55], ammo: [0.55, 0.4],
};

const AUTHORED_GATES: [number, number, number, number, number, string, string][] = [
  [0, 10.5, -8, 750, 1, 'sandbags', 'sandbags'],
  [1, 10.5, 17, 1000, 1, 'campGate', 'fence'],
  [2, -17, -1, 1250, 2, 'wreckage', 'rubble'],
  [3, -17, -26, 1250, 2, 'barricade', 'planks'],
];
const FENCE_LINES = [10.5, -17];

type AuthoredShape = ['box', number, number, number, number, number?] | ['circle', number, number, number];
const AUTHORED_PROPS: [string, number, number, number, number, AuthoredShape[]][] = [
  ['shamal', -40.4, -22.8, 353, 11, [['box', 0, 0, 1.6, 8.5], ['box', 3.8, -1.2, 3.6, 1, 0.25], ['box', -3.2, 6.5, 2.8, 0.7, -0.1]]],
  ['mogul', -9.5, 38, 237, 12, [['box', 0, 0, 1.2, 5.6], ['box', 0, -1.2, 5.4, 0.9]]],
  ['medjet', -22.7, 8.3, 20, 13, [['box', 0, 0, 1.1, 4.8], ['box', 0, 0.6, 4.2, 0.8]]],
  ['tank', 1, 7.3, 0, 14, [['box', 0, 0, 1.8, 3.4]]],
  ['heli', 2.3, -20.1, 0, 15, [['box', 0, -1, 1.3, 2.8], ['box', 0, 3.6, 0.35, 2.2]]],
  ['trailer', 7.5, 29.1, 259, 16, [['box', 0, 0, 1.3, 4.5]]],
  ['watertower', 25.9, -16.7, 308, 17, []], // four legs in world axes, added when built
  ['sam', 18.7, -20.6, 55, 18, [['circle', 0, 0, 1.7]]],
  ['turret', 30.8, -5.7, 258, 19, [['circle', 0, 0, 1.1]]],
  ['sandbags', 15.7, -8.3, 11, 20, [['box', 0, 0, 1.7, 0.5]]],
  ['sandbags', 18.5, 6.1, 311, 21, [['box', 0, 0, 1.7, 0.5]]],
  ['fence', 13, 23.5, 34, 22, [['box', 0, 0, 1.8, 0.08]]],
  ['fence', 16.4, 25.7, 359, 23, [['box', 0, 0, 1.8, 0.08]]],
  ['jammer', 35.1, 8.2, 218, 24, [['circle', 0, 0, 0.7]]],
  ['jammer', 33.3, -9.4, 132, 25, [['circle', 0, 0, 0.55]]],
  ['desk', 34.1, -7.6, 262, 26, [['box', 0, 0, 0.9, 0.45]]],
  ['crates', 34.2, -3.4, 0, 27, [['box', 0, 0, 1, 0.8]]],
  ['cargo', 30.3, -14.6, 313, 28, [['box', 0, 0, 1.2, 1.2]]],
  ['generator', 33.3, 5.8, 99, 29, [['box', 0, 0, 0.9, 0.6]]],
  ['gastank', 27.6, 13.9, 337, 30, [['box', 0, 0, 1.4, 0.7]]],
  ['flag', 21.9, -22, 340, 31, [['circle', 0, 0, 0.15]]],
  ['eggs', -9.3, 27.4, 0, 32, [['circle', 0, 0, 1.8]]],
  ['eggs', -21.5, -31.5, 0, 33, [['circle', 0, 0, 1.7]]],
  ['dirt', -23.4, -33.2, 0, 34, []],
  ['dirt', -17, 31, 0, 35, []],
  ['dirt', 6, -27, 0, 36, []],
  ['barrel', 26, -4.3, 0, 37, [['circle', 0, 0, 0.4]]],
];

const AUTHORED_LIGHTS: [number, number, number, string, number, number][] = [
  [2.2, -19.6, 7, '#ff8a2a', 1, 1], [0.9, 7.1, 7, '#ff8a2a', 1, 1], [-39.6, -21.3, 9, '#ff7a24', 1, 1.1],
  [-8.2, 36.8, 8, '#ff8a2a', 1, 1], [-20.4, 8, 6.5, '#ff8a2a', 1, 0.9], [-21.2, -8.1, 6.5, '#ff8a2a', 1, 0.9],
  [-18.1, 25.9, 5.5, '#ff8a2a', 1, 0.8], [26, -4.3, 6, '#ff9a3a', 1, 0.9], [30.9, -6, 11, '#f4efe0', 0, 0.75],
  [-9.3, 27.4, 7, '#5aff6e', 0.3, 0.8], [-21.5, -31.5, 7, '#5aff6e', 0.3, 0.8],
];
const AUTHORED_PAD: [number, number][] = [[25.6, 1.8], [35.2, 1.8], [35.6, -13.8], [25.4, -13.6]];
const AUTHORED_EXFIL: [number, number] = [-9.5, -4.1];
const RADIUS = 52;
const DEG = 3.141592653589793 / 180;

function box(x: number, y: number, hw: number, hh: number, a: number): Box {
  return { kind: 'box', x, y, hw, hh, a };
}

/** The fence boxes of one line: every stretch not taken by a gate opening, in authored y order. */
function fenceLine(x: number): Box[] {
  const end = Math.sqrt(RADIUS * RADIUS - x * x);
  const openings = AUTHORED_GATES.filter((g) => g[1] === x).map((g) => g[2]).sort((a, b) => a - b);
  const out: Box[] = [];
  let from = -end;
  for (const gy of [...openings, null]) {
    const to = gy === null ? end : gy - 1.7;
    if (to > from) out.push(box(x, -(from + to) / 2, 0.22, (to - from) / 2, 0));
    if (gy !== null) from = gy + 1.7;
  }
  return out;
}

/** Builds the world form of the Crash Site (y flipped, angles in radians). */
/** Credited on the map card. */
export const CRASH_SITE_AUTHOR = 'Drovanel Mappers';

export function crashSite(): ArcadeMap {
  const flip = ([x, y]: [number, number]): Point => ({ x, y: -y });
  const counts: Record<string, number> = {};
  const stations: Station[] = AUTHORED_STATIONS.map(([kind, x, y, d, content]) => {
    const angle = -90 * DEG - d * DEG;
    const [along, across] = STATION_BOX[kind];
    const index = counts[kind] ?? 0;
    counts[kind] = index + 1;
    return { kind, index, x, y: -y, angle, content, zone: zoneOf(x), box: box(x, -y, along, across, angle + 90 * DEG) };
  });
  const gates: Gate[] = AUTHORED_GATES.map(([id, x, y, cost, opens, label, model]) => ({
    id, x, y: -y, cost, opens, label, model, box: { ...box(x, -y, 0.45, 1.7, 0), gate: id },
  }));
  const fences = FENCE_LINES.flatMap(fenceLine);
  const props: Prop[] = AUTHORED_PROPS.map(([type, x, y, d, seed, shapes]) => {
    const angle = -d * DEG;
    const c = cos(angle), sn = sin(angle);
    const wy = -y;
    const world: Shape[] = shapes.map((sh) => {
      const ox = sh[1], oy = sh[2];
      const cx = x + ox * c - oy * sn, cy = wy + ox * sn + oy * c;
      return sh[0] === 'box'
        ? box(cx, cy, sh[3], sh[4], angle + (sh[5] ?? 0))
        : { kind: 'circle' as const, x: cx, y: cy, r: sh[3] };
    });
    if (type === 'watertower') {
      for (const [dx, dy] of [[-1.5, -1.5], [1.5, -1.5], [-1.5, 1.5], [1.5, 1.5]]) world.push({ kind: 'circle', x: x + dx, y: wy + dy, r: 0.3 });
    }
    return { type, x, y: wy, angle, seed, shapes: world };
  });
  const byKind = (k: StationKind) => stations.filter((s) => s.kind === k);
  return {
    id: 'crash',
    name: 'Crash Site',
    author: CRASH_SITE_AUTHOR,
    radius: RADIUS,
    zones: ['camp', 'field', 'wreck'],
    playerSpawns: AUTHORED_PLAYER_SPAWNS.map(flip),
    zombieSpawns: AUTHORED_ZOMBIE_SPAWNS.map((a) => { const p = flip(a); return { ...p, zone: zoneOf(p.x) }; }),
    stations,
    walls: byKind('wall'),
    perks: byKind('perk'),
    crates: byKind('crate'),
    bench: byKind('bench')[0],
    armory: byKind('armory')[0],
    ammoCrates: byKind('ammo'),
    gates,
    fences,
    exfil: flip(AUTHORED_EXFIL),
    exfilZone: zoneOf(AUTHORED_EXFIL[0]),
    props,
    lights: AUTHORED_LIGHTS.map(([x, y, r, colour, flicker, intensity]) => ({ x, y: -y, r, colour, flicker, intensity })),
    pad: AUTHORED_PAD.map(flip),
    solids: [
      ...props.flatMap((p) => p.shapes),
      ...fences,
      ...stations.map((s) => s.box),
      ...gates.map((g) => g.box),
    ],
  };
}

/** Pushes the circle at `p` (radius r) out of one solid; updates p in place. */
export function pushOut(p: Point, r: number, s: Shape): void {
  if (s.kind === 'circle') {
    const dx = p.x - s.x, dy = p.y - s.y;
    const R = r + s.r;
    let d = Math.sqrt(dx * dx + dy * dy);
    if (d >= R) return;
    if (d === 0) d = 0.000001;
    p.x = s.x + (dx / d) * R;
    p.y = s.y + (dy / d) * R;
    return;
  }
  // Into the box's frame; the trigonometry of a box is fixed when the map is built.
  const c = boxCos(s), sn = boxSin(s);
  const dx = p.x - s.x, dy = p.y - s.y;
  const lx = dx * c + dy * sn, ly = -dx * sn + dy * c;
  const cx = Math.min(s.hw, Math.max(-s.hw, lx)), cy = Math.min(s.hh, Math.max(-s.hh, ly));
  const ox = lx - cx, oy = ly - cy;
  const d2 = ox * ox + oy * oy;
  if (d2 >= r * r) return;
  let nx: number, ny: number;
  if (d2 > 0.0000000001) {
    const d = Math.sqrt(d2);
    nx = cx + (ox / d) * r;
    ny = cy + (oy / d) * r;
  } else if (s.hw - Math.abs(lx) < s.hh - Math.abs(ly)) {
    nx = (lx >= 0 ? 1 : -1) * (s.hw + r);
    ny = ly;
  } else {
    nx = lx;
    ny = (ly >= 0 ? 1 : -1) * (s.hh + r);
  }
  p.x = s.x + nx * c - ny * sn;
  p.y = s.y + nx * sn + ny * c;
}

// Box angles come from authored data; their cosines and sines are computed once with the
// simulation's own functions and cached on the record.
const trig = new WeakMap<Box, [number, number]>();
function boxTrig(b: Box): [number, number] {
  let v = trig.get(b);
  if (!v) { v = [cos(b.a), sin(b.a)]; trig.set(b, v); }
  return v;
}
function boxCos(b: Box): number { return boxTrig(b)[0]; }
function boxSin(b: Box): number { return boxTrig(b)[1]; }

/** Distance from a point to a box's edge (0 inside). */
export function boxDistance(b: Box, x: number, y: number): number {
  const c = boxCos(b), sn = boxSin(b);
  const dx = x - b.x, dy = y - b.y;
  const lx = dx * c + dy * sn, ly = -dx * sn + dy * c;
  const ox = Math.max(0, Math.abs(lx) - b.hw), oy = Math.max(0, Math.abs(ly) - b.hh);
  return Math.sqrt(ox * ox + oy * oy);
}
