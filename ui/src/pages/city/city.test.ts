import { describe, expect, it } from 'vitest';
import { statusLabel, statusTone } from '../../components/assetsStatus';
import {
  addTrait, apartmentsOf, clampPct, currentOf, genderLabel, gridCell, isLocked, isOutgoing, itemIcon, itemMatches,
  kpTotal, licenceView, localDay, nextLondonMidnight, overviewFigures, overviewPrompts, parseChosen, parseLanguages,
  playColumns, propertyIcon, readCharacters, readView, rentDue, resetCountdown, sortDays, taskBar, taskCount,
  unreadWarnings, warningsNewestFirst,
} from './city';
import { changedSettings, normaliseColour, readSettings, shownBlocks } from './gameSettings';

describe('reading the control panel loosely', () => {
  it('adds points with non-numbers counting 0', () => {
    expect(kpTotal({ account: 100, characters: [{ kp: 20 }, { kp: 'x' }, 'junk'] })).toBe(120);
    expect(kpTotal({ account: '5', characters: 'not a list' })).toBe(0);
    expect(kpTotal(null)).toBe(0);
  });

  it.each([
    [104.6, 100], [-3, 0], [49.5, 50], ['80', 0], [null, 0],
  ])('clamps a progress of %s to %s', (v, want) => {
    expect(clampPct(v)).toBe(want);
  });

  it('reads characters, skipping entries without a usable id; a text list reads as empty', () => {
    const list = readCharacters({ characters: [{ id: 3, first_name: 'Ana', last_name: 'Kos' }, { id: 'x' }, { id: '7' }] });
    expect(list.map((c) => c.id)).toStrictEqual([3, 7]);
    expect(readCharacters({ characters: 'Ana' })).toStrictEqual([]);
  });

  it('picks the chosen character, else the first, else none', () => {
    const list = readCharacters([{ id: 1 }, { id: 2 }]);
    expect(currentOf(list, 2)?.id).toBe(2);
    expect(currentOf(list, 9)?.id).toBe(1);
    expect(currentOf([], 1)).toBeNull();
    expect([parseChosen('12'), parseChosen(' 4 '), parseChosen('abc'), parseChosen(null), parseChosen('')]).toStrictEqual([12, 4, null, null, null]);
  });
});

describe('the overview', () => {
  it('orders its prompts: two-step sign-in, Discord, unread warnings', () => {
    const standing = { warnings: [{ id: 1, acknowledged: true }, { id: 2, revokedAt: '2026-01-01' }, { id: 3 }] };
    expect(unreadWarnings(standing).map((w) => w.id)).toStrictEqual([3]);
    const keys = overviewPrompts({ twoFactorEnabled: false, discord: { linked: false } }, standing).map((p) => p.key);
    expect(keys).toStrictEqual(['2fa', 'discord', 'warnings']);
    expect(overviewPrompts({ twoFactorEnabled: true, discord: { linked: true } }, { warnings: 'x' })).toStrictEqual([]);
  });

  it('falls back for each figure', () => {
    const dashboard = { characters: [{ playtime_minutes: 90 }, { playtime_minutes: 'x' }, { playtime_minutes: 40 }] };
    const f = overviewFigures({ drovanelPoints: 33 }, dashboard, null);
    expect([f.characters, f.hours, f.points, f.member]).toStrictEqual([3, 2, 33, 'Free']);
    const g = overviewFigures({ characters: 5, playtimeMinutes: 600, subscription: { active: true, expires: '2027-01-01' } }, dashboard, { account: 1 });
    expect([g.characters, g.hours, g.points, g.member, g.memberNote]).toStrictEqual([5, 10, 1, 'KorviRP+', 'until']);
  });

  it.each([
    [{ amount: -5 }, true], [{ amount: 5, transaction_type: 'Withdrawal' }, true], [{ amount: 5, transaction_type: 'PAYMENT' }, true],
    [{ amount: 5, transaction_type: 'transfer_out' }, true], [{ amount: 5, transaction_type: 'deposit' }, false], [{ amount: 'x' }, false],
  ])('counts %j as outgoing: %s', (tx, out) => {
    expect(isOutgoing(tx)).toBe(out);
  });
});

