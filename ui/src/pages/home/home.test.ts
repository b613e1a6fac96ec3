import { describe, expect, it } from 'vitest';
import type { Region } from '../../bridge';
import type { CachedCharacter } from '../../play/playController';
import type { FriendsSource, FriendView } from '../../stores/accountSources';
import { coverUrl, excerpt, friendsInCity, jumpBackIn, mergeNews, overallLine, upcomingEvents, yourKorvi } from './home';

const ch = (id: number, last: string | null): CachedCharacter => ({ id, name: `C${id}`, playtime_minutes: 0, last_played: last });

function cards(signed: Region[], lists: Partial<Record<Region, CachedCharacter[] | null>>, preferred: Region = 'en', failed: Region[] = []) {
  const regions: Region[] = preferred === 'vc' ? ['vc', 'en'] : ['en', 'vc'];
  return jumpBackIn({
    regions,
    signedIn: (r) => signed.includes(r),
    list: (r) => lists[r] ?? null,
    state: (r) => (failed.includes(r) ? 'error' : 'ok'),
  }).map((c) => (c.kind === 'character' ? `${c.region}:${c.character.id}` : c.kind === 'server' || c.kind === 'nochars' ? `${c.kind}:${c.region}` : c.kind));
}

describe('Jump back in', () => {
  it.each([
    ['nobody signed in', [], {}, 'en', [], ['server:en', 'gravlox', 'signin']],
    ['only "vc" signed in', ['vc'], { vc: [ch(1, '2026-11-01T00:00:00Z'), ch(2, '2026-11-20T00:00:00Z'), ch(3, null)] }, 'en', [],
      ['vc:2', 'gravlox', 'vc:1', 'vc:3']],
    ['only "vc" with one character', ['vc'], { vc: [ch(1, null)] }, 'en', [], ['vc:1', 'gravlox', 'server:en']],
    ['both, the preferred first, others by last play', ['en', 'vc'],
      { en: [ch(1, '2026-11-01T00:00:00Z'), ch(2, '2026-11-05T00:00:00Z')], vc: [ch(5, '2026-11-10T00:00:00Z'), ch(6, '2026-11-03T00:00:00Z')] },
      'vc', [], ['vc:5', 'gravlox', 'en:2', 'vc:6']],
    ['no characters, and a failed list', ['en', 'vc'], { en: [] }, 'en', ['vc'], ['nochars:en', 'gravlox', 'server:vc']],
  ])('%s', (_n, signed, lists, preferred, failed, expected) => {
    expect(cards(signed as Region[], lists, preferred as Region, failed as Region[])).toStrictEqual(expected);
  });
});

describe('news', () => {
  it('cuts excerpts over 220 code points to 217 and "...", never splitting a character', () => {
    expect(excerpt('**Bold** and [a link](https://x) `code`')).toBe('Bold and a link code');
    const emoji = '😀'.repeat(221);
    expect([...excerpt(emoji)]).toHaveLength(220);
    expect(excerpt(emoji).endsWith('😀...')).toBe(true);
    expect(excerpt('😀'.repeat(220))).toBe('😀'.repeat(220));
    expect(excerpt(42)).toBe('');
  });

  it.each([
    ['https://korvi.drovanel.net/covers/a.png', 'https://korvi.drovanel.net/covers/a.png'],
    ['https://cdn.korvirp.drovanel.net/a.png', 'https://cdn.korvirp.drovanel.net/a.png'],
    ['/uploads/a.png', 'https://ucp.korvi.drovanel.net/uploads/a.png'],
    ['//evil.example/a.png', null],
    ['https://evil.example/a.png', null],
    ['http://korvi.drovanel.net/a.png', null],
    ['https://korvi.drovanel.net.evil.example/a.png', null],
    [null, null],
  ])('cover %s', (cover, url) => {
    expect(coverUrl(cover)).toBe(url);
  });

  it('merges blog and news newest first, skipping malformed entries', () => {
    const blog = { posts: [{ slug: 's', title: 'Blog', published_at: '2030-04-20T10:00:00Z', excerpt: 'x', cover_image: 'https://evil.example/c.png' }, { title: 7 }] };
    const news = { news: [{ id: 1, title: 'News', created_at: '2030-04-21T10:00:00Z', content: '<script>a</script>b' }, 'junk', { id: 2, title: 'Old', created_at: 'never' }] };
    const merged = mergeNews(blog, news, 4);
    expect(merged.map((e) => [e.title, e.cover, e.text])).toStrictEqual([['News', null, 'ab'], ['Blog', null, 'x']]);
  });
});

