// The player's characters on the current region's server and the one the city pages show: the chosen
// id kept per region in local storage, else the first listed character.
import { computed, ref, watch } from 'vue';
import { bridge } from '../bridge';
import { readLocal, writeLocal } from '../stores/cache';
import { regionCacheName, useSessionStore } from '../stores/session';
import { characterKey, currentOf, parseChosen, readCharacters } from '../pages/city/city';
import { useCachedResource } from './useCachedResource';

export function useCurrentCharacter() {
  const session = useSessionStore();
  const region = computed(() => session.region);
  const list = useCachedResource<unknown>(
    () => (session.signedIn ? regionCacheName(region.value, 'characters') : null),
    () => bridge.api.get(region.value, '/api/characters'),
  );
  const chosen = ref<number | null>(parseChosen(readLocal(characterKey(region.value))));
  const characters = computed(() => readCharacters(list.data));
  const current = computed(() => currentOf(characters.value, chosen.value));
  const id = computed(() => current.value?.id ?? null);

  function pick(next: number) {
    chosen.value = next;
    writeLocal(characterKey(region.value), String(next));
  }

  watch(region, (r) => {
    chosen.value = parseChosen(readLocal(characterKey(r)));
    list.data = null;
    void list.load();
  });

  return { list, characters, current, id, pick, load: () => list.load() };
}