describe('the character dialog', () => {
  it.each([
    ['male', 'Male'], ['M', 'Male'], ['f', 'Female'], ['Female', 'Female'], ['nonbinary', 'nonbinary'], ['', '-'], [null, '-'],
  ])('writes the gender %s as %s', (v, want) => {
    expect(genderLabel(v)).toBe(want);
  });

  it('parses languages with their levels', () => {
    expect(parseLanguages('Bosnian, English: Fluent, German:learner ,Klingon: court_level, :basic')).toStrictEqual([
      { name: 'Bosnian', level: 'Native' },
      { name: 'English', level: 'Fluent' },
      { name: 'German', level: 'Learning' },
      { name: 'Klingon', level: 'Court level' },
    ]);
    expect(parseLanguages(['English'])).toStrictEqual([]);
  });

  it('adds traits: trimmed, never a duplicate ignoring case, at most 20', () => {
    expect(addTrait(['Brave'], '  Loyal ')).toStrictEqual({ traits: ['Brave', 'Loyal'], input: '' });
    expect(addTrait(['Brave'], 'bRAVE')).toStrictEqual({ traits: ['Brave'], input: '' });
    expect(addTrait(['Brave'], '   ')).toStrictEqual({ traits: ['Brave'], input: '   ' });
    const full = Array.from({ length: 20 }, (_, i) => `t${i}`);
    expect(addTrait(full, 'one more')).toStrictEqual({ traits: full, input: '' });
  });

  it.each([
    [{ license_type: 'class_c' }, 'Car (class C)', null],
    [{ type: 'hazmat', status: 'valid' }, 'Hazardous goods', null],
    [{ license_type: 'boat_licence', status: 'suspended' }, 'Boat licence', 'Suspended'],
    [{ status: 'on_hold' }, 'Licence', 'On hold'],
  ])('labels the licence %j', (l, label, state) => {
    expect(licenceView(l)).toStrictEqual({ label, state });
  });

  it('sorts chat-log days newest first by the date part', () => {
    const days = sortDays({ dates: [{ log_date: '2026-03-02T00:00:00Z', count: 3 }, { log_date: '2026-03-09', count: 'x' }, { count: 1 }] });
    expect(days).toStrictEqual([{ day: '2026-03-09', count: 0 }, { day: '2026-03-02', count: 3 }]);
    expect(sortDays({ dates: 'none' })).toStrictEqual([]);
  });
});

describe('daily tasks', () => {
  it.each([
    [{ goal: 5, progress: 7 }, 100, '5 / 5'],
    [{ progress: 2 }, 50, '2'],
    [{ progress: 0 }, 0, '0'],
    [{ goal: 4, progress: 1 }, 25, '1 / 4'],
    [{ goal: 4, progress: 1, doneAt: '2026-01-01' }, 100, '1 / 4'],
    [{ goal: 'x', progress: 'y' }, 0, '0'],
  ])('draws the task %j at %s %% as "%s"', (task, bar, count) => {
    expect(taskBar(task)).toBe(bar);
    expect(taskCount(task)).toBe(count);
  });

  it.each([
    ['23:59:30 UK time in winter', '2026-01-15T23:59:30Z', '1 min'],
    ['23:59:30 UK time in summer', '2026-07-15T22:59:30Z', '1 min'],
    ['noon the day before the spring change', '2026-03-28T12:00:00Z', '12 h 0 min'],
    ['noon UTC the day of the spring change', '2026-03-29T12:00:00Z', '11 h 0 min'],
    ['noon UTC the day before the autumn change', '2026-10-24T12:00:00Z', '11 h 0 min'],
    ['noon UTC the day of the autumn change', '2026-10-25T12:00:00Z', '12 h 0 min'],
  ])('counts down to midnight in London at %s', (_name, now, want) => {
    expect(resetCountdown(undefined, Date.parse(now))).toBe(want);
  });

  it('counts down to "resetsAt" while it lies ahead', () => {
    const now = Date.parse('2026-01-15T10:00:00Z');
    expect(resetCountdown('2026-01-15T11:30:00Z', now)).toBe('1 h 30 min');
    expect(resetCountdown('2026-01-15T09:00:00Z', now)).toBe('14 h 0 min');
    expect(nextLondonMidnight(now)).toBe(Date.parse('2026-01-16T00:00:00Z'));
  });
});

