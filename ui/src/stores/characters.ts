// The characters of each signed-in region, as the home, library and server pages show them. The last
// list of a region is cached, so the Play dialog can name a character and tell a new player.
import { defineStore } from 'pinia';
import { bridge } from '../bridge';
import { cacheSet } from './cache';
import { cachedCharacters, charactersCacheName } from '../play/playController';
import type { CachedCharacter } from '../play/playController';
import type { PlayRegion } from './launch';

export type CharactersState = 'idle' | 'loading' | 'ok' | 'error';

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The characters of an "/api/characters" answer ({"characters": [...]} or a bare list); malformed ones are skipped. */
export function readCharacters(answer: unknown): CachedCharacter[] {
  const list = Array.isArray(answer) ? answer : isObject(answer) && Array.isArray(answer.characters) ? answer.characters : [];
  return list.filter(isObject).flatMap((c) => {
    const id = c.id;
    if (typeof id !== 'number' || !Number.isFinite(id)) return [];
    const name = [c.first_name, c.last_name].filter((p) => typeof p === 'string').join(' ').trim()
      || (typeof c.name === 'string' ? c.name.trim() : '');
    const minutes = typeof c.playtime_minutes === 'number' && Number.isFinite(c.playtime_minutes) ? Math.max(0, c.playtime_minutes) : 0;
    const last = typeof c.last_played === 'string' && !Number.isNaN(Date.parse(c.last_played)) ? c.last_played : null;
    return [{ id, name, playtime_minutes: minutes, last_played: last }];
  });
}

const lastOf = (c: CachedCharacter) => (c.last_played ? Date.parse(c.last_played) : 0);

/** Most recently played first; never played last, in their listed order. */
export function byLastPlayed(list: readonly CachedCharacter[]): CachedCharacter[] {
  return list.map((c, i) => ({ c, i })).sort((a, b) => lastOf(b.c) - lastOf(a.c) || a.i - b.i).map((x) => x.c);
}

/** Total minutes and the newest play of a list. */
export function playSummary(list: readonly CachedCharacter[]): { minutes: number; last: number | null } {
  const minutes = list.reduce((sum, c) => sum + (c.playtime_minutes ?? 0), 0);
  const last = Math.max(0, ...list.map(lastOf));
  return { minutes, last: last > 0 ? last : null };
}

export const useCharactersStore = defineStore('characters', {
  state: () => ({
    lists: { en: null, vc: null } as Record<PlayRegion, CachedCharacter[] | null>,
    states: { en: 'idle', vc: 'idle' } as Record<PlayRegion, CharactersState>,
  }),
  actions: {
    /** Shows the cached list at once, then asks the backend; a failure keeps the cached list. */
    async load(region: PlayRegion) {
      this.lists[region] ??= cachedCharacters(region);
      this.states[region] = 'loading';
      try {
        const list = readCharacters(await bridge.api.get(region, '/api/characters'));
        this.lists[region] = list;
        this.states[region] = 'ok';
        cacheSet(charactersCacheName(region), list);
      } catch {
        this.states[region] = 'error';
      }
    },
    drop(region: PlayRegion) {
      this.lists[region] = null;
      this.states[region] = 'idle';
    },
  },
});
