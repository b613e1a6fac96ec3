import { cos, log, PI } from './fmath';

/** The match's one random generator (Mulberry32). Every random choice of the simulation draws here. */
export class SeededRng {
  private s: number;

  constructor(seed: number) {
    const s = (Number.isFinite(seed) ? Math.floor(seed) : 0) >>> 0;
    this.s = s === 0 ? 2654435769 : s;
  }

  next(): number {
    this.s = (this.s + 1831565813) >>> 0;
    let z = this.s;
    z = Math.imul(z ^ (z >>> 15), z | 1);
    z ^= z + Math.imul(z ^ (z >>> 7), z | 61);
    return ((z ^ (z >>> 14)) >>> 0) / 4294967296;
  }

  range(a: number, b: number): number {
    return a + (b - a) * this.next();
  }

  int(n: number): number {
    return Math.floor(this.next() * n);
  }

  pick<T>(list: readonly T[]): T {
    return list[Math.floor(this.next() * list.length)];
  }

  /** One standard normal draw; always consumes two numbers. */
  gauss(): number {
    const u = Math.max(0.000000001, this.next());
    const v = this.next();
    return Math.sqrt(-2 * log(u)) * cos(2 * PI * v);
  }

  /** An item chosen in proportion to its weight; non-positive weights never win. */
  weighted<T>(list: readonly T[], weight: (item: T) => number): T | null {
    let total = 0;
    for (let i = 0; i < list.length; i++) total += Math.max(0, weight(list[i]));
    if (!(total > 0)) return null;
    let r = this.next() * total;
    for (let i = 0; i < list.length; i++) {
      const w = Math.max(0, weight(list[i]));
      r -= w;
      if (w > 0 && r <= 0) return list[i];
    }
    for (let i = list.length - 1; i >= 0; i--) if (weight(list[i]) > 0) return list[i];
    return list[list.length - 1];
  }

  state(): number {
    return this.s;
  }
}