describe('the play-time chart', () => {
  const now = new Date(2026, 4, 20, 15, 0);
  const day = (back: number) => localDay(new Date(2026, 4, 20 - back));

  it('fills missing days with 0 and scales to at least an hour', () => {
    const cols = playColumns({ days: [{ date: `${day(0)}T00:00:00`, minutes: 30 }, { date: day(1), minutes: 10 }, { date: day(40), minutes: 99 }] }, now);
    expect(cols).toHaveLength(30);
    expect(cols.filter((c) => c.minutes === 0)).toHaveLength(28);
    expect(cols[29]!.day).toBe(day(0));
    expect(cols[28]!.height).toBeCloseTo(100 / 6);
    expect(cols[29]!.height).toBeCloseTo(50);
  });

  it('draws a day with any minutes at 3 % at least', () => {
    const cols = playColumns({ days: [{ date: day(0), minutes: 600 }, { date: day(2), minutes: 1 }] }, now);
    expect(cols[27]!.height).toBe(3);
    expect(cols[29]!.height).toBe(100);
    expect(playColumns('nothing', now).every((c) => c.height === 0)).toBe(true);
  });
});

describe('the account standing', () => {
  it('lists warnings newest first', () => {
    const ws = warningsNewestFirst({ warnings: [{ id: 1, issuedAt: '2026-01-01' }, { id: 2, issuedAt: '2026-03-01' }, { id: 3 }] });
    expect(ws.map((w) => w.id)).toStrictEqual([2, 1, 3]);
  });
});

describe('properties', () => {
  it.each([
    ['business', 'shop'], ['Warehouse', 'shop'], ['bar', 'shop'], ['apartment', 'building'], ['Motel room', 'building'],
    ['mansion', 'house'], [undefined, 'house'],
  ])('draws a %s as a %s', (type, icon) => {
    expect(propertyIcon(type)).toBe(icon);
  });

  it.each([[true, true], [1, true], ['1', true], [false, false], [0, false], ['0', false], ['true', false], [null, false]])(
    'reads the lock %j as locked: %s',
    (v, want) => {
      expect(isLocked(v)).toBe(want);
    },
  );

  it('matches apartments by name and adds pending payments to tenancy arrears', () => {
    const owned = {
      apartments: [
        { first_name: 'Ana', last_name: 'Kos', pendingPayments: [{ amount: 100 }, { amount: 'x' }] },
        { first_name: 'Ben', last_name: 'Kos', pendingPayments: [{ amount: 50 }] },
      ],
    };
    const ana = readCharacters([{ id: 1, first_name: 'Ana', last_name: 'Kos' }])[0]!;
    const mine = apartmentsOf(owned, ana);
    expect(mine).toHaveLength(1);
    expect(apartmentsOf(owned, null)).toHaveLength(2);
    expect(rentDue(mine, { tenancies: [{ arrears: 25 }, { arrears: null }] })).toBe(125);
    expect(rentDue([], { tenancies: 'none' })).toBe(0);
  });
});

