import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { SeededRng } from './rng';
import { atan, atan2, cos, exp, log, pow, sin } from './fmath';

const script = fileURLToPath(new URL('./mulberry32.py', import.meta.url));

describe('SeededRng', () => {
  it.each([1, 42, 0xdeadbeef, 4294967295])('matches an independent implementation for seed %i over 1,000 draws', (seed) => {
    const expected = execFileSync('python3', [script, String(seed), '1000'], { encoding: 'utf8' })
      .trim().split('\n').map((l) => Number(l) / 4294967296);
    const rng = new SeededRng(seed);
    expect(Array.from({ length: 1000 }, () => rng.next())).toEqual(expected);
  });

  it('reads seed 0 (and anything that reduces to it) as 2654435769', () => {
    const ref = new SeededRng(2654435769);
    const zero = new SeededRng(0);
    const wrapped = new SeededRng(4294967296);
    for (let i = 0; i < 50; i++) {
      const v = ref.next();
      expect(zero.next()).toBe(v);
      expect(wrapped.next()).toBe(v);
    }
  });

  it('gauss consumes two draws and weighted skips non-positive weights', () => {
    const a = new SeededRng(7), b = new SeededRng(7);
    a.gauss();
    b.next(); b.next();
    expect(a.state()).toBe(b.state());
    const rng = new SeededRng(9);
    const items = ['never', 'a', 'gone', 'b'];
    const w: Record<string, number> = { never: 0, a: 1, gone: -5, b: 3 };
    const seen = new Set<string>();
    for (let i = 0; i < 400; i++) seen.add(rng.weighted(items, (x) => w[x])!);
    expect([...seen].sort()).toEqual(['a', 'b']);
    expect(rng.weighted(items, () => 0)).toBeNull();
  });

  it('gauss draws look standard normal', () => {
    const rng = new SeededRng(123);
    let sum = 0, sq = 0;
    const n = 20000;
    for (let i = 0; i < n; i++) { const g = rng.gauss(); sum += g; sq += g * g; }
    expect(Math.abs(sum / n)).toBeLessThan(0.03);
    expect(Math.abs(sq / n - 1)).toBeLessThan(0.05);
  });
});

describe('engine-independent maths', () => {
  // Within a few units in the last place of the engine's own functions over the ranges the
  // simulation uses, plus the special values.
  const close = (got: number, want: number) => {
    if (Number.isNaN(want)) return expect(got).toBeNaN();
    if (!Number.isFinite(want) || want === 0) return expect(got).toBe(want);
    expect(Math.abs(got - want) / Math.abs(want)).toBeLessThan(4e-16 * 4);
  };
  const rng = new SeededRng(2024);
  const sample = (lo: number, hi: number) => Array.from({ length: 3000 }, () => rng.range(lo, hi));

  it.each([
    ['sin', sin, Math.sin, sample(-1000, 1000)],
    ['cos', cos, Math.cos, sample(-1000, 1000)],
    ['atan', atan, Math.atan, [...sample(-5, 5), ...sample(-1e6, 1e6)]],
    ['exp', exp, Math.exp, sample(-700, 700)],
    ['log', log, Math.log, [...sample(1e-9, 10), ...sample(0, 1e300), 1e-310]],
  ] as const)('%s agrees with the engine', (_n, mine, ref, xs) => {
    for (const x of xs) {
      const want = ref(x), got = mine(x);
      // sin and cos near their zeros are judged absolutely.
      if (Math.abs(want) < 1e-3) expect(Math.abs(got - want)).toBeLessThan(1e-18 + 1e-15 * Math.abs(x) * 1e-3);
      else close(got, want);
    }
  });

  it('atan2 covers every quadrant and the signed zeros and infinities', () => {
    for (const y of [...sample(-50, 50), 0, -0, Infinity, -Infinity, 3]) {
      for (const x of [-7.5, -0.001, -0, 0, 0.5, 12, Infinity, -Infinity]) close(atan2(y, x), Math.atan2(y, x));
    }
    for (const [y, x] of sample(-1, 1).map((v, i) => [v, (i % 7) - 3.5])) close(atan2(y, x), Math.atan2(y, x));
  });

  it('pow handles integer, fractional and special exponents', () => {
    for (const [x, y] of [[1.15, 20], [2, -3], [-2, 3], [0.5, 0.5], [10, 2.5], [1.08, 37.5], [0, 0], [-8, 1 / 3], [0, -1], [NaN, 0]]) {
      close(pow(x, y), Math.pow(x, y));
    }
    expect(sin(NaN)).toBeNaN();
    expect(cos(Infinity)).toBeNaN();
    expect(exp(-Infinity)).toBe(0);
    expect(log(-1)).toBeNaN();
  });
});
