// The small local cache of screens: the last answer of a page under "dvn.cache.<name>", so a page can
// show it (marked by its time) while it loads again. Every storage failure is swallowed.

const PREFIX = 'dvn.cache.';
/** Entries whose stored text would be longer are not written. */
export const CACHE_LIMIT = 400_000;

export interface CacheEntry<T = unknown> {
  at: number;
  value: T;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The entry under `name`, or null when it is missing, not JSON or has no numeric "at". */
export function cacheGet<T = unknown>(name: string): CacheEntry<T> | null {
  try {
    const text = storage()?.getItem(PREFIX + name);
    if (text == null) return null;
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== 'object' || parsed === null) return null;
    const at = (parsed as { at?: unknown }).at;
    if (typeof at !== 'number' || !Number.isFinite(at)) return null;
    return { at, value: (parsed as { value: T }).value };
  } catch {
    return null;
  }
}

/** Stores `value` with the present time unless its text exceeds the limit (the old entry then stays). */
export function cacheSet(name: string, value: unknown, now: number = Date.now()): void {
  try {
    const text = JSON.stringify({ at: now, value });
    if (text === undefined || text.length > CACHE_LIMIT) return;
    storage()?.setItem(PREFIX + name, text);
  } catch {
    // Quota or disabled storage: the cache behaves as empty.
  }
}

/** The name of a cache entry that belongs to one user. */
export function userCacheKey(name: string, userId: string | number): string {
  return `${name}.user.${userId}`;
}

function removeWhere(test: (key: string) => boolean): void {
  try {
    const s = storage();
    if (!s) return;
    const keys: string[] = [];
    for (let i = 0; i < s.length; i++) {
      const key = s.key(i);
      if (key !== null && test(key)) keys.push(key);
    }
    for (const key of keys) s.removeItem(key);
  } catch {
    // Nothing to clear.
  }
}

/** Removes every user-scoped entry of `name`. */
export function clearUserCache(name: string): void {
  removeWhere((key) => key.startsWith(`${PREFIX}${name}.user.`));
}

/** Removes every cached screen. */
export function clearCache(): void {
  removeWhere((key) => key.startsWith(PREFIX));
}

/** Reads a local storage key; null when missing or unreadable. */
export function readLocal(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes a local storage key; failures are ignored. */
export function writeLocal(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Ignored: the setting then lives only in memory.
  }
}