describe('the inventory', () => {
  it.each([
    ['weapon', 'weapon'], ['ammo_key', 'weapon'], ['drink', 'food'], ['medkit', 'medicine'], ['car_key', 'key'],
    ['electronics', 'device'], ['id_card', 'document'], ['clothing', 'clothing'], ['toolbox', 'tool'], ['meat', 'fish'],
    ['junk', 'box'], [null, 'box'],
  ])('draws an item of type %s as %s', (type, icon) => {
    expect(itemIcon(type)).toBe(icon);
  });

  it('searches label, name and type ignoring case, trimmed', () => {
    const item = { label: 'Water Bottle', name: 'water', type: 'drink' };
    expect(['  BOTTLE ', 'wat', 'DRI', ''].map((q) => itemMatches(item, q))).toStrictEqual([true, true, true, true]);
    expect(itemMatches(item, 'bread')).toBe(false);
  });

  it.each([[12, 10, 9], [2.7, 10, 2], [-1, 10, 0], ['x', 10, 0], [3, 0, 0], [5e6, 1e9, 99]])('places x=%s in a %s-wide grid at %s', (x, w, want) => {
    expect(gridCell(x, w)).toBe(want);
  });

  it('keeps the view as "grid" or "list"', () => {
    expect([readView('grid'), readView('list'), readView('tiles'), readView(null)]).toStrictEqual(['grid', 'list', 'list', 'list']);
  });
});

describe('in-game settings', () => {
  it('normalises colours in the copy, so an unchanged odd colour is never sent', () => {
    expect(['#AABBCC', 'red', '#abc', 12, '#a1b2c3'].map(normaliseColour)).toStrictEqual(['#aabbcc', '#ffffff', '#ffffff', '#ffffff', '#a1b2c3']);
    const base = readSettings({ settings: { chatColorIc: 'red', chatBoxWidth: 5000 } });
    expect(base).toStrictEqual({ chatColorIc: '#ffffff', chatBoxWidth: 5000 });
    const blocks = shownBlocks(base, false);
    expect(changedSettings({ ...base }, base, blocks)).toStrictEqual({});
  });

  it('shows a field only when its key exists, and staff fields only to staff', () => {
    const s = readSettings({ settings: { chatBoldText: true, hideStaffRank: false } });
    const keys = (staff: boolean) => shownBlocks(s, staff).flatMap((b) => b.fields.map((f) => f.key));
    expect(keys(false)).toStrictEqual(['chatBoldText']);
    expect(keys(true)).toStrictEqual(['chatBoldText', 'hideStaffRank']);
    expect(shownBlocks(readSettings({ settings: 'x' }), true)).toStrictEqual([]);
  });

  it('sends only the changed keys', () => {
    const base = readSettings({ settings: { chatBoldText: true, chatBoxWidth: 600, pmMode: 'everyone', unknownKey: 1 } });
    const form = { ...base, chatBoldText: false, pmMode: 'friends', unknownKey: 2 };
    expect(changedSettings(form, base, shownBlocks(form, false))).toStrictEqual({ chatBoldText: false, pmMode: 'friends' });
  });
});

describe('the status pill', () => {
  it.each([
    ['Active', 'Active', 'ok'], ['in-arrears', 'In arrears', 'bad'], ['  PENDING ', 'Pending', 'warn'], ['overdue', 'Overdue', 'bad'],
    ['under review', 'Under review', 'warn'], ['payment_overdue', 'Payment overdue', 'bad'], ['evicted', 'Evicted', 'bad'],
    ['hearing set', 'Hearing set', 'warn'], ['cleared', 'Cleared', 'ok'], ['odd--thing', 'Odd thing', null], ['', '-', null],
    ['in arrears', 'In arrears', 'bad'], ['payment_due', 'Payment due', 'warn'],
  ])('labels %j as %s with tone %s', (status, label, tone) => {
    expect(statusLabel(status).text).toBe(label);
    expect(statusTone(status)).toBe(tone);
  });
});
