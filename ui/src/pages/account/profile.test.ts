import { describe, expect, it } from 'vitest';
import {
  DEFAULT_FORM, badgeIconClass, overlongTexts, profileAddress, readForm, saveBody, songLinkOk, unreadableFields,
} from './profile';
import { discordAvatar, readDevices, renameBody } from './account';

describe('the profile editor', () => {
  it.each([
    ['', true],
    ['   ', true],
    ['https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC', true],
    ['https://open.spotify.com/playlist/37i9dQZF1DX?si=abc', true],
    ['https://open.spotify.com/artist/4uLU6hMCjMI75M1A2tKUQC', false],
    ['http://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC', false],
    ['https://open.spotify.com.evil.example/track/abc', false],
    ['https://music.example.com/track/abc', false],
  ])('the song link %j may be saved: %s', (link, ok) => {
    expect(songLinkOk(link)).toBe(ok);
  });

  it.each([
    ['fa-solid fa-star', 'fa-solid fa-star'],
    ['fa-brands fa-discord', 'fa-brands fa-discord'],
    ['fa-star', 'fa-solid fa-star'],
    ['fa-solid', 'fa-solid fa-award'],
    ['fa-solid fa-star extra', 'fa-solid fa-award'],
    ['star', 'fa-solid fa-award'],
    ['<img src=x>', 'fa-solid fa-award'],
    [null, 'fa-solid fa-award'],
  ])('the badge icon %j is drawn as %j', (icon, classes) => {
    expect(badgeIconClass(icon)).toBe(classes);
  });

  it('loads values outside the rules as the defaults', () => {
    const form = readForm({
      profile: {
        tagline: 'x'.repeat(65), bio: 'Hi', accent: 'red', ambient: 'snow', backgroundDim: 62, backgroundBlur: 'yes',
        allowComments: false, pronouns: 'they/them',
      },
    });
    expect(form).toStrictEqual({ ...DEFAULT_FORM, bio: 'Hi', ambient: 'snow', allowComments: false, pronouns: 'they/them' });
    expect(readForm({ backgroundDim: 85, accent: '#00ff00' })).toMatchObject({ backgroundDim: 85, accent: '#00ff00' });
    expect(readForm('nonsense')).toStrictEqual(DEFAULT_FORM);
  });

  it('saves trimmed short texts, the bio and signature as written, and only the changed look of a subscriber', () => {
    const loaded = { ...DEFAULT_FORM };
    const form = { ...loaded, tagline: '  Hi  ', bio: '  two\nlines ', signature: ' sig ', profileSongUrl: ' ', accent: '#123456' };
    expect(saveBody(form, loaded, true)).toStrictEqual({
      tagline: 'Hi', bio: '  two\nlines ', pronouns: '', location: '', country: '', signature: ' sig ', profileSongUrl: '',
      allowComments: true, showDiscordAvatar: false, pmDiscordRelay: false, accent: '#123456',
    });
    expect(saveBody(form, loaded, false)).not.toHaveProperty('accent');
  });

  it('leaves stored values the form cannot show out of a save until the player changes them', () => {
    const record = { profile: { tagline: 'x'.repeat(65), location: null, bio: 'ok', allowComments: 'yes', pronouns: 'é'.repeat(32) } };
    const unreadable = unreadableFields(record);
    expect(unreadable).toStrictEqual(['tagline', 'location', 'allowComments']);
    expect(overlongTexts(record)).toStrictEqual({ tagline: 64 });
    const loaded = readForm(record);
    const body = saveBody({ ...loaded, bio: 'new', location: 'Sandy Shores' }, loaded, false, unreadable);
    expect(body).toStrictEqual({
      bio: 'new', pronouns: 'é'.repeat(32), location: 'Sandy Shores', country: '', signature: '', profileSongUrl: '',
      showDiscordAvatar: false, pmDiscordRelay: false,
    });
  });

  it('links to the custom address, else the username', () => {
    expect(profileAddress('en', 'ana-k', 'ana')).toBe('https://ucp.korvi.drovanel.net/profile/ana-k');
    expect(profileAddress('vc', '', 'a b/c')).toBe('https://ucp-vc.korvi.drovanel.net/profile/a%20b%2Fc');
    expect(profileAddress('en', null, null)).toBeNull();
  });
});

describe('account answers', () => {
  it('names devices and refuses ids that are no path segment', () => {
    expect(readDevices({ devices: [{ id: 3, name: 'Desk' }, { id: 4, browser: 'Firefox' }, { id: 5 }, { id: '../x' }] }).map((d) => d.label))
      .toStrictEqual(['Desk', 'Firefox', 'Unknown device']);
    expect(renameBody('   ')).toBeNull();
    expect(renameBody(`  ${'é'.repeat(60)}  `)).toStrictEqual({ name: 'é'.repeat(50) });
  });

  it.each([
    ['https://cdn.discordapp.com/avatars/1/a.png', 'https://cdn.discordapp.com/avatars/1/a.png'],
    ['http://cdn.discordapp.com/avatars/1/a.png', null],
    ['https://cdn.discordapp.com.evil.example/a.png', null],
    ['https://evil.example/a.png', null],
    ['https://cdn.discordapp.com:8443/a.png', null],
    [42, null],
  ])('the Discord picture %j shows as %j', (value, shown) => {
    expect(discordAvatar(value)).toBe(shown);
  });
});
