// The navigation grid: 1 m cells over the map with two blocked layers (ordinary zombies, and the
// bigger brutes and bosses), 4 m collision buckets, and Dijkstra flow fields by which zombies walk
// downhill to the players. Every array is allocated once per match.
import { cos, sin } from './fmath';
import { pushOut, type Point, type Shape } from './map';

export type Solid = Shape & { gate?: number };

export const UNREACHABLE = 65535;
const CELL = 1;
const BUCKET = 4;
const SMALL_CLEARANCE = 0.5;
const BIG_CLEARANCE = 0.82;

/** Distance from a point to a solid's edge (0 inside). */
function distanceTo(s: Shape, x: number, y: number, c: number, sn: number): number {
  if (s.kind === 'circle') {
    const d = Math.sqrt((x - s.x) * (x - s.x) + (y - s.y) * (y - s.y)) - s.r;
    return d > 0 ? d : 0;
  }
  const dx = x - s.x, dy = y - s.y;
  const lx = dx * c + dy * sn, ly = -dx * sn + dy * c;
  const ox = Math.max(0, Math.abs(lx) - s.hw), oy = Math.max(0, Math.abs(ly) - s.hh);
  return Math.sqrt(ox * ox + oy * oy);
}

export class NavGrid {
  readonly radius: number;
  readonly half: number;
  readonly n: number;
  readonly bn: number;
  solids: Solid[];
  private trig: Float64Array = new Float64Array(0);
  buckets: Solid[][] = [];
  private index = new Map<Solid, number>();
  readonly blocked: Uint8Array;
  readonly blockedBig: Uint8Array;
  private readonly heap: Int32Array;
  private readonly heapCost: Float64Array;
  private heapSize = 0;

  constructor(solids: readonly Solid[], radius = 52) {
    this.radius = radius;
    this.half = radius + 3;
    this.n = Math.round((2 * this.half) / CELL);
    this.bn = Math.ceil((2 * this.half) / BUCKET);
    this.solids = solids.slice();
    this.blocked = new Uint8Array(this.n * this.n);
    this.blockedBig = new Uint8Array(this.n * this.n);
    this.heap = new Int32Array(this.n * this.n * 4);
    this.heapCost = new Float64Array(this.n * this.n * 4);
    this.rebuild();
  }

  /** Buckets and both blocked layers from the current solids. */
  private rebuild(): void {
    const { bn, half } = this;
    this.trig = new Float64Array(this.solids.length * 2);
    this.buckets = Array.from({ length: bn * bn }, () => []);
    this.index = new Map();
    this.solids.forEach((s, i) => {
      this.index.set(s, i);
      const a = s.kind === 'box' ? s.a : 0;
      this.trig[2 * i] = cos(a);
      this.trig[2 * i + 1] = sin(a);
      const r = (s.kind === 'circle' ? s.r : Math.sqrt(s.hw * s.hw + s.hh * s.hh)) + 1;
      const b0x = Math.max(0, Math.floor((s.x - r + half) / BUCKET)), b1x = Math.min(bn - 1, Math.floor((s.x + r + half) / BUCKET));
      const b0y = Math.max(0, Math.floor((s.y - r + half) / BUCKET)), b1y = Math.min(bn - 1, Math.floor((s.y + r + half) / BUCKET));
      for (let by = b0y; by <= b1y; by++) for (let bx = b0x; bx <= b1x; bx++) this.buckets[by * bn + bx].push(s);
    });
    this.fillLayer(this.blocked, SMALL_CLEARANCE, this.radius - 0.6);
    this.fillLayer(this.blockedBig, BIG_CLEARANCE, this.radius - 1);
  }

  private fillLayer(layer: Uint8Array, clearance: number, disc: number): void {
    const { n } = this;
    for (let cy = 0; cy < n; cy++) {
      for (let cx = 0; cx < n; cx++) {
        const x = cx - this.half + 0.5, y = cy - this.half + 0.5;
        let b = Math.sqrt(x * x + y * y) > disc ? 1 : 0;
        if (!b) {
          const list = this.bucketAt(x, y);
          for (let i = 0; i < list.length && !b; i++) {
            const s = list[i], k = this.index.get(s)!;
            if (distanceTo(s, x, y, this.trig[2 * k], this.trig[2 * k + 1]) < clearance) b = 1;
          }
        }
        layer[cy * n + cx] = b;
      }
    }
  }

  bucketAt(x: number, y: number): readonly Solid[] {
    const bx = Math.min(this.bn - 1, Math.max(0, Math.floor((x + this.half) / BUCKET)));
    const by = Math.min(this.bn - 1, Math.max(0, Math.floor((y + this.half) / BUCKET)));
    return this.buckets[by * this.bn + bx];
  }

