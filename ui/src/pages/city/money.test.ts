// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import type { QueryMap } from '../../bridge';
import { cacheSet } from '../../stores/cache';
import { readCharacter } from './city';
import type { Character } from './city';
import {
  billsDue, creditBand, filterRows, finesOwed, forumLink, gainPercent, historyScores, holdingTotals, isOpenCharge,
  mainBalance, mainNumber, ofCharacter, readMainPage, readOtherPage, sparkPoints,
} from './money';
import type { TxRow } from './money';
import { useTransactions } from './transactions';

afterEach(() => localStorage.clear());

const ana = readCharacter({ id: 7, first_name: 'Ana', last_name: 'Kos', money_bank: 300 }) as Character;

describe('what is still owed', () => {
  it.each([
    ['paid', false], ['PAID', false], ['Written_Off', false], ['canceled', false], ['resolved', false],
    ['unpaid', true], ['overdue', true], ['', true], ['paid ', true], [null, true],
  ])('a charge with status %j is open: %s', (status, open) => {
    expect(isOpenCharge({ status })).toBe(open);
  });

  it('sums open fines and bills with their late fees, and is "-" (null) until loaded', () => {
    expect(finesOwed(null)).toBeNull();
    expect(billsDue(undefined)).toBeNull();
    expect(finesOwed({ fines: [{ amount: 100, status: 'unpaid' }, { amount: 40, status: 'PAID' }, { amount: 'x' }] })).toBe(100);
    expect(billsDue({ bills: [{ amount: 50, lateFee: 5, status: 'due' }, { amount: 9, status: 'void' }] })).toBe(55);
    expect(billsDue([{ amount: 10 }])).toBe(10);
    expect(finesOwed({ fines: 'not a list' })).toBe(0);
  });
});

describe('the main account', () => {
  it('takes the entry with the character id, else money_bank, else 0', () => {
    expect(mainBalance({ accounts: [{ id: 3, balance: 1 }, { id: 7, balance: 900 }] }, ana)).toBe(900);
    expect(mainBalance([{ id: '7', balance: 12 }], ana)).toBe(12);
    expect(mainBalance({ accounts: [{ id: 7, balance: 'lots' }] }, ana)).toBe(300);
    expect(mainBalance(null, readCharacter({ id: 1 }))).toBe(0);
    expect(mainBalance(null, null)).toBe(0);
  });

  it('numbers the main account from the primary account, else the entry, else "-"', () => {
    expect(mainNumber({ accounts: [{ primary: true, accountNumber: '12-34' }] }, { account_number: '9' })).toBe('12-34');
    expect(mainNumber({ accounts: [] }, { account_number: '9' })).toBe('9');
    expect(mainNumber(null, null)).toBe('-');
  });
});

describe('transaction rows', () => {
  it('reads both kinds of page loosely', () => {
    const main = readMainPage({
      transactions: [
        { id: 1, description: 'Wage', amount: 250, created_at: '2026-01-01', counterparty_name: 'LSPD', balance_after: 1250 },
        { id: 2, transaction_type: 'atm_withdrawal', amount: -20, balance_after: null },
        { id: 3 },
      ],
      pagination: { totalPages: 4 },
    });
    expect(main.totalPages).toBe(4);
    expect(main.rows.map((r) => [r.title, r.amount, r.balanceAfter])).toStrictEqual([
      ['Wage', 250, 1250], ['Atm withdrawal', -20, null], ['Transaction', 0, null],
    ]);
    expect(readMainPage({ transactions: 'x' })).toStrictEqual({ rows: [], totalPages: 1 });
    const other = readOtherPage({ transactions: [{ id: 'a', kind: 'interest', amount: -5, direction: 'in' }, { id: 'b', amount: 30, direction: 'out' }], hasMore: true });
    expect(other.rows.map((r) => [r.title, r.amount])).toStrictEqual([['Interest', 5], ['Transaction', -30]]);
    expect(other.hasMore).toBe(true);
  });

  it('filters in (0 and above) and out (negative)', () => {
    const rows = [0, 5, -3].map((amount) => ({ amount }) as TxRow);
    expect(filterRows(rows, 'in').map((r) => r.amount)).toStrictEqual([0, 5]);
    expect(filterRows(rows, 'out').map((r) => r.amount)).toStrictEqual([-3]);
    expect(filterRows(rows, '')).toHaveLength(3);
  });
});

