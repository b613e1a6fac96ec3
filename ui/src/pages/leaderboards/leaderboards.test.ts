import { describe, expect, it } from 'vitest';
import { activityBars, boardIcon, defaultBoard, formatScore } from './leaderboards';

describe('leaderboards', () => {
  it.each([
    [59, 'minutes', '59 min'],
    [61, 'minutes', '1 h'],
    [60, 'minutes', '1 h'],
    [7500, 'minutes', '125 h'],
    [1234, 'points', '1,234'],
    ['x', 'minutes', '0 min'],
  ])('formatScore(%s, %s)', (value, unit, text) => {
    expect(formatScore(value, unit)).toBe(text);
  });

  it.each([
    ['fa-solid fa-car', 'fa-solid fa-car'],
    ['fa-solid fa-car onclick', 'fa-solid fa-ranking-star'],
    ['fa-light fa-car', 'fa-solid fa-ranking-star'],
    [null, 'fa-solid fa-ranking-star'],
  ])('boardIcon(%s)', (icon, expected) => {
    expect(boardIcon(icon)).toBe(expected);
  });

  it('picks hours-week, else the first board', () => {
    expect(defaultBoard([{ id: 'a' }, { id: 'hours-week' }])).toBe('hours-week');
    expect(defaultBoard([{ id: 'a' }])).toBe('a');
    expect(defaultBoard([])).toBeNull();
  });

  it('draws the last 15 days, at least 4 % high, labelled 12 hours into the day', () => {
    const daily = Array.from({ length: 20 }, (_, i) => ({ date: `2026-05-${String(i + 1).padStart(2, '0')}`, players: i === 19 ? 200 : 1 }));
    const bars = activityBars(daily);
    expect(bars).toHaveLength(15);
    expect(bars[0]!.date).toBe('2026-05-06');
    expect(bars[0]!.height).toBe(4);
    expect(bars[14]!.height).toBe(100);
    expect(bars[0]!.shifted!.toISOString()).toBe('2026-05-06T12:00:00.000Z');
  });
});
