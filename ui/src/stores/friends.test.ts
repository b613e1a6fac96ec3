// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { nextTick } from 'vue';
import { freshApp } from '../testing';
import type { MockAnswer } from '../bridge/mockIpc';

const T0 = Date.parse('2026-05-01T12:00:00Z');
const MIN = 60_000;

const sessions = (regions: string[]): MockAnswer => () =>
  ['en', 'bs', 'vc'].map((region) => ({ region, signedIn: regions.includes(region), username: 'ana', issuedAtMs: 1 }));

type Api = (args: { region: string; method: string; path: string; query: unknown; body: unknown }) => unknown;

async function setup(api: Api, signed = ['en', 'vc']) {
  const ipc = await freshApp({ session_info: sessions(signed), api_request: (a) => api(a as never) });
  const mod = await import('./friends');
  let now = T0;
  mod.setFriendsClock(() => now);
  const { useSessionStore } = await import('./session');
  const session = useSessionStore();
  await session.load();
  const { useAppStore } = await import('./app');
  const friends = mod.useFriendsStore();
  const requests = () => ipc.calls.filter((c) => c.cmd === 'api_request').map((c) => `${c.args.region} ${c.args.method} ${c.args.path}`);
  return { ipc, mod, friends, session, app: useAppStore(), requests, setNow: (ms: number) => { now = ms; } };
}

const flush = async () => {
  for (let i = 0; i < 6; i++) await new Promise((r) => setTimeout(r, 0));
};

describe('presence and order of friends', () => {
  afterEach(async () => (await import('./friends')).setFriendsClock(null));

  it('follows the game, then freshness, then the conversation status', async () => {
    const { mod } = await setup(() => null);
    const seen = (ago: number) => T0 - ago;
    const cases: Array<[string, Record<string, unknown>, boolean, Record<string, unknown> | null, string, boolean]> = [
      ['playing even when invisible', { in_game: '1', is_online: false }, true, { user_status: 'invisible' }, 'playing', true],
      ['fresh and online', { is_online: true, last_seen: seen(40 * MIN) }, true, null, 'online', false],
      ['fresh but not online, seen lately', { is_online: false, last_seen: seen(4 * MIN) }, true, null, 'away', false],
      ['stale, active 4 minutes ago', { is_online: false, last_seen: seen(4 * MIN) }, false, null, 'online', false],
      ['stale, active 20 minutes ago', { is_online: true, last_seen: seen(20 * MIN) }, false, null, 'away', false],
      ['stale, active 40 minutes ago', { last_seen: seen(40 * MIN) }, false, null, 'offline', false],
      ['never seen', {}, false, null, 'offline', false],
      ['invisible while online', { is_online: true }, true, { user_status: 'invisible' }, 'offline', true],
      ['do not disturb', { is_online: true }, true, { user_status: 'dnd' }, 'busy', false],
      ['away status', { is_online: true }, true, { user_status: 'away' }, 'away', false],
      ['dnd leaves away alone', { last_seen: seen(20 * MIN) }, false, { user_status: 'dnd' }, 'away', false],
    ];
    for (const [name, friend, fresh, conv, presence, hidden] of cases) {
      expect(mod.presenceOf(friend, fresh, conv, T0), name).toStrictEqual({ presence, hidden });
    }
  });

  it('sorts by presence, offline ones newest first with hidden last, then by name', async () => {
    const { mod } = await setup(() => null);
    const f = (username: string, presence: string, lastSeen: number | null = null, hidden = false) =>
      ({ key: username, id: 1, region: 'en', username, presence, hidden, lastSeen, character: null, unread: 0, lastMessageAt: null }) as never;
    const sorted = [
      f('zed', 'offline', 5), f('Hid', 'offline', 99, true), f('amy', 'offline', 9), f('bo', 'away'), f('Cy', 'online'),
      f('al', 'online'), f('p', 'playing'), f('b', 'busy'), f('never', 'offline'),
    ].sort(mod.compareFriends).map((x: { username: string }) => x.username);
    expect(sorted).toStrictEqual(['p', 'al', 'Cy', 'b', 'bo', 'amy', 'zed', 'Hid', 'never']);
  });

  it('words each presence', async () => {
    const { mod } = await setup(() => null);
    const f = (presence: string, extra: Record<string, unknown> = {}) =>
      ({ key: 'k', id: 1, region: 'en', username: 'u', presence, hidden: false, lastSeen: null, character: null, unread: 0, lastMessageAt: null, ...extra }) as never;
    expect(mod.presenceText(f('playing', { character: 'Mara Vos' }), T0)).toBe('As Mara Vos');
    expect(mod.presenceText(f('playing'), T0)).toBe('In the city');
    expect(mod.presenceText(f('online'), T0)).toBe('Active now');
    expect(mod.presenceText(f('busy'), T0)).toBe('Do not disturb');
    expect(mod.presenceText(f('away', { lastSeen: T0 - 2 * MIN }), T0)).toBe('Away');
    expect(mod.presenceText(f('away', { lastSeen: T0 - 20 * MIN }), T0)).toBe('Away, active 20 min ago');
    expect(mod.presenceText(f('offline', { lastSeen: T0 - 40 * MIN }), T0)).toBe('Last active 40 min ago');
    expect(mod.presenceText(f('offline', { lastSeen: T0 - 40 * MIN, hidden: true }), T0)).toBe('Offline');
    expect(mod.presenceText(f('offline'), T0)).toBe('Not seen yet');
  });
});

