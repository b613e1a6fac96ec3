import { describe, expect, it } from 'vitest';
import { afterFailure, hasWebGL2, planView } from './viewChoice';

describe('choosing the match view', () => {
  it.each([
    [{ renderer: '3d', viewPicked: false }, true, { view: '3d' }],
    [{ renderer: '3d', viewPicked: false }, false, { view: '2d', note: false }],
    [{ renderer: '3d', viewPicked: true }, false, { view: '3d' }],
    [{ renderer: '2d', viewPicked: true }, true, { view: '2d', note: false }],
  ] as const)('%o with WebGL 2 %s plans %o', (wish, gl, plan) => {
    expect(planView(wish, gl)).toEqual(plan);
  });

  it('falls back silently unless the player chose 3D himself', () => {
    expect(afterFailure({ renderer: '3d', viewPicked: false })).toEqual({ view: '2d', note: false });
    expect(afterFailure({ renderer: '3d', viewPicked: true })).toEqual({ view: '2d', note: true });
  });

  it('reads a missing or throwing WebGL 2 as none', () => {
    const canvas = (getContext: () => unknown) => ({ createElement: () => ({ getContext }) }) as unknown as Document;
    expect(hasWebGL2(canvas(() => null))).toBe(false);
    expect(hasWebGL2(canvas(() => { throw new Error('blocked'); }))).toBe(false);
    expect(hasWebGL2(canvas(() => ({ getExtension: () => null })))).toBe(true);
  });
});
