import { describe, expect, it, vi } from 'vitest';
import { ArcadeSim } from '../sim/sim';
import { ArcadeControls } from './controls';
import { GameLoop, TICK_MS, type ArcadeView, type FrameClock } from './loop';
import type { HudSnapshot } from './hud';

class FakeView implements ArcadeView {
  readonly kind = '2d' as const;
  qualities: string[] = [];
  frames: { alpha: number; dt: number }[] = [];
  events: string[] = [];
  throwOnFrame = false;
  init() {}
  reset() {}
  resize() {}
  setSettings(s: { quality: string }) {
    this.qualities.push(s.quality);
  }
  event(e: { k: string }) {
    this.events.push(e.k);
  }
  frame(_sim: ArcadeSim, info: { alpha: number; dt: number }) {
    if (this.throwOnFrame) throw new Error('lost context');
    this.frames.push({ alpha: info.alpha, dt: info.dt });
  }
  screenToWorld(x: number, y: number) {
    return { x, y };
  }
  worldToScreen(x: number, y: number) {
    return { x, y };
  }
  dispose() {}
}

function rig(quality: 'auto' | 'low' | 'medium' | 'high' = 'auto') {
  const sim = new ArcadeSim(null, { mode: 'classic', seed: 7 });
  const view = new FakeView();
  const win = new EventTarget();
  const controls = new ArcadeControls(null, () => {}, { win: win as unknown as Window, pads: () => [] });
  const huds: HudSnapshot[] = [];
  const clock: FrameClock = { request: () => 1, cancel: () => {}, now: () => 0 };
  const loop = new GameLoop(sim, view, controls, null, { hud: (h) => huds.push(h), event: () => {} },
    { quality, shake: 1, damageNumbers: true }, () => '', clock);
  loop.last = 0;
  return { sim, view, loop, huds };
}

describe('the fixed-tick seam', () => {
  it.each([
    [40, 2, 40 - 2 * TICK_MS],
    [250, 5, 0],
    [1000, 5, 0],
    [10, 0, 10],
  ])('a frame of %d ms runs %d ticks and keeps %f ms', (ms, ticks, left) => {
    const { sim, loop } = rig();
    loop.step(ms);
    expect(loop.lastTicks).toBe(ticks);
    expect(sim.t).toBeCloseTo(ticks * TICK_MS, 6);
    expect(loop.acc).toBeCloseTo(left, 6);
  });

  it('a paused solo match runs no ticks and draws with alpha 1 and no time', () => {
    const { sim, loop, view, huds } = rig();
    loop.step(30);
    const before = huds.length;
    loop.pause(true);
    expect(huds.length).toBe(before + 1);
    loop.step(230);
    expect(sim.t).toBeCloseTo(TICK_MS, 6);
    expect(loop.acc).toBe(0);
    expect(view.frames.at(-1)).toEqual({ alpha: 1, dt: 0 });
  });

  it('a view that throws while drawing does not stop the loop', () => {
    const { sim, loop, view } = rig();
    view.throwOnFrame = true;
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => loop.step(50)).not.toThrow();
    const t = sim.t;
    loop.step(100);
    expect(sim.t).toBeGreaterThan(t);
    err.mockRestore();
  });

  it('the HUD is refreshed every 66 ms without events and never twice within 30 ms', () => {
    const { loop, huds } = rig();
    loop.hudAt = 0;
    loop.step(16); // the starting event arrives, but too soon after the last snapshot
    expect(huds.length).toBe(0);
    loop.step(40);
    expect(huds.length).toBe(0);
    loop.step(70);
    expect(huds.length).toBe(1);
    loop.step(100);
    expect(huds.length).toBe(1);
    loop.step(140);
    expect(huds.length).toBe(2);
  });
});

describe('automatic quality', () => {
  it('drops medium to low after 2.5 s of slow frames, then never steps up', () => {
    const { loop, view } = rig('auto');
    expect(loop.quality).toBe('medium');
    let now = 0;
    for (let i = 0; i < 60; i++) loop.adapt((now += 40), 40, 12);
    expect(loop.quality).toBe('medium');
    for (let i = 0; i < 5; i++) loop.adapt((now += 40), 40, 12);
    expect(loop.quality).toBe('low');
    expect(view.qualities.at(-1)).toBe('low');
    for (let i = 0; i < 2000; i++) loop.adapt((now += 10), 10, 1);
    expect(loop.quality).toBe('low');
  });

  it('steps medium up to high after 10 s of uninterrupted fast frames, and only once', () => {
    const { loop } = rig('auto');
    let now = 0;
    for (let i = 0; i < 900; i++) loop.adapt((now += 10), 10, 1);
    loop.adapt((now += 30), 30, 1); // one slow frame resets the streak
    for (let i = 0; i < 900; i++) loop.adapt((now += 10), 10, 1);
    expect(loop.quality).toBe('medium');
    for (let i = 0; i < 200; i++) loop.adapt((now += 10), 10, 1);
    expect(loop.quality).toBe('high');
  });

  it('a fixed quality never changes', () => {
    const { loop } = rig('high');
    let now = 0;
    for (let i = 0; i < 200; i++) loop.adapt((now += 40), 40, 20);
    expect(loop.quality).toBe('high');
  });
});
