import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  FOLLOW_KEY, canTryFix, checkFollows, fixPoints, followedList, markSeen, patchLines, readFollows, reporterBlocked, tabMarked,
  runInTurn, toggleFollow, writeFollows,
} from './hub';
import type { Follows } from './hub';

const here = dirname(fileURLToPath(import.meta.url));
const fixture = (name: string) => readFileSync(join(here, 'fixtures', name), 'utf8');

/** A storage over a map; `broken` makes every access throw, `full` makes writes throw. */
function storage(initial: Record<string, string> = {}, mode: 'ok' | 'broken' | 'full' = 'ok') {
  const map = new Map(Object.entries(initial));
  return {
    map,
    getItem: (k: string) => {
      if (mode === 'broken') throw new Error('denied');
      return map.get(k) ?? null;
    },
    setItem: (k: string, v: string) => {
      if (mode !== 'ok') throw new Error('QuotaExceededError');
      map.set(k, v);
    },
  };
}

const entry = (status = 'new', updatedAt: string | null = '2026-12-01', changed = false) => ({ title: 'T', status, updatedAt, changed });

describe('the hub tabs', () => {
  it('marks a tab on its path and below, and bug reports for the report chat', () => {
    const cases: Array<[string, string, boolean]> = [
      ['/dev/bugs', '/dev/bugs', true],
      ['/dev/bugs', '/dev/bugs/12', true],
      ['/dev/bugs', '/dev/report', true],
      ['/dev/bugs', '/dev/bugsy', false],
      ['/dev/ideas', '/dev/bugs', false],
      ['/dev/mods', '/dev/mods', true],
      ['/dev/ideas', '/dev/report', false],
    ];
    expect(cases.map(([tab, path]) => [tab, path, tabMarked(tab, path)])).toStrictEqual(cases);
  });
});

describe('followed reports', () => {
  it('reads damaged, unreadable or foreign records as none and keeps only sound entries', () => {
    expect(readFollows(storage({ [FOLLOW_KEY]: '{not json' }))).toStrictEqual({});
    expect(readFollows(storage({ [FOLLOW_KEY]: '[1,2]' }))).toStrictEqual({});
    expect(readFollows(storage({}, 'broken'))).toStrictEqual({});
    expect(readFollows(null)).toStrictEqual({});
    const mixed = { '7': { title: 'Bank', status: 'new', updatedAt: 5, changed: 'yes' }, abc: entry(), '8': 'x' };
    expect(readFollows(storage({ [FOLLOW_KEY]: JSON.stringify(mixed) }))).toStrictEqual({
      '7': { title: 'Bank', status: 'new', updatedAt: null, changed: false },
    });
  });

  it('saves nothing and breaks nothing when storage is full', () => {
    const full = storage({}, 'full');
    expect(writeFollows({ '1': entry() }, full)).toBe(false);
    expect(full.map.size).toBe(0);
    const ok = storage();
    expect(writeFollows({ '1': entry() }, ok)).toBe(true);
    expect(readFollows(ok)).toStrictEqual({ '1': entry() });
  });

  it('refuses a 26th report and frees a place on unfollowing', () => {
    let follows: Follows = {};
    for (let id = 1; id <= 25; id++) follows = toggleFollow(follows, id, { title: `#${id}`, status: 'new' }).follows;
    expect(Object.keys(follows)).toHaveLength(25);
    const refused = toggleFollow(follows, 26, { title: 'more' });
    expect(refused.result).toBe('full');
    expect(refused.follows).toBe(follows);
    const freed = toggleFollow(follows, 3, {});
    expect(freed.result).toBe('unfollowed');
    expect(toggleFollow(freed.follows, 26, { title: 'more', status: 'triaged', updatedAt: 'u' })).toStrictEqual({
      result: 'followed',
      follows: { ...freed.follows, '26': { title: 'more', status: 'triaged', updatedAt: 'u', changed: false } },
    });
  });

  it('checks in turn: counts new changes once, drops deleted reports, stops when offline', async () => {
    const follows: Follows = {
      '1': entry('new', 'a'),
      '2': entry('new', 'a'),
      '3': entry('triaged', 'a', true),
      '4': entry('new', 'a'),
      '5': entry('new', 'a'),
    };
    const answers: Record<number, unknown> = {
      1: { title: 'T', status: 'new', updatedAt: 'a' },
      2: { title: 'T2', status: 'assigned', updatedAt: 'b' },
      3: { title: 'T', status: 'resolved', updatedAt: 'c' },
      4: { kind: 'not_found', message: 'Not found' },
      5: { title: 'T', status: 'new' },
    };
    const asked: number[] = [];
    const fetch = async (id: number) => {
      asked.push(id);
      const a = answers[id] as Record<string, unknown>;
      if ('kind' in a) throw a;
      return a;
    };
    const round = await checkFollows(follows, fetch);
    expect(asked).toStrictEqual([1, 2, 3, 4, 5]);
    expect(round).toStrictEqual({
      stopped: false,
      fresh: 1,
      follows: {
        '1': entry('new', 'a'),
        '2': { title: 'T2', status: 'assigned', updatedAt: 'b', changed: true },
        '3': { title: 'T', status: 'resolved', updatedAt: 'c', changed: true },
        '5': { title: 'T', status: 'new', updatedAt: null, changed: false },
      },
    });

    answers[2] = { kind: 'offline', message: 'Could not reach the server' };
    answers[1] = { kind: 'server', message: 'Server error' };
    asked.length = 0;
    const offline = await checkFollows(follows, fetch);
    expect(asked).toStrictEqual([1, 2]);
    expect(offline).toStrictEqual({ follows, fresh: 0, stopped: true });
  });

  it('lists changed reports first, then from the highest id, and marks an opened report seen', () => {
    const follows: Follows = { '2': entry(), '9': entry(), '4': entry('new', 'a', true) };
    expect(followedList(follows).map((e) => e.id)).toStrictEqual([4, 9, 2]);
    expect(markSeen(follows, 4, { title: 'New title', status: 'resolved', updatedAt: 'z' })['4']).toStrictEqual({
      title: 'New title', status: 'resolved', updatedAt: 'z', changed: false,
    });
    expect(markSeen(follows, 5, { title: 'x' })).toBe(follows);
  });
});

