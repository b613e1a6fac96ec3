// KorviRP+ on one server for the pages that show it: the cached subscription status and the live
// purchase state (price or pause), both loaded again with `load()` when the shown server changes.
import { computed, ref } from 'vue';
import { bridge } from '../../bridge';
import type { Region } from '../../bridge';
import { useCachedResource } from '../../composables/useCachedResource';
import { regionCacheName } from '../../stores/session';
import { isActive, readPurchase, readSub } from './plus';
import type { PurchaseState } from './plus';

/** `region` gives the server to show, or null while there is none to ask. */
export function usePlus(region: () => Region | null) {
  const sub = useCachedResource(
    () => {
      const r = region();
      return r ? regionCacheName(r, 'sub') : null;
    },
    () => bridge.api.get(region()!, '/api/subscription/status'),
  );
  const purchase = ref<PurchaseState | null>(null);

  async function loadPurchase(r: Region) {
    try {
      const answer = readPurchase(await bridge.api.get(r, '/api/subscription/purchase-state'));
      if (r === region()) purchase.value = answer;
    } catch {
      // The buying card then shows no price.
    }
  }

  /** Forgets the last server's purchase state and asks the shown server again. */
  function load() {
    purchase.value = null;
    const r = region();
    if (!r) return;
    void sub.load();
    void loadPurchase(r);
  }

  const status = computed(() => readSub(sub.data));
  const active = computed(() => isActive(status.value));
  return { sub, purchase, status, active, load };
}
