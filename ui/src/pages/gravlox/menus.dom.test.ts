// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mountComponent, removeMounted } from '../../test/mount';
import { defaultProfile, type ArcadeProfile } from '../../arcade/profile/profile';
import { xpForLevel } from '../../arcade/profile/progression';

afterEach(() => {
  removeMounted();
  vi.useRealTimers();
});

const q = (root: HTMLElement, sel: string) => root.querySelector<HTMLElement>(`[data-test="${sel}"]`);

describe('the Bones store', () => {
  it('sells upgrades but Field Medic, and items with their next-match switch', async () => {
    const profile: ArcadeProfile = { ...defaultProfile(), bones: 130 };
    const updates: ArcadeProfile[] = [];
    const w = await mountComponent(() => import('./GxStore.vue'), { profile, onUpdate: (p: ArcadeProfile) => updates.push(p) });
    expect(q(w.root, 'gx-upgrade-medic')).toBeNull();
    expect(q(w.root, 'gx-upgrade-pockets')).not.toBeNull();
    // Deep Pockets tier 1 costs 50 Bones; Thick Skin (100) is affordable, Extra Gulp (1,200) is not.
    q(w.root, 'gx-upgrade-pockets')!.querySelector('button')!.click();
    expect(updates.at(-1)).toMatchObject({ bones: 80, upgrades: { pockets: 1 } });
    expect((q(w.root, 'gx-upgrade-gulp')!.querySelector('button') as HTMLButtonElement).disabled).toBe(true);
    q(w.root, 'gx-item-phoenix')!.querySelector('button')!.click();
    expect(updates.at(-1)).toMatchObject({ bones: 10, items: { phoenix: { count: 1, armed: true } } });
  });

  it('shows the switch only for owned items and flips it', async () => {
    const profile: ArcadeProfile = { ...defaultProfile(), items: { doublexp: { count: 2, armed: true } } };
    const updates: ArcadeProfile[] = [];
    const w = await mountComponent(() => import('./GxStore.vue'), { profile, onUpdate: (p: ArcadeProfile) => updates.push(p) });
    expect(q(w.root, 'gx-item-headstart')!.querySelector('input')).toBeNull();
    const box = q(w.root, 'gx-item-doublexp')!.querySelector('input')!;
    box.click();
    expect(updates.at(-1)!.items.doublexp).toEqual({ count: 2, armed: false });
  });
});

describe('prestige on the career tab', () => {
  it('asks for a second press within 3 seconds before it prestiges', async () => {
    const top: ArcadeProfile = { ...defaultProfile(), xp: xpForLevel(500), prestige: 2 };
    const updates: ArcadeProfile[] = [];
    const w = await mountComponent(() => import('./GxCareer.vue'), { onUpdate: (p: ArcadeProfile) => updates.push(p) }, {
      before: async (pinia) => {
        const { useArcadeProfile } = await import('../../arcade/profile/store');
        useArcadeProfile(pinia).profile = top;
      },
    });
    vi.useFakeTimers();
    const button = () => q(w.root, 'gx-prestige')!;
    expect(button().textContent).toContain('Prestige now');
    button().click();
    await w.flush();
    expect(button().textContent).toContain('Press again to prestige');
    vi.advanceTimersByTime(3100);
    await w.flush();
    expect(button().textContent).toContain('Prestige now');
    button().click();
    button().click();
    expect(updates).toHaveLength(1);
    expect(updates[0]).toMatchObject({ prestige: 3, xp: 0 });
  });

  it('counts the prestiges when it cannot prestige', async () => {
    const w = await mountComponent(() => import('./GxCareer.vue'), {}, {
      before: async (pinia) => {
        const { useArcadeProfile } = await import('../../arcade/profile/store');
        useArcadeProfile(pinia).profile = { ...defaultProfile(), prestige: 4 };
      },
    });
    expect(q(w.root, 'gx-prestige')).toBeNull();
    expect(q(w.root, 'gx-prestige-count')!.textContent).toContain('Prestige 4 of 10');
  });
});
