import { describe, expect, it } from 'vitest';
import { ArcadeSim } from '../sim/sim';
import { plain } from '../sim/texts';
import { defaultProfile, type ArcadeProfile } from '../profile/profile';
import { bankMatch, clockText, eventWords, MessageBoard, type CurrentMatch } from './screen';

describe('banners and toasts', () => {
  it('three banners in a row push out the first; a fifth toast pushes out the oldest', () => {
    const b = new MessageBoard();
    for (const text of ['a', 'b', 'c', 'd']) b.banner(0, text, 'plain', 1000);
    expect(b.banners.map((x) => x.text)).toEqual(['b', 'c', 'd']);
    for (const text of ['1', '2', '3', '4', '5']) b.toast(0, text);
    expect(b.toasts.map((x) => x.text)).toEqual(['2', '3', '4', '5']);
    b.toast(500, 'late', 'info', 5000);
    expect(b.expire(2300)).toBe(true);
    expect(b.toasts.map((x) => x.text)).toEqual(['late']);
    expect(b.banners).toEqual([]);
  });

  it('events become their words', () => {
    const sim = new ArcadeSim(null, { mode: 'hardcore', seed: 1 });
    const b = new MessageBoard();
    eventWords({ k: 'starting', p: 0 }, b, 0, sim, plain);
    eventWords({ k: 'round', p: 0, round: 5, dog: true, boss: false }, b, 0, sim, plain);
    eventWords({ k: 'denied', p: 0, reason: 'points', price: 1250 }, b, 0, sim, plain);
    eventWords({ k: 'pickup', p: 0, kind: 'cash' }, b, 0, sim, plain);
    expect(b.banners.map((x) => [x.text, x.sub])).toEqual([['Get ready', 'Crash Site · Hardcore'], ['Round 5', 'Hellhounds!']]);
    expect(b.toasts.map((x) => x.text)[1]).toBe('Cash +200');
    expect(b.toasts[0].text).toContain('1,250');
    expect(eventWords({ k: 'over', p: 0 }, b, 0, sim, plain)).toBe('over');
  });
});

describe('banking a match', () => {
  it('banks once, even when the finished match is shown again', () => {
    const game = new ArcadeSim(null, { mode: 'classic', seed: 3 });
    game.endGame('quit');
    const match: CurrentMatch = { game, mode: 'classic', banked: false, net: null, result: null };
    let writes = 0;
    const store = {
      profile: defaultProfile(),
      set(p: ArcadeProfile) {
        this.profile = p;
        writes++;
      },
    };
    expect(bankMatch(match, store, 1_700_000_000_000)).not.toBeNull();
    expect(bankMatch(match, store, 1_700_000_000_500)).toBeNull();
    expect(writes).toBe(1);
    expect(store.profile.stats.games).toBe(1);
  });

  it('a running match is not banked', () => {
    const game = new ArcadeSim(null, { mode: 'classic', seed: 3 });
    const match: CurrentMatch = { game, mode: 'classic', banked: false, net: null, result: null };
    expect(bankMatch(match, { profile: defaultProfile(), set: () => {} }, 1)).toBeNull();
    expect(match.banked).toBe(false);
  });
});

it.each([[0, '0:00'], [59_999, '0:59'], [61_000, '1:01'], [3_725_000, '62:05'], [NaN, '0:00']])('time %d shows as %s', (ms, text) => {
  expect(clockText(ms)).toBe(text);
});