describe('Korvi Points of a fix', () => {
  it('pays 1,000 for security, 100 otherwise, nothing once paid or for the services that pay nothing', () => {
    const cases: Array<[Record<string, unknown>, number]> = [
      [{ server: 'main', isSecurity: true }, 1000],
      [{ server: 'main' }, 100],
      [{ server: 'launcher', isSecurity: false }, 100],
      [{ server: 'voice', isSecurity: true }, 0],
      [{ server: 'vardel' }, 0],
      [{ server: 'arabic' }, 0],
      [{ server: 'main', ppAwardedAmount: 100 }, 0],
      [{ server: 'main', ppAwardedAt: '2026-12-01T00:00:00Z' }, 0],
      [{ server: 'main', ppAwardedAmount: 0 }, 100],
    ];
    expect(cases.map(([bug]) => [bug, fixPoints(bug)])).toStrictEqual(cases);
  });

  it('keeps the reporter from closing a report that pays', () => {
    expect(reporterBlocked({ server: 'main', reporter: { id: 7 } }, 7)).toBe(true);
    expect(reporterBlocked({ server: 'main', reporter: { id: 7 } }, 8)).toBe(false);
    expect(reporterBlocked({ server: 'voice', reporter: { id: 7 } }, 7)).toBe(false);
    expect(reporterBlocked({ server: 'main', reporter: { id: 7 }, ppAwardedAmount: 100 }, 7)).toBe(false);
    expect(reporterBlocked({ server: 'main', reporter: { id: 7 } }, null)).toBe(false);
  });
});

