import { describe, expect, it } from 'vitest';
import { outfitOf, ParticlePool } from './view2d';

describe('2D view pieces', () => {
  it('walks a variant through the outfit weights', () => {
    expect([0, 29, 30, 37, 38, 97, 98, 127].map(outfitOf)).toEqual([0, 0, 1, 1, 2, 13, 0, 0]);
  });

  it('a full particle pool overwrites round-robin and frees slots as particles age out', () => {
    const pool = new ParticlePool(3);
    for (let i = 0; i < 5; i++) pool.add(i, 0, 0, 0, 1 + i, 0.1, 0, 0);
    expect(Array.from(pool.x)).toEqual([3, 4, 2]);
    expect(pool.live).toBe(3);
    pool.update(3.5);
    expect(pool.live).toBe(2);
    pool.add(9, 0, 0, 0, 1, 0.1, 0, 0);
    expect(Array.from(pool.x)).toContain(9);
  });
});
