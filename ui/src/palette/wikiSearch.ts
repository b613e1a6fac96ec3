// The palette's wiki search: debounced by 250 ms, and only the answer to the latest query counts.

export interface WikiHit {
  id: string;
  title: string;
  slug: string;
  anchor?: string;
}

export const WIKI_DELAY_MS = 250;
export const WIKI_MAX = 6;

export interface WikiSearchState {
  searching: boolean;
  failed: boolean;
  results: WikiHit[];
}

function readHits(answer: unknown): WikiHit[] {
  const results = (answer as { results?: unknown } | null)?.results;
  if (!Array.isArray(results)) return [];
  const hits: WikiHit[] = [];
  for (const r of results) {
    if (typeof r !== 'object' || r === null) continue;
    const { id, title, slug, anchor } = r as Record<string, unknown>;
    if (typeof title !== 'string' || typeof slug !== 'string' || !title || !slug) continue;
    hits.push({
      id: typeof id === 'string' || typeof id === 'number' ? String(id) : slug,
      title,
      slug,
      ...(typeof anchor === 'string' && anchor ? { anchor } : {}),
    });
    if (hits.length === WIKI_MAX) break;
  }
  return hits;
}

/**
 * Runs wiki searches for a changing query. `search` calls the core; `onChange` sees every state.
 * A new query cancels any pending one; a query shorter than 2 characters clears the results.
 */
export function createWikiSearch(
  search: (query: string) => Promise<unknown>,
  onChange: (state: WikiSearchState) => void,
  delayMs = WIKI_DELAY_MS,
) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let generation = 0;
  const state: WikiSearchState = { searching: false, failed: false, results: [] };
  const emit = () => onChange({ ...state, results: [...state.results] });

  function cancel() {
    if (timer) clearTimeout(timer);
    timer = null;
    generation++;
    if (state.searching) {
      state.searching = false;
      emit();
    }
  }

  function update(rawQuery: string) {
    const query = rawQuery.trim();
    cancel();
    if (Array.from(query).length < 2) {
      state.results = [];
      state.failed = false;
      emit();
      return;
    }
    const mine = generation;
    state.searching = true;
    emit();
    timer = setTimeout(() => {
      timer = null;
      search(query).then(
        (answer) => {
          if (mine !== generation) return;
          state.results = readHits(answer);
          state.failed = false;
          state.searching = false;
          emit();
        },
        () => {
          if (mine !== generation) return;
          state.results = [];
          state.failed = true;
          state.searching = false;
          emit();
        },
      );
    }, delayMs);
  }

  return { update, cancel };
}
