import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from './i18n';
import { formatBytes, formatCash, formatDate, formatPlayed, formatRelative, parseTime } from './format';

afterEach(() => setLanguage('en'));

const NOW = Date.UTC(2026, 9, 12, 12, 0, 0);
const S = 1000;

describe('parseTime', () => {
  it.each([
    ['nothing', undefined, null],
    ['an empty text', '', null],
    ['Unix milliseconds', NOW, NOW],
    ['a date and time with a blank', '2026-10-12 12:00:00Z', NOW],
    ['an ISO text', '2026-10-12T12:00:00Z', NOW],
    ['a text that does not parse', 'soon', null],
  ])('%s', (_name, value, expected) => {
    expect(parseTime(value as never)?.getTime() ?? null).toBe(expected);
  });
});

describe('formatRelative', () => {
  it.each([
    ['no date', null, ''],
    ['30 seconds ahead reads at least 1 min', NOW + 30 * S, 'in 1 min'],
    ['89 minutes ahead rounds to 1 h', NOW + 89 * 60 * S, 'in 1 h'],
    ['a day ahead', NOW + 86400 * S, 'tomorrow'],
    ['13.4 days ahead', NOW + 13.4 * 86400 * S, 'in 13 days'],
    ['just now', NOW - 59 * S, 'just now'],
    ['119 seconds ago rounds down', NOW - 119 * S, '1 min ago'],
    ['23.9 hours ago', NOW - 23.9 * 3600 * S, '23 h ago'],
    ['1.9 days ago', NOW - 1.9 * 86400 * S, 'yesterday'],
    ['6.9 days ago', NOW - 6.9 * 86400 * S, '6 days ago'],
  ])('%s', (_name, value, expected) => {
    expect(formatRelative(value, NOW)).toBe(expected);
  });

  it('falls back to the date beyond 7 days back and 14 days ahead', () => {
    expect(formatRelative(NOW - 8 * 86400 * S, NOW)).toBe(formatDate(NOW - 8 * 86400 * S));
    expect(formatRelative(NOW + 15 * 86400 * S, NOW)).toBe(formatDate(NOW + 15 * 86400 * S));
  });

  it('speaks Bosnian in Bosnian', () => {
    setLanguage('bs');
    expect(formatRelative(NOW - 3 * 86400 * S, NOW)).toBe('prije 3 d.');
  });
});

describe('amounts and sizes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1048575, '1,024 KB'],
    [1048576, '1.0 MB'],
    [5.25 * 1048576, '5.3 MB'],
  ])('formatBytes(%d)', (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });

  it('writes play time and cash with the locale', () => {
    expect(formatPlayed(0)).toBe('Not played yet');
    expect(formatPlayed(45)).toBe('45 min played');
    expect(formatPlayed(125 * 60)).toBe('125 h played');
    expect(formatCash(1234567.6)).toBe('$1,234,568');
  });
});
