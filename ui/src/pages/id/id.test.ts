// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { portalOf } from '../../links';
import { avatarAddress, idBadges, linkedText } from './id';

describe('the Korvi ID head', () => {
  it('keeps an avatar only from the community, the portal or the backend over https', () => {
    const cases: Array<[unknown, unknown, string | null]> = [
      ['/uploads/a.png', null, `${portalOf('vc')}/uploads/a.png`],
      ['//evil.example/a.png', 'https://cdn.example/b.png', 'https://cdn.example/b.png'],
      ['https://korvi.drovanel.net/a.png', null, 'https://korvi.drovanel.net/a.png'],
      ['https://evil.example/a.png', null, null],
      ['http://korvi.drovanel.net/a.png', 'http://cdn.example/b.png', null],
      [42, 'https://cdn.example/b.png', 'https://cdn.example/b.png'],
    ];
    for (const [path, backend, want] of cases) expect(avatarAddress('vc', path, backend), String(path)).toBe(want);
  });

  it('orders the badges and drops colours and icons that fail their rules', () => {
    const badges = idBadges({
      standingTier: 'Gold', gameName: 'KorviRP', arcade: { rank: 'Ace', colour: 'red', game: 'Gravlox' },
      staffLabel: 'Administrator', staffColour: '#12ab3C', invitedStayed: 1,
      pinned: [
        { name: 'Early', icon: 'fa-solid fa-star', color: '#ffffff', description: 'Was here first' },
        { name: 'Bare', icon: 'fa-bolt', color: '#fff' },
        { name: 'Odd', icon: 'fa-solid fa-star evil', color: 'url(x)' },
        { icon: 'fa-star' }, 'junk',
      ],
    });
    expect(badges.map((b) => [b.label, b.colour, b.icon])).toStrictEqual([
      ['Gold in KorviRP', '#d6b563', 'fa-solid fa-medal'],
      ['Ace in Gravlox', null, 'fa-solid fa-gamepad'],
      ['Administrator', '#12ab3C', 'fa-solid fa-shield-halved'],
      ['Invited 1 friend who stayed', null, 'fa-solid fa-user-plus'],
      ['Early', '#ffffff', 'fa-solid fa-star'],
      ['Bare', null, 'fa-solid fa-bolt'],
      ['Odd', null, 'fa-solid fa-award'],
    ]);
    expect(idBadges({ standingTier: null, gameName: '', arcade: null, staffLabel: null, staffColour: null, invitedStayed: 3, pinned: null })[0]!.label)
      .toBe('Invited 3 friends who stayed');
  });

  it('lists linked and unlinked accounts, never Telegram as unlinked', () => {
    expect(linkedText(null, undefined, null)).toBeNull();
    expect(linkedText({ discordLinked: true }, { google: { linked: false }, steam: { linked: true, configured: false } }, { linked: false }))
      .toBe('Linked: Discord. Not linked: Google.');
    expect(linkedText({}, {}, null)).toBe('Nothing linked yet.');
    expect(linkedText(null, { steam: { linked: true } }, { linked: true })).toBe('Linked: Steam, Telegram.');
  });
});
