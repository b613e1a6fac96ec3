// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mountComponent, removeMounted } from '../../test/mount';

let unmount: (() => void) | null = null;
afterEach(() => {
  unmount?.();
  unmount = null;
  vi.useRealTimers();
  removeMounted();
});

const FEEDS: Record<string, unknown> = {
  blog: { posts: [{ slug: 'spring', title: 'Spring update', published_at: '2030-04-20T10:00:00Z', excerpt: '<b>Boats</b> arrive', cover_image: 'https://evil.example/x.png' }] },
  news: { news: [{ id: 1, title: 'Server move', created_at: '2030-04-21T10:00:00Z', content: 'We move on Sunday.' }, 'junk'] },
  events: { events: [{ slug: 'race', title: 'Street race', startsAt: '2030-05-03T18:00:00Z', endsAt: null }] },
};

describe('the home page', () => {
  it('shows the signed-out cards, the merged news without foreign covers, and advances the showcase every 16 s', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2030-05-01T12:00:00Z'));
    const w = await mountComponent(() => import('./HomePage.vue'), {}, {
      answers: {
        public_feed: (a) => FEEDS[a.feed as string] ?? null,
        server_status_all: () => ({ en: { online: true, players: 40, maxPlayers: 64, queue: 0 }, vc: { online: false, players: 0, maxPlayers: 64, queue: 0 } }),
      },
    });
    unmount = w.unmount;
    await vi.advanceTimersByTimeAsync(0);
    await w.flush();
    const kinds = [...w.root.querySelectorAll('[data-test="jump-card"]')].map((c) => c.getAttribute('data-kind'));
    expect(kinds).toStrictEqual(['server', 'gravlox', 'signin']);
    const news = [...w.root.querySelectorAll('[data-test="home-news"] strong')].map((e) => e.textContent);
    expect(news).toStrictEqual(['Server move', 'Spring update']);
    expect(w.root.innerHTML).not.toContain('evil.example');
    expect(w.root.querySelector('[data-test="overall"]')?.textContent).toBe('KorviRP Vardel Voice is offline. Everything else is running.');
    expect(w.root.querySelector('[data-test="next-event"] strong')?.textContent).toBe('Street race');
    const selected = () => w.root.querySelector('[role="tab"][aria-selected="true"]')?.getAttribute('data-test');
    expect(selected()).toBe('showcase-rp');
    await vi.advanceTimersByTimeAsync(16_000);
    await w.flush();
    expect(selected()).toBe('showcase-mc');
    w.root.querySelector('[data-test="home-showcase"]')!.dispatchEvent(new Event('pointerenter'));
    await vi.advanceTimersByTimeAsync(32_000);
    await w.flush();
    expect(selected()).toBe('showcase-mc');
  });

  it('names friends in the city and fills "Your Korvi" from plugged-in stores, and follows their changes', async () => {
    vi.useFakeTimers();
    const now = Date.parse('2030-05-01T12:00:00Z');
    vi.setSystemTime(new Date(now));
    let fake: { all: Array<Record<string, unknown>>; r: Record<string, { at: number }>; onlineCount: number; unreadTotal: number; pending: unknown[] } | null = null;
    const w = await mountComponent(() => import('./HomePage.vue'), {}, {
      answers: { public_feed: () => null, server_status_all: () => null },
      before: async () => {
        const { reactive } = await import('vue');
        const { plugFriends, plugPoints } = await import('../../stores/accountSources');
        fake = reactive({
          all: [{ key: 'en:1', id: 1, region: 'en', username: '<b>Ana</b>', presence: 'playing', hidden: false, lastSeen: null, character: null, unread: 0, lastMessageAt: null }],
          r: { en: { at: now - 5000 } }, onlineCount: 1, unreadTotal: 0, pending: [{}],
        });
        plugFriends(() => fake as never);
        plugPoints(() => ({ balance: 0 }));
      },
    });
    unmount = w.unmount;
    await vi.advanceTimersByTimeAsync(800);
    await w.flush();
    const line = () => w.root.querySelector('[data-test="friends-in-city"]')?.textContent ?? null;
    expect(line()).toBe('<b>Ana</b> is in the city');
    expect(w.root.querySelector('[data-test="friends-in-city"] b')).toBeNull();
    const labels = () => [...w.root.querySelectorAll('[data-test="your-korvi"] li')].map((li) => [...li.children].map((c) => c.textContent?.trim()).join(' '));
    expect(labels()).toStrictEqual(['Friends online 1', 'Friend requests 1']);
    fake!.all[0]!.presence = 'online';
    fake!.onlineCount = 0;
    await w.flush();
    expect(line()).toBeNull();
    expect(labels()).toStrictEqual(['Friend requests 1']);
  });

  it('leaves out "Your Korvi" and the friends line while no store is plugged in', async () => {
    const w = await mountComponent(() => import('./HomePage.vue'), {}, { answers: { public_feed: () => null, server_status_all: () => null } });
    unmount = w.unmount;
    await w.flush();
    expect(w.root.querySelector('[data-test="your-korvi"]')).toBeNull();
    expect(w.root.querySelector('[data-test="friends-in-city"]')).toBeNull();
  });

  it('shows the signed-in player\'s answer to the next event from the upcoming list', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2030-05-01T12:00:00Z'));
    const w = await mountComponent(() => import('./HomePage.vue'), {}, {
      answers: {
        public_feed: (a) => FEEDS[a.feed as string] ?? null,
        server_status_all: () => null,
        api_request: (a) => (a.path === '/api/events' ? { events: [{ slug: 'race', my_rsvp: 'going' }, { slug: 'other', my_rsvp: 'declined' }] } : { characters: [] }),
      },
      before: async (pinia) => {
        const { useSessionStore } = await import('../../stores/session');
        useSessionStore(pinia).s.en.signedIn = true;
      },
    });
    unmount = w.unmount;
    await w.flush();
    expect(w.root.querySelector('[data-test="next-event"]')?.textContent).toContain('You are going');
    expect(w.root.querySelector('[data-test="remind"]')).toBeNull();
  });
});
