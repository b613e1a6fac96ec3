// The wiki page's logic: the slug of the route, the answers' shapes, the search as the player types
// and the tree's open and closed groups.
import { reactive } from 'vue';
import { errorText } from '../../bridge';

export const SEARCH_DELAY_MS = 300;
export const SEARCH_MAX_CHARS = 100;
/** Grandchildren listed under the current page's branch before "{n} more on that page". */
export const BRANCH_LIMIT = 40;
export const HOME_ROWS = 5;
export const SECTION_LIMIT = 60;
export const RELATED_LIMIT = 6;

export interface WikiNode {
  id: string | number;
  slug: string;
  title: string;
  children?: WikiNode[];
}

export interface WikiHit {
  id: string | number;
  slug: string;
  title: string;
  anchor?: string;
  snippet?: string;
  summary?: string;
}

export interface WikiCard {
  id: string | number;
  slug: string;
  title: string;
  summary?: string | null;
}

export interface WikiPageAnswer {
  page: {
    title?: string | null;
    summary?: string | null;
    updatedAt?: string | number | null;
    author?: string | null;
    url?: string | null;
    slug?: string | null;
  } | null;
  breadcrumbs?: Array<{ id: string | number; slug: string; title: string }> | null;
  toc?: Array<{ id: string; level: number; text: string }> | null;
  children?: WikiCard[] | null;
  related?: WikiCard[] | null;
  html?: string | null;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The route's segments after "/wiki" joined with "/", without leading or trailing "/"; "" is the home. */
export function slugOfRoute(param: unknown): string {
  const parts = Array.isArray(param) ? param : typeof param === 'string' ? [param] : [];
  return parts.filter((p): p is string => typeof p === 'string').join('/').replace(/^\/+|\/+$/g, '');
}

/** The "tree" list of a tree answer; nodes without a slug or title are left out. */
export function treeOf(answer: unknown): WikiNode[] {
  const list = isObject(answer) ? answer.tree : null;
  return Array.isArray(list) ? list.filter(isNode) : [];
}

function isNode(v: unknown): v is WikiNode {
  return isObject(v) && typeof v.slug === 'string' && typeof v.title === 'string';
}

/** A node's children that are nodes. */
export function childrenOf(node: WikiNode): WikiNode[] {
  return Array.isArray(node.children) ? node.children.filter(isNode) : [];
}

/** The hits of a search answer ("results", empty when missing). */
export function hitsOf(answer: unknown): WikiHit[] {
  const list = isObject(answer) ? answer.results : null;
  return Array.isArray(list) ? (list.filter((h) => isObject(h) && typeof h.slug === 'string') as WikiHit[]) : [];
}

/** A page answer counts only when it has a "page" member. */
export function isPageAnswer(answer: unknown): answer is WikiPageAnswer {
  return isObject(answer) && 'page' in answer;
}

/** The new slug of a moved page, or null. */
export function redirectOf(answer: unknown): string | null {
  return isObject(answer) && typeof answer.redirect === 'string' && answer.redirect ? answer.redirect : null;
}

/** Whether a root group is open: the player's choice when there is one, else whether the slug is under it. */
export function rootOpen(root: WikiNode, toggled: ReadonlyMap<string, boolean>, slug: string): boolean {
  const chosen = toggled.get(root.slug);
  if (chosen !== undefined) return chosen;
  return slug !== '' && slug.split('/')[0] === root.slug;
}

/** Whether a child lists its own children: it is the current page or one of its ancestors. */
export function branchOpen(child: WikiNode, slug: string): boolean {
  return child.slug === slug || slug.startsWith(child.slug + '/');
}

export interface SearchState {
  text: string;
  results: WikiHit[];
  searching: boolean;
  error: string | null;
  /** A search for at least 2 characters is pending or shown. */
  active: boolean;
}

/**
 * Search as the player types: each change cancels the pending search; under 2 characters (after
 * trimming) the results and the error are cleared; otherwise the search runs 300 ms after the last
 * change, and only the answer of the latest search is applied.
 */
export function createWikiSearch(run: (query: string) => Promise<unknown>, delayMs = SEARCH_DELAY_MS) {
  const state = reactive<SearchState>({ text: '', results: [], searching: false, error: null, active: false });
  let timer: ReturnType<typeof setTimeout> | null = null;
  let seq = 0;

  function cancel() {
    if (timer) clearTimeout(timer);
    timer = null;
  }

  function update(text: string) {
    state.text = text;
    cancel();
    const query = text.trim();
    if (Array.from(query).length < 2) {
      state.active = false;
      state.results = [];
      state.error = null;
      state.searching = false;
      seq++;
      return;
    }
    state.active = true;
    timer = setTimeout(() => {
      timer = null;
      const mine = ++seq;
      state.searching = true;
      run(query).then(
        (answer) => {
          if (mine !== seq) return;
          state.results = hitsOf(answer);
          state.error = null;
          state.searching = false;
        },
        (e) => {
          if (mine !== seq) return;
          state.error = errorText(e);
          state.results = [];
          state.searching = false;
        },
      );
    }, delayMs);
  }

  return { state, update, cancel, clear: () => update('') };
}