describe('patch lines', () => {
  it('reads git diff output with new, deleted and changed files', () => {
    expect(patchLines(fixture('new-deleted-changed.diff'))).toStrictEqual([
      { kind: 'file', text: 'added.md' },
      { kind: 'section', text: '' },
      { kind: 'add', text: 'new file' },
      { kind: 'file', text: 'gone.txt' },
      { kind: 'section', text: '' },
      { kind: 'remove', text: 'old' },
      { kind: 'file', text: 'src/bank/pay.lua' },
      { kind: 'section', text: '' },
      { kind: 'same', text: 'local function pay(amount)' },
      { kind: 'remove', text: '  if amount < 0 then' },
      { kind: 'add', text: '  if amount <= 0 then' },
      { kind: 'same', text: '    return false' },
      { kind: 'same', text: '  end' },
      { kind: 'add', text: ' ' },
      { kind: 'same', text: '  return true' },
      { kind: 'same', text: 'end' },
      { kind: 'same', text: ' ' },
      { kind: 'remove', text: 'return pay' },
      { kind: 'add', text: 'return pay' },
    ]);
  });

  it('shows only the function name of a section header', () => {
    const lines = patchLines(fixture('function-section.diff'));
    expect(lines[1]).toStrictEqual({ kind: 'section', text: 'local function pay(amount)' });
    expect(lines).toHaveLength(6);
  });

  it('leaves out the rename, copy, rewrite and mode lines of a file header', () => {
    // git diff -M -C -B output: a copy, a rewrite of Lua comments, a mode change and a rename with an edit.
    expect(patchLines(fixture('renames-copies-modes.diff'))).toStrictEqual([
      { kind: 'file', text: 'fees_old.lua' },
      { kind: 'file', text: 'rules.lua' },
      { kind: 'section', text: '' },
      ...[1, 2, 3, 4, 5].map((n) => ({
        kind: 'remove', text: `-- The old bank rules, part ${n}: every account pays a monthly fee that the city keeps in its own fund.`,
      })),
      { kind: 'add', text: 'return {}' },
      { kind: 'file', text: 'run.sh' },
      { kind: 'file', text: 'src/bank/payment.lua' },
      { kind: 'section', text: '' },
      { kind: 'same', text: 'local function pay(amount)' },
      { kind: 'remove', text: '  if amount < 0 then' },
      { kind: 'add', text: '  if amount <= 0 then' },
      { kind: 'same', text: '    return false' },
      { kind: 'same', text: '  end' },
      { kind: 'same', text: '  return true' },
    ]);
  });

  it('keeps changed lines that look like file headers inside a section', () => {
    // Two files of a plain unified diff: the second file's header follows the first section's end.
    const patch = [
      '--- a/x.lua', '+++ b/x.lua', '@@ -1,3 +1,3 @@', '--- old note', '+++ new note', ' same', '-index 1', '+index 2',
      '--- a/y.lua', '+++ b/y.lua', '@@ -1 +1 @@ local y', '-a', '+b',
    ].join('\n');
    expect(patchLines(patch)).toStrictEqual([
      { kind: 'section', text: '' },
      { kind: 'remove', text: '-- old note' },
      { kind: 'add', text: '++ new note' },
      { kind: 'same', text: 'same' },
      { kind: 'remove', text: 'index 1' },
      { kind: 'add', text: 'index 2' },
      { kind: 'section', text: 'local y' },
      { kind: 'remove', text: 'a' },
      { kind: 'add', text: 'b' },
    ]);
  });
});

describe('bulk actions', () => {
  it('run one after another and stop at the first failure', async () => {
    const order: string[] = [];
    let running = 0;
    const step = async (id: number) => {
      running++;
      expect(running).toBe(1);
      await Promise.resolve();
      order.push(`start ${id}`);
      running--;
      if (id === 3) throw { kind: 'forbidden', message: 'No' };
    };
    expect(await runInTurn([1, 2, 3, 4], step)).toStrictEqual({ done: 2, error: { kind: 'forbidden', message: 'No' } });
    expect(order).toStrictEqual(['start 1', 'start 2', 'start 3']);
    expect(await runInTurn([1, 2], step)).toStrictEqual({ done: 2, error: null });
  });
});

describe('trying a fix', () => {
  it('is offered after a verdict while no fix is under way', () => {
    const verdict = [{ verdict: { outcome: 'bug' } }];
    expect(canTryFix([], [])).toBe(false);
    expect(canTryFix([{ verdict: null }], [])).toBe(false);
    expect(canTryFix(verdict, [])).toBe(true);
    for (const state of ['gave_up', 'failed', 'discarded']) expect(canTryFix(verdict, [{ state }])).toBe(true);
    for (const state of ['queued', 'running', 'proposed', 'approved', 'published']) expect(canTryFix(verdict, [{ state: 'failed' }, { state }])).toBe(false);
  });
});