describe('right now', () => {
  const names = { en: 'KorviRP', vc: 'Vardel Voice' };
  const up = { online: true, players: 1, maxPlayers: 2, queue: 0 };
  const down = { ...up, online: false };
  it.each([
    [null, false, 'No connection'],
    [{ en: up }, false, 'No connection. These are the last numbers the launcher saw.'],
    [{ en: down, vc: down }, true, 'Every KorviRP server is offline'],
    [{ en: up, vc: down }, true, 'Vardel Voice is offline. Everything else is running.'],
    [{ en: up, vc: up }, true, null],
  ])('%j online %s', (status, online, line) => {
    expect(overallLine(status, online, names)).toBe(line);
  });

  it('keeps events that have not ended, counting two hours without an end', () => {
    const now = Date.parse('2030-05-03T11:30:00Z');
    const feed = { events: [
      { slug: 'a', title: 'A', startsAt: '2030-05-03T10:00:00Z', endsAt: null },
      { slug: 'b', title: 'B', startsAt: '2030-05-03T09:00:00Z', endsAt: null },
      { slug: 'c', title: 'C', startsAt: '2030-05-03T18:00:00Z', endsAt: '2030-05-03T20:00:00Z' },
      { title: 'no slug' },
    ] };
    expect(upcomingEvents(feed, now).map((e) => e.slug)).toStrictEqual(['a', 'c']);
  });
});

describe('Your Korvi', () => {
  const friends = (over: Partial<FriendsSource> = {}): FriendsSource => ({ all: [], r: {}, onlineCount: 0, unreadTotal: 0, pending: [], ...over });

  it('hides missing stores and entries of 0', () => {
    expect(yourKorvi({})).toStrictEqual([]);
    expect(yourKorvi({ friends: friends({ onlineCount: 3, pending: [{}, {}] }) }))
      .toStrictEqual([{ id: 'friends', n: 3 }, { id: 'requests', n: 2 }]);
    expect(yourKorvi({ points: { balance: 250 } })).toStrictEqual([{ id: 'points', n: 250 }]);
    expect(yourKorvi({ points: { balance: null } })).toStrictEqual([]);
  });

  const friend = (username: string, region: Region, presence: FriendView['presence'] = 'playing'): FriendView => ({
    key: `${region}:${username}`, id: 1, region, username, presence, hidden: false, lastSeen: null, character: null, unread: 0, lastMessageAt: null,
  });
  const now = 1_000_000;
  const playing = [friend('Ana', 'en'), friend('Ivo', 'vc'), friend('Mia', 'en', 'online'), friend('Luka', 'en'), friend('Sara', 'en'), friend('Eda', 'en')];

  it.each([
    ['no friends store', null, 'en', now, null],
    ['one playing in the region', friends({ all: playing.slice(0, 3), r: { en: { at: now - 1000 } } }), 'en', now, 'Ana is in the city'],
    ['"bs" reads as "en"', friends({ all: playing.slice(0, 4), r: { en: { at: now } } }), 'bs', now, 'Ana and Luka are in the city'],
    ['more than two', friends({ all: playing, r: { en: { at: now } } }), 'en', now, 'Ana, Luka and 2 more are in the city'],
    ['the other region', friends({ all: playing, r: { en: { at: now }, vc: { at: now } } }), 'vc', now, 'Ivo is in the city'],
    ['presence exactly 180 s old', friends({ all: playing.slice(0, 1), r: { en: { at: now - 180_000 } } }), 'en', now, 'Ana is in the city'],
    ['presence older than 180 s', friends({ all: playing.slice(0, 1), r: { en: { at: now - 180_001 } } }), 'en', now, null],
    ['never loaded', friends({ all: playing.slice(0, 1), r: {} }), 'en', now, null],
    ['nobody playing', friends({ all: [friend('Mia', 'en', 'online')], r: { en: { at: now } } }), 'en', now, null],
  ])('friends in the city: %s', (_n, source, region, at, line) => {
    expect(friendsInCity(source, region as Region, at)).toBe(line);
  });
});

describe('the counting figures', () => {
  it('ease from the old value to the new one over 700 ms', async () => {
    const { countAt } = await import('./countUp');
    expect([0, 350, 700, 900].map((ms) => countAt(0, 100, ms))).toStrictEqual([0, 88, 100, 100]);
    expect(countAt(100, 40, 0)).toBe(100);
  });
});