describe('fines, shares and credit', () => {
  it('shows a court thread only on the forum', () => {
    expect(forumLink('https://forum.korvi.drovanel.net/t/123')).toBe('https://forum.korvi.drovanel.net/t/123');
    for (const bad of ['https://forum.korvi.drovanel.net.evil.io/t', 'http://forum.korvi.drovanel.net/t', 'javascript:alert(1)', 42]) {
      expect(forumLink(bad)).toBeNull();
    }
  });

  it('counts only the chosen character and works out the gain', () => {
    const holdings = ofCharacter([{ character_id: 7, shares: 10, current_price: 12, total_invested: 100 }, { character_id: 8, shares: 1, current_price: 1 }], 7);
    expect(holdings).toHaveLength(1);
    expect(holdingTotals(holdings)).toStrictEqual({ value: 120, paid: 100, gain: 20 });
    expect(gainPercent(holdings[0]!)).toBe('+20.0%');
    expect(gainPercent({ shares: 1, current_price: 80, total_invested: 100 })).toBe('-20.0%');
    expect(gainPercent({ shares: 1, current_price: 100, total_invested: 100 })).toBe('+0.0%');
    expect(gainPercent({ shares: 'x', total_invested: 0 })).toBeNull();
    expect(ofCharacter([{ character_id: 7 }], null)).toStrictEqual([]);
  });

  it.each([
    ['excellent', 'Excellent', 'ok'], ['Very Good', 'Very good', 'ok'], ['very-poor', 'Very poor', 'bad'],
    ['fair', 'Fair', 'warn'], ['above_average', 'Above average', 'warn'], ['poor', 'Poor', 'bad'],
  ])('band %s reads %s with a %s pill', (band, label, tone) => {
    expect(creditBand(band)).toStrictEqual({ label, tone });
  });

  it('draws the sparkline from two finite scores or more', () => {
    expect(sparkPoints(historyScores([{ score: 700 }]))).toBeNull();
    expect(sparkPoints(historyScores([{ score: 'x' }, { score: NaN }, { score: 500 }]))).toBeNull();
    expect(sparkPoints(historyScores([{ score: 600 }, { score: 650 }, { score: 700 }]))).toBe('0.0,38.0 100.0,20.0 200.0,2.0');
    // A flat history keeps a range of 1.
    expect(sparkPoints([640, 640])).toBe('0.0,38.0 200.0,38.0');
    expect(historyScores('not a list')).toStrictEqual([]);
  });
});

