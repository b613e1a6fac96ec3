// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mountComponent, removeMounted } from '../../test/mount';
import { readEvents, readServers } from './nations';

afterEach(() => {
  vi.useRealTimers();
  removeMounted();
});

describe('the Minecraft data', () => {
  it('reads the five servers, marking idle players and unknown ones as offline', () => {
    const servers = readServers({ servers: { survival: { online: true, players: [{ name: 'Ana', idle: true }, 'Ivo'] }, skyblock: { online: true, players: [] }, creative: { soon: true }, nations: 'junk' } });
    expect(servers.map((s) => [s.name, s.status])).toStrictEqual([
      ['Survival', '2 playing'], ['Skyblock', 'Open'], ['Minigames', 'Restarting or offline'], ['Nations', 'Restarting or offline'], ['Creative', 'Opening soon'],
    ]);
    expect(servers[0]!.players).toStrictEqual([{ name: 'Ana', idle: true }, { name: 'Ivo', idle: false }]);
  });

  it('keeps up to 8 events that have not ended, running ones as "On now"', () => {
    const now = Date.parse('2030-05-03T12:00:00Z');
    const list = Array.from({ length: 10 }, (_, i) => ({ title: `E${i}`, start: new Date(now + (i - 1) * 3_600_000 + 60_000).toISOString() }));
    const events = readEvents({ events: [{ title: 'Over', start: '2030-05-01T10:00:00Z' }, ...list] }, now);
    expect(events).toHaveLength(8);
    expect(events[0]).toStrictEqual({ title: 'E0', when: 'On now' });
  });
});

describe('the MTA page', () => {
  it('reports the start and keeps Join now disabled for 3 s', async () => {
    vi.useFakeTimers();
    const w = await mountComponent(() => import('./GameMtaPage.vue'), {}, { answers: { open_mta: () => null } });
    const button = w.root.querySelector('[data-test="mta-join"]') as HTMLButtonElement;
    button.click();
    await w.flush();
    expect(w.root.querySelector('[data-test="mta-note"]')?.textContent).toBe('MTA:SA is starting. Sign in with your Korvi ID when the server asks.');
    expect(button.disabled).toBe(true);
    await vi.advanceTimersByTimeAsync(3_000);
    await w.flush();
    expect(button.disabled).toBe(false);
    expect(w.ipc.calls.filter((c) => c.cmd === 'open_mta')).toHaveLength(1);
  });
});
