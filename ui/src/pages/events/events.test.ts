import { describe, expect, it } from 'vitest';
import { answersOf, blankHostForm, hostBody, monthWeeks, thisWeekCount } from './events';

const NOW = new Date(2026, 4, 1, 12, 0).getTime();
const form = (over: Partial<ReturnType<typeof blankHostForm>>) => ({
  ...blankHostForm(), title: ' Race ', summary: ' Fast ', description: ' Cars ', starts: '2026-05-03T18:30', ...over,
});

describe('hostBody', () => {
  it.each([
    ['a start in the past', { starts: '2026-04-30T10:00' }, 'Pick a start time in the future.'],
    ['no valid start', { starts: 'nonsense' }, 'Pick a start time in the future.'],
    ['an end before the start', { ends: '2026-05-03T17:00' }, 'The end has to be after the start.'],
    ['an end equal to the start, before a bad banner', { ends: '2026-05-03T18:30', banner: 'http://x' }, 'The end has to be after the start.'],
    ['a banner that is not https', { banner: 'http://korvi.drovanel.net/b.png' }, 'The banner link has to start with https://'],
    ['a banner with a space', { banner: 'https://a b' }, 'The banner link has to start with https://'],
  ])('refuses %s', (_name, over, error) => {
    expect(hostBody(form(over), NOW)).toStrictEqual({ error });
  });

  it.each([
    ['the least: trimmed texts and the start in UTC', {}, {}],
    ['a capacity of 12,000 is sent as 10,000', { capacity: '12000' }, { capacity: 10000 }],
    ['a capacity of 0 is left out', { capacity: 0 }, {}],
    ['a capacity is rounded', { capacity: '24.6' }, { capacity: 25 }],
    ['optional members when given', { location: ' Pier ', ends: '2026-05-03T20:00', banner: ' https://korvi.drovanel.net/b.png ' },
      { location: 'Pier', endsAt: new Date(2026, 4, 3, 20, 0).toISOString(), bannerUrl: 'https://korvi.drovanel.net/b.png' }],
  ])('%s', (_name, over, extra) => {
    expect(hostBody(form(over), NOW)).toStrictEqual({
      body: { title: 'Race', summary: 'Fast', description: 'Cars', category: 'community', startsAt: new Date(2026, 4, 3, 18, 30).toISOString(), ...extra },
    });
  });
});

describe('the calendar', () => {
  it('starts weeks on Monday', () => {
    // May 2026 starts on a Friday.
    const weeks = monthWeeks(2026, 4);
    expect(weeks[0]!.slice(0, 4)).toStrictEqual([null, null, null, null]);
    expect(weeks[0]![4]!.getDate()).toBe(1);
    expect(weeks.flat().filter(Boolean)).toHaveLength(31);
    expect(weeks.every((w) => w.length === 7)).toBe(true);
  });

  it('counts this week from one day ago to seven days ahead', () => {
    const h = 3_600_000;
    const at = (ms: number) => new Date(NOW + ms).toISOString();
    expect(thisWeekCount([at(-20 * h), at(-25 * h), at(6 * 24 * h), at(8 * 24 * h), 'bad', null], NOW)).toBe(2);
  });

  it('takes the answers that are set and not declined', () => {
    expect(answersOf([{ slug: 'a', my_rsvp: 'going' }, { slug: 'b', my_rsvp: 'declined' }, { slug: 'c', my_rsvp: null }, { slug: 'd', my_rsvp: 'interested' }]))
      .toStrictEqual({ a: 'going', d: 'interested' });
  });
});
