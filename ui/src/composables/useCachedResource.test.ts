import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { ref } from 'vue';
import { useCachedResource } from './useCachedResource';
import { useAppStore } from '../stores/app';

class MemoryStorage {
  map = new Map<string, string>();
  get length() {
    return this.map.size;
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, String(v));
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
}

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  setActivePinia(createPinia());
});
afterEach(() => {
  vi.unstubAllGlobals();
});

/** A loader whose answers the test releases one by one. */
function gate<T>() {
  const pending: Array<{ resolve: (v: T) => void; reject: (e: unknown) => void }> = [];
  const loader = () => new Promise<T>((resolve, reject) => pending.push({ resolve, reject }));
  return { loader, pending };
}

describe('useCachedResource', () => {
  it('shows the cached copy as stale while loading, then the fresh answer, and caches it', async () => {
    storage.setItem('dvn.cache.en.news', JSON.stringify({ at: 1000, value: ['old'] }));
    const { loader, pending } = gate<string[]>();
    const r = useCachedResource(() => 'en.news', loader);
    const done = r.load();
    expect(r.data).toStrictEqual(['old']);
    expect(r.at).toBe(1000);
    expect(r.stale).toBe(true);
    expect(r.loading).toBe(true);
    pending[0]!.resolve(['new']);
    await done;
    expect(r.data).toStrictEqual(['new']);
    expect(r.stale).toBe(false);
    expect(r.loading).toBe(false);
    expect(r.at).toBeGreaterThan(1000);
    expect(JSON.parse(storage.getItem('dvn.cache.en.news')!).value).toStrictEqual(['new']);
    expect(useAppStore().online).toBe(true);
  });

  it('keeps the cached copy on failure with the translated sentence, its kind and the network state', async () => {
    storage.setItem('dvn.cache.en.me', JSON.stringify({ at: 5, value: { n: 1 } }));
    const r = useCachedResource(() => 'en.me', () => Promise.reject({ kind: 'offline', message: 'Invalid credentials' }));
    await r.load();
    expect(r.data).toStrictEqual({ n: 1 });
    expect(r.stale).toBe(true);
    expect(r.error).toBe('That e-mail, username or password is not right.');
    expect(r.kind).toBe('offline');
    expect(useAppStore().online).toBe(false);

    // A failure that is not a command error shows the fallback sentence.
    const plain = useCachedResource(() => null, () => Promise.reject('not allowed'));
    await plain.load();
    expect(plain.error).toBe('Something went wrong');
    expect(plain.kind).toBeNull();
    expect(plain.data).toBeNull();
  });

  it('does not store an answer longer than 400,000 characters and keeps the old entry', async () => {
    const old = JSON.stringify({ at: 1, value: 'small' });
    storage.setItem('dvn.cache.big', old);
    const r = useCachedResource(() => 'big', () => Promise.resolve('x'.repeat(400_000)));
    await r.load();
    expect(r.data).toHaveLength(400_000);
    expect(storage.getItem('dvn.cache.big')).toBe(old);
  });

  it('drops answers of an older load and never shows one key’s data under another', async () => {
    storage.setItem('dvn.cache.vc.x', JSON.stringify({ at: 7, value: 'vc cached' }));
    const region = ref('en');
    const { loader, pending } = gate<string>();
    const r = useCachedResource(() => `${region.value}.x`, loader);
    const first = r.load();
    region.value = 'vc';
    const second = r.load();
    expect(r.data).toBe('vc cached');
    pending[0]!.resolve('en fresh');
    await first;
    expect(r.data).toBe('vc cached');
    expect(r.loading).toBe(true);
    pending[1]!.resolve('vc fresh');
    await second;
    expect(r.data).toBe('vc fresh');
    expect(storage.getItem('dvn.cache.en.x')).toBeNull();
  });

  it('caches nothing without a key and ignores unreadable entries', async () => {
    storage.setItem('dvn.cache.bad', 'not json');
    const bad = useCachedResource(() => 'bad', () => Promise.reject({ kind: 'server', message: 'x' }));
    await bad.load();
    expect(bad.data).toBeNull();
    expect(bad.stale).toBe(false);

    const none = useCachedResource(() => null, () => Promise.resolve(1));
    await none.load();
    expect(none.data).toBe(1);
    expect(storage.length).toBe(1);
  });
});