describe('the friends store', () => {
  afterEach(async () => (await import('./friends')).setFriendsClock(null));

  const portal: Api = ({ region, path }) => {
    if (path === '/api/friends') {
      return {
        friends: [
          { id: 2, username: 'bea', is_online: true, character: `  ${'Ž'.repeat(70)}  `, in_game: true },
          { id: 3, username: 'cal', is_online: true, last_seen: new Date(T0 - 3 * MIN).toISOString() },
          { id: 'x', username: 'no id' },
          ...(region === 'vc' ? [{ id: 4, username: 'dee', is_online: true }] : []),
        ],
      };
    }
    if (path === '/api/friends/pending') return { pending: [{ id: 9, username: 'req' }] };
    if (path === '/api/messages') return { conversations: [{ other_player_id: 3, unread_count: 2, user_status: 'dnd', last_message_at: T0 }] };
    if (path === '/api/friends/outgoing') return { outgoing: [{ id: 11 }] };
    if (path === '/api/friends/blocked') return { blocked: 'not a list' };
    if (path === '/api/friends/code') return { code: 'ABCD' };
    return null;
  };

  it('loads each signed-in server, joins a second load and shows friends with their conversations', async () => {
    const { friends, requests, mod } = await setup(portal);
    await Promise.all([friends.loadRegion('en'), friends.loadRegion('en'), friends.loadRegion('vc')]);
    expect(requests().filter((r) => r === 'en GET /api/friends')).toHaveLength(1);
    expect(requests()).not.toContain('en GET /api/friends/outgoing');
    expect(friends.all.map((f) => f.key)).toStrictEqual(['en:2', 'vc:2', 'vc:4', 'en:3', 'vc:3']);
    const cal = friends.find('en:3')!;
    expect(cal).toMatchObject({ presence: 'busy', unread: 2, lastMessageAt: T0 });
    expect(Array.from(friends.find('en:2')!.character!)).toHaveLength(mod.CHARACTER_MAX);
    expect(friends.unreadTotal).toBe(4);
    expect(friends.pending).toStrictEqual([{ id: 9, username: 'req', region: 'en' }, { id: 9, username: 'req', region: 'vc' }]);
    expect(friends.playingOn('vc').map((f) => f.key)).toStrictEqual(['vc:2']);
  });

  it('shows the cached list as stale, keeps it on failure and empties a signed-out server without asking', async () => {
    let down = false;
    const { friends, requests, session, app } = await setup((a) => {
      if (down) throw { kind: 'offline', message: 'No connection' };
      return portal(a);
    });
    const { cacheSet } = await import('./cache');
    cacheSet('vc.user.friends', { friends: [{ id: 5, username: 'old' }] }, T0 - 10 * MIN);
    down = true;
    await friends.loadRegion('vc');
    expect(friends.r.vc).toMatchObject({ state: 'error', stale: true, error: 'No connection' });
    expect(friends.all.map((f) => f.username)).toStrictEqual(['old']);
    expect(app.online).toBe(false);
    down = false;
    await friends.loadRegion('vc');
    expect(friends.r.vc).toMatchObject({ state: 'ok', stale: false, error: '' });
    friends.attach();
    await flush();
    const before = requests().length;
    session.s.vc.signedIn = false;
    await nextTick();
    expect(friends.r.vc.friends).toStrictEqual([]);
    expect(friends.all.some((f) => f.region === 'vc')).toBe(false);
    await flush();
    expect(requests().slice(before)).toStrictEqual([]);
    friends.detach();
  });

  it('clears a server whose session expired', async () => {
    let expired = false;
    const { friends } = await setup((a) => {
      if (expired) throw { kind: 'session_expired', message: 'Signed out' };
      return portal(a);
    });
    await friends.loadRegion('en');
    expired = true;
    await friends.loadRegion('en');
    expect(friends.r.en).toMatchObject({ state: 'idle', friends: [], at: 0, stale: false });
  });

  it('with a page attached loads the code and the extra lists, refreshes on its timer and on focus only after 15 s', async () => {
    const { friends, requests, setNow } = await setup(portal, ['en']);
    const { vi } = await import('vitest');
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      friends.attach(true);
      await flush();
      expect(requests()).toEqual(expect.arrayContaining(['en GET /api/friends/code', 'en GET /api/friends/outgoing']));
      expect(friends.r.en).toMatchObject({ code: 'ABCD', codeState: 'ok', outgoing: [{ id: 11 }], blocked: [], extras: true });
      const count = () => requests().filter((r) => r === 'en GET /api/friends').length;
      const afterAttach = count();
      setNow(T0 + 10_000);
      window.dispatchEvent(new Event('focus'));
      await flush();
      expect(count()).toBe(afterAttach);
      setNow(T0 + 16_000);
      window.dispatchEvent(new Event('focus'));
      await flush();
      expect(count()).toBe(afterAttach + 1);
      setNow(T0 + 80_000);
      vi.advanceTimersByTime(60_000);
      await flush();
      expect(count()).toBe(afterAttach + 2);
      expect(friends.now).toBe(T0 + 80_000);
      friends.detach(true);
      vi.advanceTimersByTime(120_000);
      await flush();
      expect(count()).toBe(afterAttach + 2);
    } finally {
      vi.useRealTimers();
    }
  });

  it('reloads a server on a friend notification while attached', async () => {
    const { friends, requests, ipc } = await setup(portal, ['vc']);
    friends.attach();
    await flush();
    const count = () => requests().filter((r) => r === 'vc GET /api/friends').length;
    const before = count();
    ipc.emit('notify:event', { id: 'n1', region: 'vc', kind: 'ucp_friend', source: 'ucp', from: 'bea', ref: null, preview: null, at: 1 });
    ipc.emit('notify:event', { id: 'n2', region: 'en', kind: 'ucp_friend' });
    ipc.emit('notify:event', { id: 'n3', region: 'vc', kind: 'ucp_dm' });
    await flush();
    expect(count()).toBe(before + 1);
    expect(requests().some((r) => r.startsWith('en '))).toBe(false);
    friends.detach();
  });

  it('runs the friend actions with their answers and notices', async () => {
    let codeGone = false;
    let accepted = false;
    const { friends, ipc, app } = await setup((a) => {
      if (a.path === '/api/friends/accept/9') accepted = true;
      if (a.path === '/api/friends/pending' && accepted) return { pending: [] };
      if (a.path === '/api/friends/add-by-code') {
        if (codeGone) throw { kind: 'not_found', message: 'Not found' };
        return { message: 'Request ACCEPTED', username: 'bea' };
      }
      if (a.path === '/api/friends/add') return { message: 'Request sent', username: 7 };
      if (a.path === '/api/friends/search') return { players: Array.from({ length: 15 }, (_, i) => ({ id: i })) };
      if (a.path === '/api/friends/block/2') throw { kind: 'forbidden', message: 'Not allowed' };
      if (a.path === '/api/friends/code/regenerate') return { code: 'NEW1' };
      return portal(a);
    });
    await friends.loadRegion('en');
    const sent = () => ipc.calls.filter((c) => c.cmd === 'api_request').at(-1)!.args;

    expect(await friends.search('en', '  a ')).toStrictEqual([]);
    expect(ipc.calls.some((c) => c.args.path === '/api/friends/search')).toBe(false);
    expect(await friends.search('en', 'ab'.repeat(30))).toHaveLength(10);
    expect(ipc.calls.find((c) => c.args.path === '/api/friends/search')!.args.query).toStrictEqual({ q: 'ab'.repeat(20) });

    expect(await friends.addByCode('en', `  ${'K'.repeat(25)} `)).toStrictEqual({ accepted: true, username: 'bea' });
    expect(ipc.calls.find((c) => c.args.path === '/api/friends/add-by-code')!.args.body).toStrictEqual({ code: 'K'.repeat(20) });
    expect(await friends.add('en', 7)).toStrictEqual({ accepted: false, username: null });

    codeGone = true;
    friends.r.en.codeState = 'unavailable';
    expect(await friends.addByCode('en', 'ZZ')).toBeNull();
    expect(app.toast?.text).toBe('Friend codes are not on KorviRP yet. Add them by username instead.');
    friends.r.en.codeState = 'ok';
    await friends.addByCode('en', 'ZZ');
    expect(app.toast?.text).toBe('Not found');

    expect(await friends.act('en', 'block', 2)).toBe(false);
    expect(app.toast?.text).toBe('Not allowed');
    expect(friends.r.en.friends.some((f) => f.id === 2)).toBe(true);
    expect(await friends.act('en', 'accept', 9)).toBe(true);
    expect(friends.r.en.pending).toStrictEqual([]);
    expect(await friends.remove('en', 3)).toBe(true);
    expect(ipc.calls.some((c) => c.args.method === 'DELETE' && c.args.path === '/api/friends/remove/3')).toBe(true);
    expect(await friends.regenerateCode('en')).toBe(true);
    expect(sent().path).toBe('/api/friends/code/regenerate');
    expect(friends.r.en.code).toBe('NEW1');

    friends.noteMessage('en', 42, 'new', 'hi', T0);
    expect(friends.r.en.convs[0]).toMatchObject({ other_player_id: 42, last_message: 'hi' });
    const counted = () => ipc.calls.filter((c) => c.args.path === '/api/messages/unread-count').map((c) => c.args.region);
    friends.markRead('vc', 3);
    friends.markRead('en', 3);
    await flush();
    expect(friends.r.en.convs.find((c) => c.other_player_id === 3)!.unread_count).toBe(0);
    expect(counted()).toStrictEqual(['en']);
  });

  it('remembers whether the offline group is open', async () => {
    const { friends } = await setup(() => null);
    expect(friends.offlineOpen).toBe(true);
    friends.setOfflineOpen(false);
    expect(localStorage.getItem('korvi.friends.offlineOpen')).toBe('0');
  });
});

describe('failures of one list', () => {
  it('keep the previous content of that list', async () => {
    let pendingDown = false;
    const { friends } = await setup((a) => {
      if (a.path === '/api/friends/pending' && pendingDown) throw { kind: 'offline', message: 'x' };
      if (a.path === '/api/friends/pending') return { pending: [{ id: 1 }] };
      if (a.path === '/api/friends') return { friends: [] };
      return null;
    });
    await friends.loadRegion('en');
    pendingDown = true;
    await friends.loadRegion('en');
    expect(friends.r.en.pending).toStrictEqual([{ id: 1 }]);
  });
});
