import { describe, expect, it } from 'vitest';
import { cameraPlace, eyeColour, isFireColour, zombieScale } from './view3d';

describe('the 3D view', () => {
  it('sizes zombies by kind with a small spread by variant', () => {
    const z = (over: object) => ({ boss: false, brute: false, special: null, variant: 0, ...over });
    expect(zombieScale(z({}))).toBeCloseTo(0.94);
    expect(zombieScale(z({ boss: true }))).toBeCloseTo(2.3 * 0.94);
    expect(zombieScale(z({ brute: true, variant: 1 }))).toBeCloseTo(1.6 * (0.94 + 11 / 100));
    expect(zombieScale(z({ special: 'bloater', variant: 2 }))).toBeCloseTo(1.15 * (0.94 + 9 / 100));
  });

  it.each([
    [{ boss: true, dog: false, special: null }, '#ff3b1f'],
    [{ boss: false, dog: true, special: null }, '#ff3b1f'],
    [{ boss: false, dog: false, special: 'screamer' }, '#e08bff'],
    [{ boss: false, dog: false, special: 'armored' }, '#7fd3ff'],
    [{ boss: false, dog: false, special: null }, '#ffcf6a'],
  ])('gives %o eyes of %s', (z, colour) => {
    expect(eyeColour(z)).toBe(colour);
  });

  it('puts the camera 17 m up and 8.5 m behind its target', () => {
    expect(cameraPlace(3, -4)).toEqual({ x: 3, y: 17, z: 4.5 });
  });

  it('tells fire-coloured map lights from lamps and green lights', () => {
    expect(['#ff8a3c', '#ffb060', '#e0702a'].map(isFireColour)).toEqual([true, true, true]);
    expect(['#ffffff', '#dfe8ff', '#3fef7a', 'red', ''].map(isFireColour)).toEqual([false, false, false, false, false]);
  });
});
