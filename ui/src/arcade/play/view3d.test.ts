import { describe, expect, it, vi } from 'vitest';
import {
  cameraPlace, corpsePose, eyeColour, isFireColour, isGreenColour, ndcToScreen, overlayPixels, Renderer3D, skyColour, zombieScale,
} from './view3d';
import { bloomStrength, gradeMix, mutatorTint, newGradeLevels, passesFor, stepGrade } from './view3dPost';

const labels = { station: () => '', price: (n: number) => String(n), downed: () => 'DOWN' };

/** A canvas stand-in: the view only listens on it until it builds its renderer. */
function fakeCanvas(): HTMLCanvasElement {
  return new EventTarget() as unknown as HTMLCanvasElement;
}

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
    expect(['#5aff6e', '#f4efe0', '#ff8a2a'].map(isGreenColour)).toEqual([true, false, false]);
  });

  it('projects the camera target to the middle of the screen and back, and hides points behind the camera', () => {
    const v = new Renderer3D(fakeCanvas(), null, labels);
    v.resize(800, 600, 1);
    v.aimCamera(5, -3);
    const mid = v.project(5, -3, 0);
    expect(mid.x).toBeCloseTo(400, 3);
    expect(mid.y).toBeCloseTo(300, 3);
    expect(mid.visible).toBe(true);
    for (const [x, y] of [[0, 0], [9, -8], [2, 4]] as const) {
      const s = v.worldToScreen(x, y);
      const w = v.screenToWorld(s.x, s.y);
      expect(w.x).toBeCloseTo(x, 3);
      expect(w.y).toBeCloseTo(y, 3);
    }
    // a raised point appears higher on the screen than its foot
    expect(v.project(9, -8, 2).y).toBeLessThan(v.project(9, -8, 0).y);
    expect(v.project(5, 40, 30).visible).toBe(false);
    expect(ndcToScreen({ x: -1, y: 1, z: 0.5 }, 800, 600)).toEqual({ x: 0, y: 0, visible: true });
    expect(ndcToScreen({ x: 0, y: 0, z: 1.2 }, 800, 600).visible).toBe(false);
  });

  it('keeps the overlay canvas at most at twice the layout size', () => {
    expect(overlayPixels(640, 360, 1)).toEqual({ width: 640, height: 360, ratio: 1 });
    expect(overlayPixels(640, 360, 3)).toEqual({ width: 1280, height: 720, ratio: 2 });
  });

  it('tips corpses over in 0.42 s and takes them away in their last 1.5 s of 4.5 s', () => {
    expect(corpsePose(0)).toEqual({ tip: 0, gone: 0 });
    expect(corpsePose(210).tip).toBeCloseTo(0.5);
    expect(corpsePose(2999)).toEqual({ tip: 1, gone: 0 });
    expect(corpsePose(3750).gone).toBeCloseTo(0.5);
    expect(corpsePose(9000).gone).toBe(1);
  });

  it('paints the sky from dark at the horizon to blue overhead', () => {
    expect(skyColour(-1)).toEqual([5, 7, 13]);
    expect(skyColour(1)).toEqual([13, 22, 48]);
  });

  it('reports a lost WebGL context once, draws nothing after it, and stops listening when disposed', () => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    const canvas = fakeCanvas();
    const onLost = vi.fn(() => { throw new Error('the page failed'); });
    const v = new Renderer3D(canvas, null, labels, { onLost });
    canvas.dispatchEvent(new Event('webglcontextlost'));
    canvas.dispatchEvent(new Event('webglcontextlost'));
    expect(onLost).toHaveBeenCalledTimes(1);
    expect(v.lost).toBe(true);
    expect(() => v.frame({} as never, { alpha: 1, dt: 0.016, cursorX: 0, cursorY: 0, padAim: false })).not.toThrow();
    expect(() => v.dispose()).not.toThrow();
    expect(quiet).toHaveBeenCalledTimes(1);
    quiet.mockRestore();
  });
});

describe('the 3D post chain', () => {
  it.each([
    ['low', []],
    ['medium', ['render', 'cleanup', 'bloom', 'output', 'grade']],
    ['high', ['render', 'cleanup', 'bloom', 'output', 'grade']],
  ] as const)('draws %s quality through %o', (q, passes) => {
    expect(passesFor(q)).toEqual(passes);
  });

  it('raises bloom with the squared flash', () => {
    expect(bloomStrength(0)).toBeCloseTo(0.8);
    expect(bloomStrength(1)).toBeCloseTo(2.3);
    expect(bloomStrength(0.5)).toBeCloseTo(0.8 + 1.5 * 0.25);
  });

  it('moves the grade levels from the viewer: hurt and flash fade, low health, down closing in', () => {
    const l = newGradeLevels();
    l.hurt = 1;
    l.flash = 1;
    stepGrade(l, 0.5, { state: 'alive', hp: 0 }, 100, 0.4);
    expect(l.hurt).toBeCloseTo(0.3);
    expect(l.flash).toBeCloseTo(0.4);
    expect(l.low).toBe(1);
    expect(l.shake).toBeCloseTo(0.6);
    stepGrade(l, 0.1, { state: 'alive', hp: 70 }, 100, 0);
    expect(l.low).toBe(0);
    for (let i = 0; i < 30; i++) stepGrade(l, 0.1, { state: 'downed', hp: 0 }, 100, 0);
    expect(l.down).toBeGreaterThan(0.99);
    expect(l.low).toBe(0);
    const m = gradeMix(l, 0);
    expect(m.desat).toBeCloseTo(0.85);
    expect(m.edge).toBeCloseTo(0.35);
  });

  it('caps desaturation and the red edge', () => {
    const m = gradeMix({ hurt: 1, down: 1, flash: 1, low: 1, shake: 1 }, Math.PI / 11);
    expect(m.desat).toBe(0.92);
    expect(m.edge).toBe(0.85);
    expect(m.flash).toBe(1);
    expect(m.aberration).toBeCloseTo(2.75 * 0.006);
  });

  it('tints by the running mutators, fog turning the picture blue', () => {
    expect(mutatorTint([])).toEqual([1, 1, 1]);
    expect(mutatorTint(['fog'])).toEqual([0.92, 0.98, 1.06]);
    const both = mutatorTint(['fog', 'toxic', 'frenzy']);
    expect(both[0]).toBeCloseTo(0.92 * 0.96);
    expect(both[2]).toBeCloseTo(1.06 * 0.92);
  });
});
