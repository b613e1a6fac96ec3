// The Crash Site in world form and the collision primitives that keep bodies out of its solids.
// Authored coordinates have y pointing the other way; they are flipped once when the map is built.
import { cos, sin } from './fmath';

export interface Circle { kind: 'circle'; x: number; y: number; r: number }
export interface Box { kind: 'box'; x: number; y: number; hw: number; hh: number; a: number }
export type Shape = Circle | Box;

export interface Point { x: number; y: number }
export interface ZoneSpawn extends Point { zone: number }

export interface ArcadeMap {
  id: string;
  name: string;
  radius: number;
  zones: string[];
  playerSpawns: Point[];
  zombieSpawns: ZoneSpawn[];
  exfil: Point;
  exfilZone: number;
  solids: Shape[];
}

export function zoneOf(x: number): number {
  if (x >= 10.5) return 0;
  if (x > -17) return 1;
  return 2;
}

const AUTHORED_PLAYER_SPAWNS: [number, number][] = [[27.5, -8.1], [28.5, -4.2], [29.5, -11.1], [30.5, -0.6]];
const AUTHORED_ZOMBIE_SPAWNS: [number, number][] = [
  [-33.5, -6.1], [-41.5, 1.9], [-21.5, 18.9], [2.5, 33.9], [0.5, 21.9], [23.5, 14.9], [-11.5, -35.1],
  [-1.5, -34.1], [-25.5, -20.1], [11.5, -30.1], [40, 22], [44, -18], [24, -40], [22, 42], [47, 4],
  [-6, 46], [8, -46], [-46, -12], [-36, 30], [-30, -38],
];
const AUTHORED_EXFIL: [number, number] = [-9.5, -4.1];

/** Builds the world form of the Crash Site. */
export function crashSite(): ArcadeMap {
  const flip = ([x, y]: [number, number]): Point => ({ x, y: -y });
  return {
    id: 'crash',
    name: 'Crash Site',
    radius: 52,
    zones: ['camp', 'field', 'wreck'],
    playerSpawns: AUTHORED_PLAYER_SPAWNS.map(flip),
    zombieSpawns: AUTHORED_ZOMBIE_SPAWNS.map((a) => { const p = flip(a); return { ...p, zone: zoneOf(p.x) }; }),
    exfil: flip(AUTHORED_EXFIL),
    exfilZone: zoneOf(AUTHORED_EXFIL[0]),
    solids: [],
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