  /** Pushes a circle out of the solids of its bucket (two passes) and keeps it inside the map. */
  resolve(x: number, y: number, radius: number, out: Point): boolean {
    out.x = x;
    out.y = y;
    for (let pass = 0; pass < 2; pass++) {
      const list = this.bucketAt(out.x, out.y);
      for (let i = 0; i < list.length; i++) pushOut(out, radius, list[i]);
    }
    const lim = this.radius - radius;
    const d = Math.sqrt(out.x * out.x + out.y * out.y);
    if (d > lim) { out.x = (out.x / d) * lim; out.y = (out.y / d) * lim; }
    return out.x !== x || out.y !== y;
  }

  /** Distance along a ray (unit direction) to the first solid, 0 when starting inside one. */
  rayDistance(ox: number, oy: number, dx: number, dy: number, max: number): number {
    let best = max;
    for (let i = 0; i < this.solids.length; i++) {
      const s = this.solids[i];
      let hit = -1;
      if (s.kind === 'circle') {
        const fx = ox - s.x, fy = oy - s.y;
        const c = fx * fx + fy * fy - s.r * s.r;
        if (c <= 0) return 0;
        const b = fx * dx + fy * dy;
        const disc = b * b - c;
        if (disc >= 0 && b < 0) hit = -b - Math.sqrt(disc);
      } else {
        const c = this.trig[2 * i], sn = this.trig[2 * i + 1];
        const px = (ox - s.x) * c + (oy - s.y) * sn, py = -(ox - s.x) * sn + (oy - s.y) * c;
        const vx = dx * c + dy * sn, vy = -dx * sn + dy * c;
        let near = -Infinity, far = Infinity, miss = false;
        for (const [p, v, h] of [[px, vx, s.hw], [py, vy, s.hh]]) {
          if (v === 0) { if (p < -h || p > h) miss = true; continue; }
          let t1 = (-h - p) / v, t2 = (h - p) / v;
          if (t1 > t2) { const t = t1; t1 = t2; t2 = t; }
          if (t1 > near) near = t1;
          if (t2 < far) far = t2;
        }
        if (!miss && far >= 0 && near <= far) hit = Math.max(0, near);
      }
      if (hit === 0) return 0;
      if (hit > 0 && hit < best) best = hit;
    }
    return best;
  }

  cellIndex(x: number, y: number): number {
    const cx = Math.min(this.n - 1, Math.max(0, Math.floor(x + this.half)));
    const cy = Math.min(this.n - 1, Math.max(0, Math.floor(y + this.half)));
    return cy * this.n + cx;
  }

  cellCentre(i: number, out: Point): Point {
    out.x = (i % this.n) - this.half + 0.5;
    out.y = Math.floor(i / this.n) - this.half + 0.5;
    return out;
  }

  layer(big: boolean): Uint8Array {
    return big ? this.blockedBig : this.blocked;
  }

  isOpen(x: number, y: number): boolean {
    return this.blocked[this.cellIndex(x, y)] === 0;
  }

  lineOfSight(fx: number, fy: number, tx: number, ty: number, big: boolean): boolean {
    const layer = this.layer(big);
    const len = Math.sqrt((tx - fx) * (tx - fx) + (ty - fy) * (ty - fy));
    const c = Math.ceil(len / 0.5);
    for (let k = 1; k < c; k++) {
      const f = k / c;
      if (layer[this.cellIndex(fx + (tx - fx) * f, fy + (ty - fy) * f)]) return false;
    }
    return true;
  }

  /** The point's cell when open, else the closest open cell within 5 rings, else the point's cell. */
  nearestOpen(x: number, y: number, big: boolean): number {
    const layer = this.layer(big), n = this.n;
    const home = this.cellIndex(x, y);
    if (!layer[home]) return home;
    const hx = home % n, hy = Math.floor(home / n);
    for (let k = 1; k <= 5; k++) {
      let best = -1, bestD = Infinity;
      for (let dy = -k; dy <= k; dy++) {
        for (let dx = -k; dx <= k; dx++) {
          const cx = hx + dx, cy = hy + dy;
          if (cx < 0 || cy < 0 || cx >= n || cy >= n || layer[cy * n + cx]) continue;
          const d = dx * dx + dy * dy;
          if (d < bestD) { bestD = d; best = cy * n + cx; }
        }
      }
      if (best >= 0) return best;
    }
    return home;
  }

  newField(): Uint16Array {
    return new Uint16Array(this.n * this.n).fill(UNREACHABLE);
  }

  reachable(field: Uint16Array, x: number, y: number): boolean {
    return field[this.cellIndex(x, y)] !== UNREACHABLE;
  }

  flow(field: Uint16Array, x: number, y: number, big: boolean): void {
    this.flowTo(field, [{ x, y }], big);
  }

