// @vitest-environment happy-dom
// The menus' interface sounds, heard through a stand-in for the window's sound director that only
// writes down the names it is asked to play.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mountComponent, removeMounted } from '../../test/mount';
import { defaultProfile, type ArcadeProfile } from '../../arcade/profile/profile';

const played = vi.hoisted(() => [] as string[]);

vi.mock('../../arcade/play/sound', () => {
  const engine = { named: (name: string) => played.push(name) };
  const director = { engine, setSettings: () => {}, menu: () => {}, stop: () => {}, pause: () => {}, jingle: () => {} };
  return { arcadeSound: () => director };
});

afterEach(() => {
  removeMounted();
  played.length = 0;
});

const q = (root: HTMLElement, sel: string) => root.querySelector<HTMLElement>(`[data-test="${sel}"]`);

describe('interface sounds', () => {
  it('ticks on a new menu tab or mode only, and selects on Play', async () => {
    const plays: string[] = [];
    const w = await mountComponent(() => import('./GxMenu.vue'), { initialMode: 'classic', onPlay: (m: string) => plays.push(m) });
    q(w.root, 'gx-tab-store')!.click();
    await w.flush();
    q(w.root, 'gx-tab-store')!.click();
    w.root.querySelector<HTMLElement>('[role="tab"]')!.click(); // back to Play
    await w.flush();
    q(w.root, 'gx-mode-classic')!.click();
    q(w.root, 'gx-mode-hardcore')!.click();
    q(w.root, 'gx-play')!.click();
    expect(played).toEqual(['uiTab', 'uiTab', 'uiNav', 'uiSelect']);
    expect(plays).toEqual(['hardcore']);
  });

  it('refuses an item the Bones do not cover with the error sound and sells one they do', async () => {
    const updates: ArcadeProfile[] = [];
    const w = await mountComponent(() => import('./GxStore.vue'), {
      profile: { ...defaultProfile(), bones: 10 }, onUpdate: (p: ArcadeProfile) => updates.push(p),
    });
    const buy = q(w.root, 'gx-item-phoenix')!.querySelector('button')!;
    expect(buy.disabled).toBe(false);
    buy.click();
    expect(played).toEqual(['uiError']);
    expect(updates).toEqual([]);

    const rich = await mountComponent(() => import('./GxStore.vue'), {
      profile: { ...defaultProfile(), bones: 1000 }, onUpdate: (p: ArcadeProfile) => updates.push(p),
    });
    q(rich.root, 'gx-item-phoenix')!.querySelector('button')!.click();
    expect(played).toEqual(['uiError', 'purchase']);
    expect(updates).toHaveLength(1);
  });

  it('selects into the pause menu screens and goes back out of them, also from a cancelled key capture', async () => {
    const w = await mountComponent(() => import('./GxPause.vue'), { round: 4, coop: false, settings: defaultProfile().settings, has3d: false });
    q(w.root, 'gx-pause-settings')!.click();
    await w.flush();
    q(w.root, 'gx-settings-controls')!.click();
    await w.flush();
    q(w.root, 'gx-bind-reload')!.click();
    await w.flush();
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Escape', bubbles: true, cancelable: true }));
    q(w.root, 'gx-pause-back')!.click();
    await w.flush();
    q(w.root, 'gx-end')!.click();
    await w.flush();
    q(w.root, 'gx-keep-playing')!.click();
    expect(played).toEqual(['uiSelect', 'uiTab', 'uiBack', 'uiBack', 'uiSelect', 'uiBack']);
  });
});
