// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { mountComponent, removeMounted } from '../../test/mount';
import { defaultProfile, DEFAULT_KEYS, type ArcadeSettings } from '../../arcade/profile/profile';
import { ArcadeSim } from '../../arcade/sim/sim';
import type { HudSnapshot } from '../../arcade/play/hud';

afterEach(() => removeMounted());

const q = (root: HTMLElement, sel: string) => root.querySelector<HTMLElement>(`[data-test="${sel}"]`);
const key = (code: string) => new KeyboardEvent('keydown', { code, bubbles: true, cancelable: true });

describe('the pause menu', () => {
  it('opens the settings in the match, and a key being rebound there never reaches the game', async () => {
    const updates: ArcadeSettings[] = [];
    let resumed = 0;
    const w = await mountComponent(() => import('./GxPause.vue'), {
      round: 4, coop: false, settings: defaultProfile().settings, has3d: true,
      onUpdate: (s: ArcadeSettings) => updates.push(s), onResume: () => resumed++,
    });
    expect(w.root.textContent).toContain('Gravlox arcade · round 4');
    expect(w.root.textContent).toContain('Going back to the launcher keeps this match paused.');
    q(w.root, 'gx-pause-settings')!.click();
    await w.flush();
    expect(q(w.root, 'gx-settings')).not.toBeNull();
    const graphics = [...w.root.querySelectorAll<HTMLElement>('[role="tab"]')].find((b) => b.textContent === 'Graphics')!;
    graphics.click();
    await w.flush();
    expect(w.root.textContent).toContain('The view changes from your next match.');

    // The match's controls listen on the window before the settings do.
    const { ArcadeControls } = await import('../../arcade/play/controls');
    const { keyCapture } = await import('../../arcade/play/screen');
    const actions: string[] = [];
    const controls = new ArcadeControls({ ...DEFAULT_KEYS }, (a) => actions.push(a), { rebinding: () => keyCapture.active });
    controls.attach(document.createElement('div'));
    q(w.root, 'gx-settings-controls')!.click();
    await w.flush();
    q(w.root, 'gx-bind-pause')!.click();
    await w.flush();
    window.dispatchEvent(key('Escape'));
    expect(actions).toEqual([]);
    q(w.root, 'gx-bind-reload')!.click();
    await w.flush();
    window.dispatchEvent(key('KeyE'));
    expect(actions).toEqual([]);
    expect(updates.at(-1)!.keys).toMatchObject({ reload: 'KeyE', interact: 'KeyR' });
    // Capture over, the game hears the keyboard again.
    window.dispatchEvent(key('Escape'));
    expect(actions).toEqual(['pause']);
    controls.detach();

    q(w.root, 'gx-pause-back')!.click();
    await w.flush();
    q(w.root, 'gx-resume')!.click();
    expect(resumed).toBe(1);
  });

  it('in co-op asks whether to leave the match, and the confirmation leaves', async () => {
    let ended = 0;
    const w = await mountComponent(() => import('./GxPause.vue'), {
      round: 2, coop: true, settings: defaultProfile().settings, has3d: false, onEnd: () => ended++,
    });
    expect(w.root.textContent).not.toContain('keeps this match paused');
    expect(q(w.root, 'gx-end')!.textContent).toBe('Leave the match');
    q(w.root, 'gx-end')!.click();
    await w.flush();
    expect(w.root.textContent).toContain('Leave the match? Your team plays on without you, and you get no XP or Bones for it.');
    q(w.root, 'gx-keep-playing')!.click();
    await w.flush();
    expect(ended).toBe(0);
    q(w.root, 'gx-end')!.click();
    await w.flush();
    q(w.root, 'gx-end-confirm')!.click();
    expect(ended).toBe(1);
  });
});

describe('the heads-up display', () => {
  async function hud(extra: Partial<HudSnapshot>, props: Record<string, unknown> = {}) {
    const { buildSnapshot } = await import('../../arcade/play/hud');
    const sim = new ArcadeSim(null, {
      mode: 'classic', seed: 3, players: ['Me', '<b onmouseover=alert(1)>Bo</b>'].map((name) => ({ name, upgrades: {}, items: {}, prestige: 0 })),
    } as never);
    const snap = { ...buildSnapshot(sim, { fps: 58, quality: 'medium', net: { rtt: 42, waiting: true, drift: false }, keyLabel: () => 'Z' }), ...extra };
    return mountComponent(() => import('./GxHud.vue'), { hud: snap, banners: [], toasts: [], readyKey: 'F10 / Enter', showFps: true, ...props });
  }

  it('shows perks in their colours with the empty slots, cards with their stacks, popups and the chain badge', async () => {
    const w = await hud({ perks: ['bulwark'], perkSlots: 4, cards: [{ id: 'crit', count: 2 }, { id: 'vampire', count: 1 }] }, {
      gains: [{ id: 1, amount: 50, until: 1 }, { id: 2, amount: 1250, until: 1 }],
      chain: { label: 'Rampage', count: 7, level: 5, streak: false, until: 1 },
    });
    const perks = q(w.root, 'gx-perks')!;
    expect(perks.querySelector('[data-perk="bulwark"] i')!.className).toContain('fa-shield-heart');
    expect((perks.querySelector('[data-perk="bulwark"]') as HTMLElement).style.color).toBe('rgb(214, 48, 49)');
    expect(perks.querySelectorAll('[data-test="gx-perk-empty"]').length).toBe(3);
    const cards = q(w.root, 'gx-cards')!;
    expect(cards.querySelector('[data-card="crit"]')!.textContent).toBe('2');
    expect(cards.querySelector('[data-card="vampire"] i')!.className).toContain('fa-droplet');
    expect([...w.root.querySelectorAll('[data-test="gx-gain"]')].map((e) => e.textContent)).toEqual(['+50', '+1,250']);
    expect(q(w.root, 'gx-chain')!.textContent).toContain('Rampage');
    expect(q(w.root, 'gx-chain')!.textContent).toContain('7 kills');
  });

  it('lists teammates by name as text, with the waiting line and the round trip beside the frame rate', async () => {
    const w = await hud({});
    const name = q(w.root, 'gx-team-name')!;
    expect(name.textContent).toBe('<b onmouseover=alert(1)>Bo</b>');
    expect(name.children.length).toBe(0);
    expect(q(w.root, 'gx-net')!.textContent).toContain('Waiting for the server...');
    expect(q(w.root, 'gx-fps')!.textContent).toContain('58 fps');
    expect(q(w.root, 'gx-fps')!.textContent).toContain('42 ms');
  });
});
