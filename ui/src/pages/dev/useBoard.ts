// What the ideas board and mod requests share on screen: the list from the cached loader with its
// search pause, votes (one in flight per entry), the open entry with its comments, and the
// developer's save. Each board gives its paths and list member.
import { computed, onBeforeUnmount, reactive, ref } from 'vue';
import { bridge, errorText } from '../../bridge';
import { useCachedResource } from '../../composables/useCachedResource';
import { cutChars } from '../../account/limits';
import { t } from '../../i18n/i18n';
import { useAppStore } from '../../stores/app';
import { list, obj, readId } from '../city/city';
import type { Rec } from '../city/city';
import { HUB_REGION } from './access';
import { applyVote, canComment, TEXT_LIMITS } from './boards';

/** How long typing must pause before the search runs. */
export const SEARCH_PAUSE_MS = 350;

export interface BoardConfig {
  /** "/api/features" or "/api/mod-requests". */
  base: string;
  /** The list's member in the answer. */
  member: string;
  limit: number;
  /** The query of the chosen choices (empty ones left out). */
  filters: () => Record<string, string>;
}

export function useBoard(cfg: BoardConfig) {
  const app = useAppStore();
  const q = ref('');
  const sort = ref<'top' | 'new'>('top');

  const all = useCachedResource<unknown>(
    () => null,
    () => {
      const query: Record<string, string> = { sort: sort.value, limit: String(cfg.limit) };
      const search = q.value.trim();
      if (search) query.q = search;
      for (const [k, v] of Object.entries(cfg.filters())) if (v) query[k] = v;
      return bridge.api.get(HUB_REGION, cfg.base, query);
    },
  );
  /** Rows with votes written in since the last load. */
  const voted = ref<Rec[] | null>(null);
  const rows = computed<Rec[]>(() => voted.value ?? list(obj(all.data)[cfg.member]));
  async function load() {
    await all.load();
    voted.value = null;
  }

  let searchTimer: ReturnType<typeof setTimeout> | null = null;
  function onSearch(e: Event) {
    q.value = cutChars((e.target as HTMLInputElement).value, TEXT_LIMITS.search);
    if (searchTimer) clearTimeout(searchTimer);
    searchTimer = setTimeout(() => {
      searchTimer = null;
      void load();
    }, SEARCH_PAUSE_MS);
  }
  onBeforeUnmount(() => {
    if (searchTimer) clearTimeout(searchTimer);
  });

  // The open entry.
  const openId = ref<number | null>(null);
  const open = ref<Rec | null>(null);
  const openError = ref<string | null>(null);
  let openSeq = 0;
  async function loadOpen() {
    const id = openId.value;
    if (id === null) return;
    const mine = ++openSeq;
    try {
      const got = obj(await bridge.api.get(HUB_REGION, `${cfg.base}/${id}`));
      if (mine !== openSeq || openId.value !== id) return;
      open.value = got;
      openError.value = null;
    } catch (e) {
      if (mine === openSeq && openId.value === id) openError.value = errorText(e);
    }
  }
  function show(id: number | null) {
    if (id === null) return;
    openId.value = id;
    open.value = null;
    openError.value = null;
    comment.value = '';
    void loadOpen();
  }
  function close() {
    openId.value = null;
    open.value = null;
    openError.value = null;
    openSeq++;
  }

  // Votes: one in flight per entry; the answer goes into every shown copy.
  const voting = reactive(new Set<number>());
  async function vote(entry: Rec) {
    const id = readId(entry.id);
    if (id === null || voting.has(id)) return;
    voting.add(id);
    const path = `${cfg.base}/${id}/vote`;
    try {
      const answer = entry.myVote === true ? await bridge.api.del(HUB_REGION, path) : await bridge.api.post(HUB_REGION, path);
      const next = applyVote(rows.value, open.value, id, answer);
      voted.value = next.rows;
      open.value = next.open;
    } catch (e) {
      app.notify('bad', errorText(e));
    } finally {
      voting.delete(id);
    }
  }

  // Comments.
  const comment = ref('');
  const posting = ref(false);
  async function postComment() {
    const id = openId.value;
    if (id === null || posting.value || !canComment(comment.value)) return;
    posting.value = true;
    try {
      await bridge.api.post(HUB_REGION, `${cfg.base}/${id}/comments`, { body: comment.value.trim() });
      comment.value = '';
      await loadOpen();
    } catch (e) {
      app.notify('bad', errorText(e));
    } finally {
      posting.value = false;
    }
  }

  // The developer's save.
  const saving = ref(false);
  async function saveStatus(body: Rec) {
    const id = openId.value;
    if (id === null || saving.value) return;
    saving.value = true;
    try {
      await bridge.api.patch(HUB_REGION, `${cfg.base}/${id}/status`, body);
      app.notify('ok', t('Saved.'));
      await loadOpen();
      void load();
    } catch (e) {
      app.notify('bad', errorText(e));
    } finally {
      saving.value = false;
    }
  }

  return {
    q, sort, all, rows, load, onSearch, openId, open, openError, show, close, loadOpen, voting, vote, comment, posting,
    postComment, saving, saveStatus,
  };
}

export type Board = ReturnType<typeof useBoard>;