function deferred() {
  let resolve!: (v: unknown) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<unknown>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A transaction source whose every request waits for the test to answer it. */
function pending(cid: { value: number | null }) {
  const calls: { path: string; query: QueryMap; answer: ReturnType<typeof deferred> }[] = [];
  const tx = useTransactions({
    cid: () => cid.value,
    get: (path, query) => {
      const answer = deferred();
      calls.push({ path, query, answer });
      return answer.promise;
    },
    cacheName: (id) => `en.user.tx.${id}`,
  });
  return { tx, calls };
}

const page = (title: string, totalPages = 1) => ({ transactions: [{ id: 1, description: title, amount: 5 }], pagination: { totalPages } });
const offline = { kind: 'offline', message: 'Could not reach the server' };

describe('the transaction list', () => {
  it('drops the late answer and failure of an older request; only the newest ends loading', async () => {
    const cid = { value: 7 as number | null };
    const { tx, calls } = pending(cid);
    const first = tx.load();
    cid.value = 8;
    tx.reset();
    const second = tx.load();
    expect(calls.map((c) => c.path)).toStrictEqual(['/api/bank/transactions/7', '/api/bank/transactions/8']);
    calls[0]!.answer.resolve(page('for seven'));
    await first;
    expect(tx.state.rows).toStrictEqual([]);
    expect(tx.state.loading).toBe(true);
    calls[1]!.answer.resolve(page('for eight'));
    await second;
    expect(tx.state.rows.map((r) => r.title)).toStrictEqual(['for eight']);
    expect(tx.state.loading).toBe(false);

    const third = tx.load();
    const fourth = tx.load();
    calls[3]!.answer.resolve(page('newest'));
    await fourth;
    calls[2]!.answer.reject(offline);
    await third;
    expect(tx.state.error).toBeNull();
    expect(tx.state.rows.map((r) => r.title)).toStrictEqual(['newest']);
  });

  it('saves the plain first page and shows it offline; page 2 offline shows the error and no rows', async () => {
    const { tx, calls } = pending({ value: 7 });
    const ok = tx.load();
    calls[0]!.answer.resolve(page('saved row', 3));
    await ok;
    expect(calls[0]!.query).toStrictEqual({ page: '1' });
    expect(JSON.parse(localStorage.getItem('dvn.cache.en.user.tx.7')!).value.rows[0].title).toBe('saved row');

    const fresh = tx.load();
    calls[1]!.answer.reject(offline);
    await fresh;
    expect(tx.state.rows.map((r) => r.title)).toStrictEqual(['saved row']);
    expect(tx.state.savedAt).toBeGreaterThan(0);
    expect(tx.state.error).toBe('Could not reach the server');

    const two = tx.goPage(2);
    calls[2]!.answer.reject(offline);
    await two;
    expect(calls[2]!.query).toStrictEqual({ page: '2' });
    expect(tx.state.rows).toStrictEqual([]);
    expect(tx.state.savedAt).toBe(0);
    expect(tx.state.error).toBe('Could not reach the server');
  });

  it('asks the server to filter the main account, and a filtered page is never saved', async () => {
    cacheSet('en.user.tx.7', { rows: [{ id: '9', title: 'old', amount: 1 }], totalPages: 1 });
    const { tx, calls } = pending({ value: 7 });
    tx.state.search = '  rent ';
    const out = tx.setDirection('out');
    calls[0]!.answer.resolve(page('filtered'));
    await out;
    expect(calls[0]!.query).toStrictEqual({ page: '1', direction: 'out', q: 'rent' });
    expect(JSON.parse(localStorage.getItem('dvn.cache.en.user.tx.7')!).value.rows[0].title).toBe('old');
  });

  it('pages other accounts with "before" and filters them without a request', async () => {
    const { tx, calls } = pending({ value: 7 });
    const first = tx.choose('sav 1');
    expect(calls[0]!.path).toBe('/api/game/characters/7/bank/accounts/sav%201/transactions');
    expect(calls[0]!.query).toStrictEqual({ limit: '50' });
    calls[0]!.answer.resolve({ transactions: [{ id: 11, amount: 10, direction: 'in' }, { id: 12, amount: 4, direction: 'out' }], hasMore: true });
    await first;
    const older = tx.more();
    expect(calls[1]!.query).toStrictEqual({ limit: '50', before: '12' });
    calls[1]!.answer.resolve({ transactions: [{ id: 13, amount: 0 }], hasMore: false });
    await older;
    expect(tx.state.rows.map((r) => r.id)).toStrictEqual(['11', '12', '13']);
    expect(tx.state.hasMore).toBe(false);
    await tx.setDirection('out');
    expect(calls).toHaveLength(2);
    expect(tx.shownRows().map((r) => r.id)).toStrictEqual(['12']);
  });

  it('loads nothing without a character', async () => {
    const { tx, calls } = pending({ value: null });
    await tx.load();
    expect(calls).toHaveLength(0);
    expect(tx.state.loading).toBe(false);
  });
});
