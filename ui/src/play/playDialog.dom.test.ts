// @vitest-environment happy-dom
// The Play dialog in a page: it opens with the app store's Play, shows the run, its advice buttons,
// the tips and the minimise box, and follows the Escape rules.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MockAnswer } from '../bridge/mockIpc';
import { fails } from '../testing';
import { mountComponent, removeMounted } from '../test/mount';

const FOUND = { supported: true, installed: true, exePath: null, protocolRegistered: true };

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-01T12:00:00Z'));
});
let unmount: (() => void) | null = null;
afterEach(() => {
  unmount?.();
  unmount = null;
  vi.useRealTimers();
  removeMounted();
});

async function mountDialog(answers: Record<string, MockAnswer> = {}, prefs: Record<string, unknown> = {}) {
  const w = await mountComponent(() => import('./PlayDialog.vue'), {}, {
    answers: {
      get_prefs: () => ({ language: 'en', region: 'en', ...prefs }),
      fivem_info: () => FOUND,
      connection_check: () => ({ checks: [{ id: 'game_en', outcome: 'ok', ms: 20 }] }),
      mods_ensure: () => ({ mods: [] }),
      launch_game: () => null,
      ...answers,
    },
  });
  unmount = w.unmount;
  await w.store.loadPrefs();
  const q = (test: string) => document.querySelector(`[data-test="${test}"]`) as HTMLElement | null;
  const text = (test: string) => q(test)?.textContent?.replace(/\s+/g, ' ').trim() ?? null;
  const tick = async (ms = 0) => {
    await vi.advanceTimersByTimeAsync(ms);
    await w.flush();
  };
  return { ...w, q, text, tick };
}

describe('the Play dialog', { timeout: 20_000 }, () => {
  it('opens with Play for "bs" as the English server and walks to the hand-over', async () => {
    const w = await mountDialog();
    w.store.play('bs');
    await w.tick();
    expect(w.text('play-title')).toBe('Getting you into KorviRP');
    expect(w.text('play-sub')).toBe('KorviRP, in English');
    expect(w.q('play-step-start')?.dataset.state).toBe('run');
    expect(w.text('play-step-fivem')).toContain('FiveM found, done');
    expect(w.text('play-tips')).toContain('New here?');
    w.store.gameRunning = true;
    await w.tick();
    expect(w.text('play-step-join')).toContain('Over to FiveM');
    expect(w.text('play-stepno')).toBe('Step 6 of 6');
    expect(w.text('play-close')).toBe('Close');
    await w.tick(8_000);
    expect(w.q('play-dialog')).toBeNull();
  });

  it('explains a missing FiveM with its buttons, and Escape closes a failed run', async () => {
    const w = await mountDialog({ fivem_info: () => ({ ...FOUND, installed: false, protocolRegistered: false }) });
    w.store.play('vc');
    await w.tick();
    expect(w.text('play-title')).toBe('Launch stopped');
    expect(w.text('play-sub')).toBe('KorviRP Vardel Voice, in English with voice chat');
    expect(w.text('play-advice')).toContain('Install FiveM from https://fivem.net and start it once');
    expect(w.text('play-action-fivem')).toBe('Get FiveM');
    expect(w.text('play-step-fivem')).toContain('stopped here');
    expect(w.text('play-tips')).toContain('Voice chat');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await w.tick();
    expect(w.q('play-dialog')).toBeNull();
  });

  it('disables the update button while the game runs and keeps Escape from closing a start', async () => {
    const w = await mountDialog({ launch_game: () => new Promise(() => {}) });
    w.store.update = { current: '0.21.2', phase: 'ready', latest: '0.22.0', mandatory: true, lastCheckMs: 0, nextCheckMs: 0, waitingForGame: false };
    w.store.gameRunning = true;
    w.store.play('en');
    await w.tick();
    const update = w.q('play-action-update') as HTMLButtonElement;
    expect(update.textContent?.trim()).toBe('Close FiveM to update');
    expect(update.disabled).toBe(true);
    w.store.update = null;
    w.store.gameRunning = false;
    const { useLaunchStore } = await import('../stores/launch');
    useLaunchStore(w.pinia).restart();
    await w.tick();
    expect(useLaunchStore(w.pinia).phase).toBe('starting');
    expect((w.q('play-close') as HTMLButtonElement).disabled).toBe(true);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await w.tick();
    expect(w.q('play-dialog')).not.toBeNull();
  });

  it('labels the minimise box by the tray setting and saves it', async () => {
    const saved: unknown[] = [];
    const w = await mountDialog({ set_prefs: (a) => (saved.push(a.prefs), a.prefs), launch_game: fails('local', 'x') }, { closeToTray: false });
    w.store.play('en');
    await w.tick();
    const box = w.q('play-minimise') as HTMLInputElement;
    expect(box.parentElement?.textContent?.trim()).toBe('Minimise the launcher while I play');
    expect(box.disabled).toBe(false);
    box.checked = false;
    box.dispatchEvent(new Event('change'));
    await w.tick();
    expect(saved).toMatchObject([{ minimiseOnPlay: false }]);
  });
});