  /** Fills the field with the path cost from every cell to the nearest target. */
  flowTo(field: Uint16Array, targets: readonly Point[], big: boolean): void {
    const layer = this.layer(big), n = this.n;
    field.fill(UNREACHABLE);
    this.heapSize = 0;
    for (const t of targets) {
      const c = this.nearestOpen(t.x, t.y, big);
      if (field[c] !== 0) { field[c] = 0; this.push(c, 0); }
    }
    while (this.heapSize > 0) {
      const cost = this.heapCost[0], cell = this.heap[0];
      this.pop();
      if (cost > field[cell]) continue;
      const cx = cell % n, cy = (cell - cx) / n;
      for (let dy = -1; dy <= 1; dy++) {
        for (let dx = -1; dx <= 1; dx++) {
          if (!this.canMove(layer, cx, cy, dx, dy)) continue;
          const next = (cy + dy) * n + cx + dx;
          const nc = cost + (dx !== 0 && dy !== 0 ? 14 : 10);
          if (nc < field[next]) {
            field[next] = Math.min(nc, UNREACHABLE - 1);
            if (this.heapSize < this.heap.length) this.push(next, nc);
          }
        }
      }
    }
  }

  /** Whether a move from cell (cx, cy) by (dx, dy) stays in the grid, on open cells, cutting no corner. */
  private canMove(layer: Uint8Array, cx: number, cy: number, dx: number, dy: number): boolean {
    if (dx === 0 && dy === 0) return false;
    const n = this.n, x = cx + dx, y = cy + dy;
    if (x < 0 || y < 0 || x >= n || y >= n || layer[y * n + x]) return false;
    if (dx !== 0 && dy !== 0 && (layer[cy * n + x] || layer[y * n + cx])) return false;
    return true;
  }

  /** The neighbour with the lowest value strictly below the cell's own; -1 when none. */
  step(field: Uint16Array, big: boolean, cell: number): number {
    const layer = this.layer(big), n = this.n;
    const cx = cell % n, cy = (cell - cx) / n;
    let best = -1, bestV = field[cell];
    for (let dy = -1; dy <= 1; dy++) {
      for (let dx = -1; dx <= 1; dx++) {
        if (!this.canMove(layer, cx, cy, dx, dy)) continue;
        const c = (cy + dy) * n + cx + dx;
        if (field[c] < bestV) { bestV = field[c]; best = c; }
      }
    }
    return best;
  }

  /** Steering direction down the field from a point; false when there is no way down. */
  downhill(field: Uint16Array, x: number, y: number, out: Point, big: boolean): boolean {
    const first = this.step(field, big, this.cellIndex(x, y));
    if (first < 0) return false;
    const second = this.step(field, big, first);
    const c = { x: 0, y: 0 };
    this.cellCentre(first, c);
    if (second >= 0) {
      const c2 = this.cellCentre(second, { x: 0, y: 0 });
      if (this.lineOfSight(x, y, c2.x, c2.y, big)) { c.x = c2.x; c.y = c2.y; }
    }
    const dx = c.x - x, dy = c.y - y, d = Math.sqrt(dx * dx + dy * dy);
    if (d === 0) { out.x = 0; out.y = 0; return true; }
    out.x = dx / d;
    out.y = dy / d;
    return true;
  }

  /** The centre of the cell a few steps down the field, or null when it is not open. */
  alongRoute(field: Uint16Array, x: number, y: number, steps: number, big: boolean): Point | null {
    let cell = this.nearestOpen(x, y, big);
    for (let k = 0; k < steps; k++) {
      const next = this.step(field, big, cell);
      if (next < 0) break;
      cell = next;
    }
    if (this.layer(big)[cell]) return null;
    return this.cellCentre(cell, { x: 0, y: 0 });
  }

  /** Removes a gate's solid and rebuilds the buckets and both layers. */
  openGate(id: number): void {
    const before = this.solids.length;
    this.solids = this.solids.filter((s) => s.gate !== id);
    if (this.solids.length !== before) this.rebuild();
  }

  private push(cell: number, cost: number): void {
    const h = this.heap, hc = this.heapCost;
    let i = this.heapSize++;
    while (i > 0) {
      const parent = (i - 1) >> 1;
      if (hc[parent] <= cost) break;
      h[i] = h[parent];
      hc[i] = hc[parent];
      i = parent;
    }
    h[i] = cell;
    hc[i] = cost;
  }

  private pop(): void {
    const h = this.heap, hc = this.heapCost;
    const size = --this.heapSize;
    if (size === 0) return;
    const cell = h[size], cost = hc[size];
    let i = 0;
    for (;;) {
      let c = 2 * i + 1;
      if (c >= size) break;
      if (c + 1 < size && hc[c + 1] < hc[c]) c++;
      if (hc[c] >= cost) break;
      h[i] = h[c];
      hc[i] = hc[c];
      i = c;
    }
    h[i] = cell;
    hc[i] = cost;
  }
}
