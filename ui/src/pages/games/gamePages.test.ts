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

describe('the roleplay server page', () => {
  it('measures the ping once per 10 minutes, explains a failed switch and disables both Play buttons while starting', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const check = { checks: [{ id: 'game_en', outcome: 'ok', ms: 42 }] };
    const w = await mountComponent(() => import('./GameKorviRPPage.vue'), {}, {
      answers: {
        connection_check: () => check,
        focus_game: () => false,
        fivem_info: () => ({ supported: true, installed: true, protocolRegistered: true }),
        api_request: (a) => (a.path === '/api/characters' ? { characters: [{ id: 3, first_name: 'Ana', last_name: 'K', playtime_minutes: 90 }] } : { characters: [] }),
      },
      before: async (pinia) => {
        const { useSessionStore } = await import('../../stores/session');
        useSessionStore(pinia).s.en.signedIn = true;
      },
    });
    await w.flush();
    expect(w.root.querySelector('[data-test="rp-ping"]')?.textContent).toBe('42 ms from you');
    const { measurePing } = await import('./ping');
    await measurePing();
    expect(w.ipc.calls.filter((c) => c.cmd === 'connection_check')).toHaveLength(1);
    await measurePing(false, Date.now() + 600_000);
    expect(w.ipc.calls.filter((c) => c.cmd === 'connection_check')).toHaveLength(2);
    expect(w.root.querySelector('[data-test="rp-characters"]')?.textContent).toContain('Ana K');
    w.store.gameRunning = true;
    (w.root.querySelector('[data-test="rp-menu"]') as HTMLButtonElement).click();
    await w.flush();
    (w.root.querySelector('[data-test="rp-switch"]') as HTMLButtonElement).click();
    await w.flush();
    expect(w.root.textContent).toContain('Could not bring FiveM to the front. Click it on the taskbar.');
    w.store.launching = 'en';
    await w.flush();
    const play = w.root.querySelector('[data-test="rp-play"]') as HTMLButtonElement;
    const fresh = w.root.querySelector('[data-test="rp-new-character"]') as HTMLButtonElement;
    expect([play.disabled, play.textContent?.trim(), fresh.disabled]).toStrictEqual([true, 'Starting FiveM', true]);
    expect(w.ipc.calls.some((c) => c.cmd === 'launch_game')).toBe(false);
  });

  it('shows the standing from the account tier of the standing answer', async () => {
    const standing = {
      account: { tier: { key: 'silver', label: 'Silver' }, xp: 1500, progressPercent: 40, next: { label: 'Gold', min: 3000 } },
      characterCount: 2, playTimeMinutes: 1500,
      ladder: [{ key: 'silver', label: 'Silver', min: 1000, perks: ['Second slot', 'Plate', 'Title', 'Fourth'] }],
      boosts: [{ label: 'Winter weekend', multiplier: 2, endsAt: '2999-01-01T00:00:00Z' }],
    };
    const w = await mountComponent(() => import('./GameKorviRPPage.vue'), {}, {
      answers: {
        fivem_info: () => ({ supported: true, installed: true, protocolRegistered: true }),
        api_request: (a) => (a.path === '/api/game/standing' ? standing : { characters: [] }),
      },
      before: async (pinia) => {
        const { useSessionStore } = await import('../../stores/session');
        useSessionStore(pinia).s.en.signedIn = true;
      },
    });
    await w.flush();
    const section = w.root.querySelector('[data-test="rp-standing"]');
    const shown = (e: Element) => (e.tagName === 'UL' ? [...e.children].map((li) => li.textContent).join('|') : e.textContent?.replace(/\s+/g, ' ').trim());
    expect([...(section?.children ?? [])].map(shown)).toStrictEqual([
      'Your standing', 'Silver, 1500 XP', '40% to the next tier', 'Second slot|Plate|Title', 'Winter weekend',
    ]);
  });
});

describe('the roleplay server readers', () => {
  it.each([
    ['winter, GMT', '2030-01-15T21:30:00Z', '2030-01-16T00:00:00Z'],
    ['summer, BST', '2030-07-15T21:30:00Z', '2030-07-15T23:00:00Z'],
    ['just after a BST midnight', '2030-07-15T23:00:30Z', '2030-07-16T23:00:00Z'],
    ['the night the clocks go back', '2030-10-26T22:00:00Z', '2030-10-26T23:00:00Z'],
    ['the day the clocks go forward', '2030-03-31T10:00:00Z', '2030-03-31T23:00:00Z'],
  ])('next UK midnight, %s', async (_n, now, next) => {
    const { nextUkMidnight } = await import('./korvirp');
    expect(new Date(nextUkMidnight(Date.parse(now))).toISOString()).toBe(new Date(next).toISOString());
  });

  it('reads tasks, skipping what is malformed', async () => {
    const { readTasks } = await import('./korvirp');
    expect(readTasks({ tasks: [{ title: 'Fish', progress: 7, goal: 5 }, { title: 'Drive', progress: 1, goal: 3 }, { goal: 2 }] }))
      .toStrictEqual([{ title: 'Fish', progress: 5, goal: 5, done: true }, { title: 'Drive', progress: 1, goal: 3, done: false }]);
  });
});

describe('the Minecraft page', () => {
  it('polls the servers every 15 s and the events every 120 s, and not while hidden', async () => {
    vi.useFakeTimers();
    const w = await mountComponent(() => import('./GameNationsPage.vue'), {}, { answers: { public_feed: () => ({}) } });
    const count = (feed: string) => w.ipc.calls.filter((c) => c.cmd === 'public_feed' && c.args.feed === feed).length;
    await w.flush();
    expect([count('minecraft_online'), count('minecraft_events')]).toStrictEqual([1, 1]);
    await vi.advanceTimersByTimeAsync(120_000);
    expect([count('minecraft_online'), count('minecraft_events')]).toStrictEqual([9, 2]);
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    await vi.advanceTimersByTimeAsync(120_000);
    expect([count('minecraft_online'), count('minecraft_events')]).toStrictEqual([9, 2]);
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
    w.unmount();
  });
});

describe('the arcade game page figures', () => {
  it('a fresh profile is a Recruit four levels from Survivor; the top rank has no next', async () => {
    const { nextRankText, rankIndex } = await import('./gravlox');
    expect(rankIndex(1)).toBe(0);
    expect(nextRankText(1)).toEqual({ text: '{n} levels to {rank}', params: { n: 4, rank: 'Survivor' } });
    expect(nextRankText(4)).toEqual({ text: '1 level to {rank}', params: { rank: 'Survivor' } });
    expect(nextRankText(500)).toEqual({ text: 'Top rank', params: {} });
    expect(rankIndex(500)).toBe(17);
  });

  it.each([[59 * 60, '{n} min', 59], [61 * 60, '{n} h', 1], [0, '{n} min', 0], [7300, '{n} h', 2]])('%d s played shows as %s with %d', async (s, text, n) => {
    const { playedText } = await import('./gravlox');
    expect(playedText(s)).toEqual({ text, params: { n } });
  });
});
