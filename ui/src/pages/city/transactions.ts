// The transaction list of the money page. The main account is paged by the server (with its own
// direction filter and search); other accounts load 50 rows at a time, older ones on request, and are
// filtered on the rows shown. Every request takes a number: an answer or failure of an older request
// is dropped, and only the newest request ends the loading state, so a late answer for another
// character or account never lands in the list.
import { reactive } from 'vue';
import { errorText } from '../../bridge';
import type { QueryMap } from '../../bridge';
import { cacheGet, cacheSet } from '../../stores/cache';
import { filterRows, readMainPage, readOtherPage, readSavedTx } from './money';
import type { Direction, SavedTx, TxRow } from './money';

export const OTHER_PAGE_SIZE = '50';
export const SEARCH_MAX = 80;

export interface TxState {
  rows: TxRow[];
  loading: boolean;
  error: string | null;
  page: number;
  totalPages: number;
  hasMore: boolean;
  /** When the cached copy shown was saved (Unix ms); 0 when the rows are fresh. */
  savedAt: number;
  /** "primary" or another account's id. */
  account: string;
  direction: Direction;
  search: string;
}

export interface TxSource {
  /** The chosen character's id; nothing loads without one. */
  cid: () => number | null;
  /** A GET through the backend gateway of the current region. */
  get: (path: string, query: QueryMap) => Promise<unknown>;
  /** The cache name of the main account's first page of a character, or null when nothing is cached. */
  cacheName: (cid: number) => string | null;
}

export function useTransactions(source: TxSource) {
  let seq = 0;
  const state = reactive<TxState>({
    rows: [], loading: false, error: null, page: 1, totalPages: 1, hasMore: false, savedAt: 0,
    account: 'primary', direction: '', search: '',
  });

  /** The rows on screen: other accounts are filtered here, the main account by the server. */
  const shownRows = (): TxRow[] => (state.account === 'primary' ? state.rows : filterRows(state.rows, state.direction));

  /** Back to the primary account's first page with nothing shown; any answer in flight is dropped. */
  function reset(): void {
    seq++;
    Object.assign(state, { rows: [], loading: false, error: null, page: 1, totalPages: 1, hasMore: false, savedAt: 0, account: 'primary' });
  }

  async function loadMain(mine: number, cid: number, fresh: boolean): Promise<void> {
    if (fresh) state.page = 1;
    const page = state.page;
    const q = state.search.trim();
    const query: QueryMap = { page: String(page) };
    if (state.direction) query.direction = state.direction;
    if (q) query.q = q;
    const plain = page === 1 && !state.direction && !q;
    try {
      const answer = await source.get(`/api/bank/transactions/${cid}`, query);
      if (mine !== seq) return;
      const read = readMainPage(answer);
      state.rows = read.rows;
      state.totalPages = read.totalPages;
      state.savedAt = 0;
      state.error = null;
      const name = source.cacheName(cid);
      if (plain && name !== null) cacheSet(name, { rows: read.rows, totalPages: read.totalPages } satisfies SavedTx);
    } catch (e) {
      if (mine !== seq) return;
      state.error = errorText(e);
      const name = fresh && plain ? source.cacheName(cid) : null;
      const saved = name !== null ? cacheGet(name) : null;
      const copy = saved ? readSavedTx(saved.value) : null;
      if (copy && copy.rows.length > 0) {
        state.rows = copy.rows;
        state.totalPages = copy.totalPages;
        state.savedAt = saved!.at;
      } else {
        state.rows = [];
        state.savedAt = 0;
      }
    }
  }

  async function loadOther(mine: number, cid: number, fresh: boolean): Promise<void> {
    const query: QueryMap = { limit: OTHER_PAGE_SIZE };
    const last = state.rows[state.rows.length - 1];
    if (!fresh && last && last.id) query.before = last.id;
    const path = `/api/game/characters/${cid}/bank/accounts/${encodeURIComponent(state.account)}/transactions`;
    try {
      const answer = await source.get(path, query);
      if (mine !== seq) return;
      const read = readOtherPage(answer);
      state.rows = fresh ? read.rows : [...state.rows, ...read.rows];
      state.hasMore = read.hasMore;
      state.error = null;
    } catch (e) {
      if (mine !== seq) return;
      state.error = errorText(e);
      if (fresh) {
        state.rows = [];
        state.hasMore = false;
      }
    }
  }

  /** Loads afresh (page 1, rows replaced) or, with `fresh` false, the current page / older rows. */
  async function load(fresh = true): Promise<void> {
    const cid = source.cid();
    if (cid === null) return;
    const mine = ++seq;
    state.loading = true;
    state.error = null;
    try {
      if (state.account === 'primary') await loadMain(mine, cid, fresh);
      else await loadOther(mine, cid, fresh);
    } finally {
      if (mine === seq) state.loading = false;
    }
  }

  /** Chooses an account: its rows start empty on page 1 and load afresh. */
  function choose(account: string): Promise<void> {
    seq++;
    Object.assign(state, { account, rows: [], page: 1, totalPages: 1, hasMore: false, savedAt: 0, error: null });
    return load(true);
  }

  /** The filter: the main account asks the server again; other accounts filter what is shown. */
  function setDirection(direction: Direction): Promise<void> {
    state.direction = direction;
    return state.account === 'primary' ? load(true) : Promise.resolve();
  }

  /** Moves to another page of the main account. */
  function goPage(page: number): Promise<void> {
    if (state.account !== 'primary' || page < 1 || page > state.totalPages || page === state.page) return Promise.resolve();
    state.page = page;
    return load(false);
  }

  return { state, shownRows, reset, load, choose, setDirection, goPage, more: () => load(false) };
}
