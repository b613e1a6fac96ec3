// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createApp, nextTick } from 'vue';
import { createPinia, setActivePinia } from 'pinia';
import SceneArt, {
  canvasSize, cameraPosition, coverRect, easeInOut, followPointer, TextureCache,
} from './SceneArt.vue';
import { SCENE_SETS, sceneSet } from '../assets/scenes';
import { useAppStore } from '../stores/app';

describe('scene geometry', () => {
  it('covers a wider canvas with the full picture width and keeps the focus inside', () => {
    const r = coverRect(1280, 720, 2000, 500, { x: 0.5, y: 0.0 }, 1);
    expect(r.w).toBeCloseTo(1);
    expect(r.h).toBeCloseTo((1280 / 720) / 4);
    expect(r.y).toBe(0);
    const zoomed = coverRect(1280, 720, 1280, 720, { x: 1, y: 1 }, 1.1);
    expect(zoomed.w).toBeCloseTo(1 / 1.1);
    expect(zoomed.x + zoomed.w).toBeCloseTo(1);
    expect(zoomed.y + zoomed.h).toBeCloseTo(1);
    const tall = coverRect(1280, 720, 400, 800, { x: 0.1, y: 0.5 }, 1);
    expect(tall.h).toBeCloseTo(1);
    expect(tall.x).toBe(0);
  });

  it('sizes the canvas by the pixel ratio, capped at 1.5 and 2048 wide, at least 2', () => {
    expect(canvasSize(800, 400, 1)).toStrictEqual({ width: 800, height: 400 });
    expect(canvasSize(800, 400, 3)).toStrictEqual({ width: 1200, height: 600 });
    expect(canvasSize(1800, 900, 2)).toStrictEqual({ width: 2048, height: 1024 });
    expect(canvasSize(0, 0, 1)).toStrictEqual({ width: 2, height: 2 });
  });

  it('follows the pointer with a 420 ms smoothing and drifts slowly', () => {
    const c = followPointer({ sx: 0, sy: 0 }, 1, -1, 420);
    expect(c.sx).toBeCloseTo(1 - Math.exp(-1));
    expect(c.sy).toBeCloseTo(-(1 - Math.exp(-1)));
    expect(cameraPosition({ sx: 1, sy: 1 }, 0)).toStrictEqual([0.75, 0.4 + 0.26 * Math.sin(1)]);
  });

  it('eases the cross-fade in and out', () => {
    expect(easeInOut(0)).toBe(0);
    expect(easeInOut(0.25)).toBeCloseTo(0.125);
    expect(easeInOut(0.5)).toBeCloseTo(0.5);
    expect(easeInOut(2)).toBe(1);
  });

  it('keeps at most four textures and never drops the showing or requested one', () => {
    const dropped: string[] = [];
    const cache = new TextureCache<string>(4, (v) => dropped.push(v));
    for (const n of ['a', 'b', 'c', 'd']) cache.set(n, n, []);
    cache.set('e', 'e', ['a', 'e']);
    expect(dropped).toStrictEqual(['b']);
    expect(cache.names()).toStrictEqual(['a', 'c', 'd', 'e']);
    cache.get('c');
    cache.set('f', 'f', ['a', 'f']);
    expect(dropped).toStrictEqual(['b', 'd']);
  });

  it('has the picture sets of every game, each picture with its depth map', () => {
    expect(SCENE_SETS.rp).toHaveLength(4);
    expect(SCENE_SETS.mc).toHaveLength(2);
    expect(SCENE_SETS.vo).toHaveLength(2);
    expect(SCENE_SETS.default).toHaveLength(3);
    expect(SCENE_SETS.bm[0]).toMatchObject({ zoom: 1.72, amp: 0.6 });
    for (const set of Object.values(SCENE_SETS)) {
      for (const p of set) {
        expect(p.src).toMatch(/\.svg$/);
        expect(p.depth).toMatch(/-depth\.svg$/);
      }
    }
    expect(sceneSet('unknown')).toBe(SCENE_SETS.default);
  });
});

describe('SceneArt in a page without WebGL', () => {
  let host: HTMLElement | null = null;
  afterEach(() => {
    host?.remove();
    vi.restoreAllMocks();
  });

  async function mount(props: Record<string, unknown>) {
    const pinia = createPinia();
    setActivePinia(pinia);
    host = document.createElement('div');
    document.body.appendChild(host);
    const app = createApp(SceneArt, props).use(pinia);
    app.mount(host);
    await nextTick();
    await nextTick();
    return { app, root: host.querySelector('[data-test="scene-art"]') as HTMLElement };
  }

  it('shows the still picture when the canvas gives no WebGL context', async () => {
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const { app, root } = await mount({ game: 'bm' });
    expect(getContext).toHaveBeenCalledWith('webgl', expect.objectContaining({ alpha: false, powerPreference: 'low-power' }));
    expect(root.dataset.mode).toBe('still');
    expect(root.querySelector('img')!.getAttribute('src')).toBe(SCENE_SETS.bm[0]!.src);
    app.unmount();
  });

  it('draws nothing when the system asks for reduced motion or while the game runs', async () => {
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    vi.spyOn(window, 'matchMedia').mockImplementation(
      (q: string) => ({ matches: q.includes('reduce'), addEventListener() {}, removeEventListener() {} }) as unknown as MediaQueryList,
    );
    const { app, root } = await mount({});
    expect(root.dataset.mode).toBe('still');
    expect(getContext).not.toHaveBeenCalled();
    app.unmount();

    vi.restoreAllMocks();
    const again = vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const pinia = createPinia();
    setActivePinia(pinia);
    useAppStore().gameRunning = true;
    host = document.createElement('div');
    document.body.appendChild(host);
    const second = createApp(SceneArt).use(pinia);
    second.mount(host);
    await nextTick();
    await nextTick();
    expect(again).not.toHaveBeenCalled();
    second.unmount();
  });
});
