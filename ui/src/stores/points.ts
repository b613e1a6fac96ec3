// The points store: the Korvi Points balance of each signed-in server. The balance is the account's own
// points plus every character's; the last answer is cached so the top bar shows it at once.
import { defineStore } from 'pinia';
import { bridge, errorKind } from '../bridge';
import type { Region } from '../bridge';
import { cacheGet, cacheSet } from './cache';
import { useAppStore } from './app';
import { foldRegion, regionCacheName, useSessionStore } from './session';
import { plugPoints } from './accountSources';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** "account" plus the "kp" of every character; anything that is not a number counts 0. */
export function pointsTotal(data: unknown): number {
  if (!isObject(data)) return 0;
  const chars = Array.isArray(data.characters) ? data.characters : [];
  return chars.reduce((sum: number, c) => sum + (isObject(c) ? num(c.kp) : 0), num(data.account));
}

interface RegionPoints {
  data: Obj | null;
  at: number;
  loading: boolean;
}

const blank = (): RegionPoints => ({ data: null, at: 0, loading: false });
const running = new Map<Region, Promise<void>>();

export const usePointsStore = defineStore('points', {
  state: () => ({
    r: { en: blank(), bs: blank(), vc: blank() } as Record<Region, RegionPoints>,
  }),
  getters: {
    /** The balance of the active region, or null when it is not signed in or not known. */
    balance(): number | null {
      const region = foldRegion(useAppStore().region) ?? 'en';
      if (!useSessionStore().s[region].signedIn) return null;
      const data = this.r[region].data;
      return data ? pointsTotal(data) : null;
    },
  },
  actions: {
    balanceOf(which: Region): number | null {
      const region = foldRegion(which) ?? 'en';
      if (!useSessionStore().s[region].signedIn) return null;
      const data = this.r[region].data;
      return data ? pointsTotal(data) : null;
    },

    load(which?: Region): Promise<void> {
      const region = foldRegion(which ?? useAppStore().region) ?? 'en';
      if (!useSessionStore().s[region].signedIn) {
        this.r[region] = blank();
        return Promise.resolve();
      }
      const joined = running.get(region);
      if (joined) return joined;
      const job = this.run(region).finally(() => running.delete(region));
      running.set(region, job);
      return job;
    },

    async run(region: Region) {
      const rec = this.r[region];
      const name = regionCacheName(region, 'game.kp');
      if (!rec.data) {
        const cached = cacheGet(name);
        if (cached && isObject(cached.value)) Object.assign(rec, { data: cached.value, at: cached.at });
      }
      rec.loading = true;
      try {
        const answer = await bridge.api.get(region, '/api/game/kp');
        const now = Date.now();
        if (isObject(answer)) {
          Object.assign(this.r[region], { data: answer, at: now });
          cacheSet(name, answer, now);
        }
      } catch (e) {
        if (errorKind(e) === 'session_expired') this.r[region] = blank();
      } finally {
        this.r[region].loading = false;
      }
    },
  },
});

plugPoints(usePointsStore);
