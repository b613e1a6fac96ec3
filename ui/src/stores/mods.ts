// The mods store: the last mods view, the progress of a running engine, the action in progress and the
// last error. The mods page and the play flow share it; every decision is the core's.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { bridge, errorText, on } from '../bridge';
import type { Region } from '../bridge';
import { installedSize as sizeOf, updateCount } from '../pages/mods/mods';
import type { ModsProgress, ModsView } from '../pages/mods/mods';

export const useModsStore = defineStore('mods', () => {
  const view = ref<ModsView | null>(null);
  const loading = ref(false);
  /** A mod id (install or remove of that mod), "update", "repair", "remove" or "ensure". */
  const working = ref<string | null>(null);
  const progress = ref<ModsProgress | null>(null);
  const error = ref<string | null>(null);
  let listening = false;

  const updates = computed(() => updateCount(view.value));
  const installedSize = computed(() => sizeOf(view.value));

  /** Subscribes once per interface to "mods:progress". Nothing listens to "mods:changed". */
  function listen() {
    if (listening) return;
    listening = true;
    void on('mods:progress', (payload) => {
      progress.value = payload as ModsProgress;
    }).catch(() => {
      listening = false;
    });
  }

  async function refresh() {
    listen();
    loading.value = true;
    try {
      view.value = await bridge.mods.list() as ModsView;
      error.value = null;
    } catch (e) {
      error.value = errorText(e);
    } finally {
      loading.value = false;
    }
  }

  /** The common routine of the page's actions: true when the core answered a view. */
  async function act(label: string, call: () => Promise<unknown>): Promise<boolean> {
    listen();
    working.value = label;
    progress.value = null;
    error.value = null;
    try {
      view.value = await call() as ModsView;
      return true;
    } catch (e) {
      error.value = errorText(e);
      return false;
    } finally {
      working.value = null;
      progress.value = null;
    }
  }

  const set = (id: string, enabled: boolean) => act(id, () => bridge.mods.set(id, enabled));
  const updateAll = () => act('update', () => bridge.mods.update());
  const repair = () => act('repair', () => bridge.mods.repair());
  const removeAll = () => act('remove', () => bridge.mods.removeAll());

  /** For the play flow: a failure is passed on to the caller, and error is left as it was. */
  async function ensure(region: Region): Promise<ModsView> {
    listen();
    working.value = 'ensure';
    progress.value = null;
    try {
      const answer = await bridge.mods.ensure(region) as ModsView;
      view.value = answer;
      error.value = null;
      return answer;
    } finally {
      working.value = null;
      progress.value = null;
    }
  }

  return { view, loading, working, progress, error, updates, installedSize, listen, refresh, set, updateAll, repair, removeAll, ensure };
});
