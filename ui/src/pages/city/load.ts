// Loading what belongs to one opened character: every answer carries the turn it was asked in, and an
// answer of an older turn (another character was opened since, or the view closed) is dropped.
import { onBeforeUnmount, reactive } from 'vue';
import { bridge, errorKind, errorText } from '../../bridge';
import type { ErrorKind, QueryMap, Region } from '../../bridge';

export interface Part {
  data: unknown;
  loading: boolean;
  error: string | null;
  kind: ErrorKind | null;
  loaded: boolean;
}

export const blankPart = (): Part => ({ data: null, loading: false, error: null, kind: null, loaded: false });

/** The turns of a view: `next()` starts one (dropping every answer of the ones before), `live(n)` tests one. */
export function useTurns() {
  let turn = 0;
  onBeforeUnmount(() => {
    turn++;
  });
  return { next: () => ++turn, live: (n: number) => n === turn, now: () => turn };
}

/** A part for one character, filled by `fetch` unless its turn has passed. */
export function usePart(turns: ReturnType<typeof useTurns>) {
  const part = reactive(blankPart()) as Part;
  async function fetch(region: Region, path: string, query?: QueryMap | null, keep?: () => boolean): Promise<void> {
    const mine = turns.now();
    const stillWanted = () => turns.live(mine) && (keep ? keep() : true);
    part.loading = true;
    part.error = null;
    part.kind = null;
    try {
      const answer = await bridge.api.get(region, path, query);
      if (!stillWanted()) return;
      part.data = answer;
      part.loaded = true;
    } catch (e) {
      if (!stillWanted()) return;
      part.error = errorText(e);
      part.kind = errorKind(e);
      part.loaded = true;
    } finally {
      if (stillWanted()) part.loading = false;
    }
  }
  function clear() {
    Object.assign(part, blankPart());
  }
  return { part, fetch, clear };
}
