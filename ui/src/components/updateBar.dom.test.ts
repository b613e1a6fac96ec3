// @vitest-environment happy-dom
// The update bar in a page: its texts, the countdown that installs a ready update, what holds the
// countdown back, and the notes of a required update opening by themselves.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpdateState } from '../bridge';
import type { MockAnswer } from '../bridge/mockIpc';
import { mountComponent, removeMounted } from '../test/mount';

const ready: UpdateState = {
  current: '0.21.2', phase: 'ready', latest: '0.22.0', notes: '## Fixed\n- Play', pubDate: null, mandatory: true,
  progress: 100, error: null, lastCheckMs: 1, nextCheckMs: 2, waitingForGame: false,
};

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  removeMounted();
});

async function mountBar(update: UpdateState | null, answers: Record<string, MockAnswer> = {}) {
  const w = await mountComponent(() => import('./UpdateBar.vue'), {}, {
    answers: { apply_update: () => new Promise(() => {}), ...answers },
    before: async (pinia) => {
      const { useAppStore } = await import('../stores/app');
      useAppStore(pinia).update = update;
    },
  });
  const text = () => w.root.querySelector('[data-test="update-bar-text"]')?.textContent?.trim() ?? null;
  const button = () => w.root.querySelector('[data-test="update-bar-install"]') as HTMLButtonElement | null;
  const applied = () => w.ipc.calls.filter((c) => c.cmd === 'apply_update').length;
  const tick = async (ms: number) => {
    await vi.advanceTimersByTimeAsync(ms);
    await w.flush();
  };
  return { ...w, text, button, applied, tick };
}

describe('the update bar', { timeout: 20_000 }, () => {
  it('counts a ready update down from 60 and installs it at 0; Restart now installs at once', async () => {
    const w = await mountBar(ready);
    const bar = w.root.querySelector('[data-test="update-bar"]')!;
    expect(bar.classList.contains('ubar')).toBe(true);
    expect(bar.classList.contains('must')).toBe(true);
    expect(bar.getAttribute('role')).toBe('status');
    expect(bar.querySelectorAll('[class*="fa-"]').length).toBe(1);
    expect(bar.querySelectorAll('.fa-shield-halved').length).toBe(1);
    expect(w.text()).toBe('Update 0.22.0 is ready. The launcher restarts to install it in 60 s.');
    await w.tick(59_000);
    expect(w.text()).toBe('Update 0.22.0 is ready. The launcher restarts to install it in 1 s.');
    expect(w.applied()).toBe(0);
    await w.tick(1_000);
    expect(w.applied()).toBe(1);
    expect(w.text()).toBe('Installing the update. The launcher will restart.');
    await w.tick(120_000);
    expect(w.applied()).toBe(1);
    w.unmount();

    const early = await mountBar(ready);
    expect(early.button()!.textContent!.trim()).toBe('Restart now');
    early.button()!.click();
    await early.flush();
    expect(early.applied()).toBe(1);
    expect(early.button()!.disabled).toBe(true);
    early.unmount();
  });

  it('waits for the game, a call or the player\'s own stage, then gives the full minute', async () => {
    const { ref } = await import('vue');
    const busy = ref({ inCall: false, liveRoom: null as unknown, liveRole: null as string | null });
    const w = await mountBar(ready);
    const { setCallLiveSource } = await import('../stores/callLive');
    setCallLiveSource(() => busy.value);

    w.store.gameRunning = true;
    await w.tick(0);
    expect(w.text()).toBe('Update 0.22.0 is ready and must be installed before you play. It installs as soon as FiveM has closed.');
    expect(w.button()!.textContent!.trim()).toBe('Close FiveM to update');
    expect(w.button()!.disabled).toBe(true);
    expect(w.button()!.title).toBe('Close FiveM first. The update installs once the game has closed.');
    await w.tick(90_000);
    expect(w.applied()).toBe(0);

    const cases: Array<[string, { inCall: boolean; liveRoom: unknown; liveRole: string | null }, string | null]> = [
      ['in a call', { inCall: true, liveRoom: null, liveRole: null }, 'you leave the call'],
      ['hosting a stage', { inCall: false, liveRoom: { id: 1 }, liveRole: 'host' }, 'your stream or Stage ends'],
      ['watching a stream', { inCall: false, liveRoom: { id: 1 }, liveRole: 'viewer' }, null],
    ];
    w.store.gameRunning = false;
    for (const [name, state, what] of cases) {
      busy.value = state;
      await w.tick(30_000);
      if (what) {
        expect(w.text(), name).toContain(`It installs as soon as ${what}.`);
      } else {
        expect(w.text(), name).toBe('Update 0.22.0 is ready. The launcher restarts to install it in 30 s.');
      }
    }
    // Leaving the stage restarts the countdown at 60 seconds.
    busy.value = { inCall: false, liveRoom: { id: 1 }, liveRole: 'host' };
    await w.tick(5_000);
    busy.value = { inCall: false, liveRoom: null, liveRole: null };
    await w.tick(0);
    expect(w.text()).toBe('Update 0.22.0 is ready. The launcher restarts to install it in 60 s.');
    expect(w.applied()).toBe(0);
    setCallLiveSource(null);
    w.unmount();
  });

  it('shows a failed install as a toast and counts down again from 60', async () => {
    const w = await mountBar(ready, {
      apply_update: () => {
        throw { kind: 'server', message: 'The installer could not be started' };
      },
    });
    w.button()!.click();
    await w.flush();
    expect(w.store.toast).toStrictEqual({ kind: 'bad', text: 'The installer could not be started' });
    expect(w.text()).toBe('Update 0.22.0 is ready. The launcher restarts to install it in 60 s.');
    await w.tick(60_000);
    expect(w.applied()).toBe(2);
    w.store.hideToast();
    w.unmount();
  });

  it('shows a download with its progress, and nothing without a release', async () => {
    const w = await mountBar({ ...ready, phase: 'downloading', progress: null, mandatory: true });
    expect(w.text()).toBe('Downloading version 0.22.0 in the background: 0%');
    // One icon, the cloud, and no shield beside it.
    expect([...w.root.querySelectorAll('[data-test="update-bar"] [class*="fa-"]')].map((e) => e.className.replace(/\bicon\b/, '').trim()))
      .toStrictEqual(['fa-solid fa-cloud-arrow-down']);
    expect(w.button()).toBeNull();
    w.store.update = { ...ready, phase: 'downloading', progress: 42 };
    await w.flush();
    expect(w.text()).toBe('Downloading version 0.22.0 in the background: 42%');
    w.store.update = { ...ready, phase: 'up_to_date', latest: null, mandatory: false };
    await w.flush();
    expect(w.root.querySelector('[data-test="update-bar"]')).toBeNull();
    w.unmount();
  });

  it('opens a required update\'s notes by itself once per version, never while the game runs', async () => {
    const w = await mountBar(null);
    w.store.gameRunning = true;
    w.store.update = ready;
    await w.flush();
    expect(w.store.whatsNew).toBeNull();
    w.store.gameRunning = false;
    await w.flush();
    expect(w.store.whatsNew).toStrictEqual({ version: '0.22.0', notes: '## Fixed\n- Play', pending: true });
    w.store.whatsNew = null;
    w.store.gameRunning = true;
    await w.flush();
    w.store.gameRunning = false;
    await w.flush();
    expect(w.store.whatsNew).toBeNull();
    w.store.update = { ...ready, latest: '0.22.1', notes: null };
    await w.flush();
    expect(w.store.whatsNew).toStrictEqual({ version: '0.22.1', notes: '', pending: true });
    w.unmount();
  });
});
