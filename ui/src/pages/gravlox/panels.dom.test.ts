// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { mountComponent, removeMounted } from '../../test/mount';
import { ArcadeSim } from '../../arcade/sim/sim';

afterEach(() => removeMounted());

describe('the in-match shop panel', () => {
  it('buys and picks through its events, and no click on it reaches the game underneath', async () => {
    const sim = new ArcadeSim(null, { mode: 'classic', seed: 5 });
    sim.player.points = 5000;
    const bought: string[] = [];
    const picked: string[] = [];
    let closed = 0;
    const w = await mountComponent(() => import('./GxShop.vue'), {
      sim, tick: 1, shopKey: 'B', beltKeys: {},
      onBuy: (id: string) => bought.push(id), onLoadout: (id: string) => picked.push(id), onClose: () => closed++,
    });
    let reached = 0;
    for (const type of ['mousedown', 'mouseup', 'click', 'wheel']) w.root.addEventListener(type, () => reached++);
    const el = (sel: string) => w.root.querySelector<HTMLElement>(`[data-test="${sel}"]`)!;
    // It opens on the loadouts while one can still be picked.
    expect(el('gx-shop-tab-loadout').getAttribute('aria-selected')).toBe('true');
    el('gx-loadout-banker').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    el('gx-loadout-banker').click();
    el('gx-shop-tab-combat').click();
    await w.flush();
    el('gx-buy-ammopack').click();
    el('gx-shop').dispatchEvent(new WheelEvent('wheel', { bubbles: true, deltaY: 50 }));
    el('gx-shop-close').click();
    expect(picked).toEqual(['banker']);
    expect(bought).toEqual(['ammopack']);
    expect(closed).toBe(1);
    expect(reached).toBe(0);
  });
});

describe('the crate reel panel', () => {
  it('names the waiting gun with its rarity and class, and the teddy by name', async () => {
    const w = await mountComponent(() => import('./GxReel.vue'), {
      reel: { rolling: false, weapon: 'smg', teddy: false, rarity: 'common', step: 34, waiting: true },
    });
    expect(w.root.textContent).toContain('SMG');
    expect(w.root.textContent).toContain('Common · SMG');
    expect(w.root.textContent).toContain('Take it from the crate before it closes');
    const teddy = await mountComponent(() => import('./GxReel.vue'), {
      reel: { rolling: false, weapon: '', teddy: true, rarity: null, step: 34, waiting: false },
    });
    expect(teddy.root.querySelector('[data-test="gx-reel-name"]')!.textContent).toBe('Teddy');
  });
});
