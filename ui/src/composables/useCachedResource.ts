// One loader for every page that shows backend data: the last answer is kept in the local screen cache
// under the page's key and shown, marked stale with its time, until a fresh answer arrives.
import { reactive } from 'vue';
import { errorKind, errorText } from '../bridge';
import type { ErrorKind } from '../bridge';
import { cacheGet, cacheSet } from '../stores/cache';
import { useAppStore } from '../stores/app';

export interface CachedResource<T> {
  /** The data shown: fresh, or the cached copy while `stale`. */
  data: T | null;
  /** When `data` was fetched (Unix milliseconds); 0 while there is none. */
  at: number;
  loading: boolean;
  /** The translated sentence of the last failure, or null. */
  error: string | null;
  /** The kind of the last failure, or null. */
  kind: ErrorKind | null;
  /** `data` is an older copy, not the answer of the last load. */
  stale: boolean;
  /** Shows the cached copy when nothing is shown, then loads afresh. */
  load: () => Promise<void>;
}

/**
 * `key` gives the cache name of what is loaded now (null: nothing is cached, for example while no
 * region is signed in); `loader` fetches it. Answers arriving for an older load, or for another key
 * than the one now asked for, are dropped, so a region switch never shows the other region's data.
 */
export function useCachedResource<T>(key: () => string | null, loader: () => Promise<T>): CachedResource<T> {
  let seq = 0;
  /** The key the shown data belongs to. */
  let shownKey: string | null = null;

  const state = reactive({
    data: null,
    at: 0,
    loading: false,
    error: null,
    kind: null,
    stale: false,
    load,
  }) as CachedResource<T>;

  function markNetwork(error: unknown) {
    try {
      useAppStore().markNetwork(error);
    } catch {
      // No store (a test without Pinia): nothing to mark.
    }
  }

  async function load(): Promise<void> {
    const mine = ++seq;
    const name = key();
    if (name !== shownKey) {
      // Another key (another region or user): what is shown belongs to the old one.
      state.data = null;
      state.at = 0;
      state.stale = false;
      state.error = null;
      state.kind = null;
      shownKey = name;
    }
    if (state.data === null && name !== null) {
      const cached = cacheGet<T>(name);
      if (cached && cached.value !== null && cached.value !== undefined) {
        state.data = cached.value;
        state.at = cached.at;
        state.stale = true;
      }
    }
    state.loading = true;
    try {
      const value = await loader();
      if (mine !== seq) return;
      const at = Date.now();
      state.data = value;
      state.at = at;
      state.stale = false;
      state.error = null;
      state.kind = null;
      if (name !== null) cacheSet(name, value, at);
      markNetwork(null);
    } catch (e) {
      if (mine !== seq) return;
      state.error = errorText(e);
      state.kind = errorKind(e);
      if (state.data !== null) state.stale = true;
      markNetwork(e);
    } finally {
      if (mine === seq) state.loading = false;
    }
  }

  return state;
}
