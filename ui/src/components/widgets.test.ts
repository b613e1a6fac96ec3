import { describe, expect, it } from 'vitest';
import { AVATAR_COLOURS, avatarColour, avatarInitials } from './Avatar.vue';
import { badgeText } from './PageTabs.vue';

describe('avatar', () => {
  it.each([
    ['night owl', 1, 'N'],
    ['night owl', 2, 'NO'],
    ['  night   owl  ', 2, 'NO'],
    ['korvi', 2, 'KO'],
    ['k', 2, 'K'],
    ['', 1, '?'],
    ['   ', 2, '?'],
    [null, 1, '?'],
    ['émile zola', 2, 'ÉZ'],
  ] as const)('initials of %j with %i letters are %s', (name, letters, want) => {
    expect(avatarInitials(name, letters)).toBe(want);
  });

  it('picks the colour by a 32-bit hash of the lower-cased name', () => {
    // "a" is 97: 97 % 7 = 6. "ab": 97 * 31 + 98 = 3105, 3105 % 7 = 4.
    expect(avatarColour('a')).toBe(AVATAR_COLOURS[6]);
    expect(avatarColour('AB')).toBe(AVATAR_COLOURS[4]);
    expect(avatarColour('Night Owl')).toBe(avatarColour('night owl'));
    // A long name overflows 32 bits many times and must still land on one of the seven.
    expect(AVATAR_COLOURS).toContain(avatarColour('x'.repeat(500)));
    expect(avatarColour('')).toBe(AVATAR_COLOURS[0]);
  });
});

describe('page tab badges', () => {
  it.each([
    [0, ''],
    [-3, ''],
    [null, ''],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
    [Number.NaN, ''],
  ])('count %s reads %j', (count, want) => {
    expect(badgeText(count)).toBe(want);
  });
});
