// The friends store: each signed-in server's friends with their presence, friend requests, blocked
// players, conversations and the player's friend code, and the friend actions. It reaches the portal
// only through "api_request", follows the session store and keeps the last list in the local cache so
// the rail fills at once after a restart.
import { defineStore } from 'pinia';
import { watch } from 'vue';
import { bridge, errorKind, errorText } from '../bridge';
import type { Region } from '../bridge';
import { t } from '../i18n/i18n';
import { formatRelative } from '../i18n/format';
import { cacheGet, cacheSet, readLocal, writeLocal } from './cache';
import { useAppStore } from './app';
import { REGIONS, foldRegion, regionCacheName, regionLabel, useSessionStore } from './session';
import { useShellStore } from '../shell/shellStore';
import { plugFriends } from './accountSources';
import type { FriendPresence, FriendView } from './accountSources';

export const REFRESH_MS = 60_000;
export const FRESH_MS = 120_000;
export const RECENT_MS = 300_000;
export const AWAY_MS = 1_800_000;
export const FOCUS_GAP_MS = 15_000;
export const FRIENDS_CAP = 500;
export const LIST_CAP = 200;
export const SEARCH_CAP = 10;
export const CODE_MAX = 20;
export const SEARCH_MAX = 40;
export const CHARACTER_MAX = 60;
export const OFFLINE_OPEN_KEY = 'korvi.friends.offlineOpen';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const list = (v: unknown, cap: number): Obj[] => (Array.isArray(v) ? v.filter(isObject).slice(0, cap) : []);
const str = (v: unknown): string => (typeof v === 'string' ? v : '');
/** The first `n` code points of a text, so a cut never splits a character. */
export const cutPoints = (text: string, n: number): string => Array.from(text).slice(0, n).join('');

/** The clock of the store; tests put their own in place. */
let clock: () => number = () => Date.now();
export function setFriendsClock(now: (() => number) | null): void {
  clock = now ?? (() => Date.now());
}

type LoadState = 'idle' | 'loading' | 'ok' | 'error';
export type CodeState = LoadState | 'unavailable';

export interface RegionFriends {
  state: LoadState;
  error: string;
  stale: boolean;
  at: number;
  friends: Obj[];
  pending: Obj[];
  outgoing: Obj[];
  blocked: Obj[];
  extras: boolean;
  convs: Obj[];
  code: string;
  codeState: CodeState;
}

const blank = (): RegionFriends => ({
  state: 'idle', error: '', stale: false, at: 0, friends: [], pending: [], outgoing: [], blocked: [],
  extras: false, convs: [], code: '', codeState: 'idle',
});

/** A time member as milliseconds: numbers (seconds or milliseconds) and date texts; else null. */
export function timeOf(v: unknown): number | null {
  if (typeof v === 'number' && Number.isFinite(v) && v > 0) return v < 1e12 ? v * 1000 : v;
  if (typeof v === 'string' && v) {
    const ms = Date.parse(v);
    return Number.isNaN(ms) ? null : ms;
  }
  return null;
}

const truthy = (v: unknown) => v === true || v === 1 || v === '1';

/** When the friend was last active in the launcher ("last_seen"), or null. */
function lastSeenOf(f: Obj): number | null {
  return timeOf(f.last_seen);
}

/** A friend's presence, from the friend's record, whether the region's data is fresh, and the conversation. */
export function presenceOf(
  friend: Obj, fresh: boolean, conv: Obj | null, now: number,
): { presence: FriendPresence; hidden: boolean } {
  let presence: FriendPresence;
  const seen = lastSeenOf(friend);
  const ago = seen === null ? Infinity : now - seen;
  if (truthy(friend.in_game)) presence = 'playing';
  else if (fresh ? friend.is_online === true : ago < RECENT_MS) presence = 'online';
  else if (ago < AWAY_MS) presence = 'away';
  else presence = 'offline';
  let hidden = false;
  const status = conv ? conv.user_status : null;
  if (status === 'invisible') {
    hidden = true;
    if (presence !== 'playing') presence = 'offline';
  } else if (status === 'dnd' && presence === 'online') presence = 'busy';
  else if (status === 'away' && presence === 'online') presence = 'away';
  return { presence, hidden };
}

const ORDER: Record<FriendPresence, number> = { playing: 0, online: 1, busy: 2, away: 3, offline: 4 };

/** Playing, online, busy, away, offline; offline ones newest first (hidden as never seen); then by name. */
export function compareFriends(a: FriendView, b: FriendView): number {
  const byPresence = ORDER[a.presence] - ORDER[b.presence];
  if (byPresence) return byPresence;
  if (a.presence === 'offline') {
    const sa = a.hidden ? -1 : (a.lastSeen ?? -1);
    const sb = b.hidden ? -1 : (b.lastSeen ?? -1);
    if (sa !== sb) return sb - sa;
  }
  return a.username.toLowerCase().localeCompare(b.username.toLowerCase());
}

/** The line under a friend's name. */
export function presenceText(f: FriendView, now: number): string {
  switch (f.presence) {
    case 'playing':
      return f.character ? t('As {name}', { name: f.character }) : t('In the city');
    case 'online':
      return t('Active now');
    case 'busy':
      return t('Do not disturb');
    case 'away':
      return f.lastSeen !== null && now - f.lastSeen >= RECENT_MS
        ? t('Away, active {when}', { when: formatRelative(f.lastSeen, now) })
        : t('Away');
    default:
      if (f.hidden) return t('Offline');
      return f.lastSeen !== null ? t('Last active {when}', { when: formatRelative(f.lastSeen, now) }) : t('Not seen yet');
  }
}

function characterOf(f: Obj): string | null {
  const raw = str(f.character).trim();
  return raw ? cutPoints(raw, CHARACTER_MAX) : null;
}

const idOf = (v: unknown): number | null => {
  const n = typeof v === 'string' && /^\d+$/.test(v) ? Number(v) : v;
  return typeof n === 'number' && Number.isInteger(n) && n > 0 ? n : null;
};

/** The friend's id on a list entry (friend, request or blocked player). */
export function entryId(e: Obj): number | null {
  return idOf(e.id ?? e.player_id ?? e.playerId);
}

export interface AddAnswer {
  accepted: boolean;
  username: string | null;
}

export type FriendAction = 'accept' | 'reject' | 'block' | 'unblock';

// Joined loads, one per region at a time (kept outside the state so they are never made reactive).
const running = new Map<string, Promise<void>>();
let timer: ReturnType<typeof setInterval> | null = null;
const visible = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';

export const useFriendsStore = defineStore('friends', {
  state: () => ({
    r: { en: blank(), bs: blank(), vc: blank() } as Record<Region, RegionFriends>,
    now: clock(),
    users: 0,
    pageUsers: 0,
    lastRefresh: 0,
    listening: false,
    offlineOpen: readLocal(OFFLINE_OPEN_KEY) !== '0',
  }),
  getters: {
    regions(): Region[] {
      const session = useSessionStore();
      return REGIONS.filter((r) => session.s[r].signedIn);
    },
    both(): boolean {
      return this.regions.length === 2;
    },
    all(): FriendView[] {
      const out: FriendView[] = [];
      for (const region of this.regions) {
        const rec = this.r[region];
        const fresh = !rec.stale && rec.at > 0 && this.now - rec.at < FRESH_MS;
        const convs = new Map<number, Obj>();
        for (const c of rec.convs) {
          const id = idOf(c.other_player_id);
          if (id !== null) convs.set(id, c);
        }
        for (const f of rec.friends) {
          const id = entryId(f);
          if (id === null) continue;
          const conv = convs.get(id) ?? null;
          const { presence, hidden } = presenceOf(f, fresh, conv, this.now);
          const unread = conv && typeof conv.unread_count === 'number' && conv.unread_count > 0 ? conv.unread_count : 0;
          out.push({
            key: `${region}:${id}`, id, region, username: str(f.username), presence, hidden,
            lastSeen: lastSeenOf(f), character: characterOf(f), unread,
            lastMessageAt: conv ? timeOf(conv.last_message_at) : null,
          });
        }
      }
      return out.sort(compareFriends);
    },
    online(): FriendView[] {
      return this.all.filter((f) => f.presence !== 'offline');
    },
    onlineCount(): number {
      return this.online.length;
    },
    pending(): Array<Obj & { region: Region }> {
      return this.regions.flatMap((region) => this.r[region].pending.map((e) => ({ ...e, region })));
    },
    outgoing(): Array<Obj & { region: Region }> {
      return this.regions.flatMap((region) => this.r[region].outgoing.map((e) => ({ ...e, region })));
    },
    blocked(): Array<Obj & { region: Region }> {
      return this.regions.flatMap((region) => this.r[region].blocked.map((e) => ({ ...e, region })));
    },
    unreadTotal(): number {
      return this.all.reduce((sum, f) => sum + f.unread, 0);
    },
    loading(): boolean {
      return this.regions.some((r) => this.r[r].state === 'loading');
    },
    loaded(): boolean {
      return this.regions.length > 0 && this.regions.every((r) => this.r[r].at > 0 || this.r[r].stale);
    },
    stale(): boolean {
      return this.regions.some((r) => this.r[r].stale);
    },
    /** The oldest time of the regions shown stale, or 0. */
    staleAt(): number {
      const times = this.regions.filter((r) => this.r[r].stale && this.r[r].at > 0).map((r) => this.r[r].at);
      return times.length ? Math.min(...times) : 0;
    },
    error(): string {
      for (const r of this.regions) if (this.r[r].error) return this.r[r].error;
      return '';
    },
  },
  actions: {
    playingOn(region: Region): FriendView[] {
      return this.all.filter((f) => f.region === region && f.presence === 'playing');
    },
    find(key: string): FriendView | null {
      return this.all.find((f) => f.key === key) ?? null;
    },
    setOfflineOpen(open: boolean) {
      this.offlineOpen = open;
      writeLocal(OFFLINE_OPEN_KEY, open ? '1' : '0');
    },

    attach(page = false) {
      this.users++;
      if (page) this.pageUsers++;
      this.listen();
      if (timer === null) {
        timer = setInterval(() => {
          this.now = clock();
          if (visible()) void this.refresh();
        }, REFRESH_MS);
      }
      void this.refresh().then(() => {
        if (this.pageUsers > 0 && this.regions.some((r) => !this.r[r].extras)) return this.refresh();
      });
    },

    detach(page = false) {
      this.users = Math.max(0, this.users - 1);
      if (page) this.pageUsers = Math.max(0, this.pageUsers - 1);
      if (this.users === 0 && timer !== null) {
        clearInterval(timer);
        timer = null;
      }
    },

    async refresh() {
      this.now = clock();
      this.lastRefresh = this.now;
      await Promise.all(this.regions.map((r) => this.loadRegion(r)));
    },

    listen() {
      if (this.listening) return;
      this.listening = true;
      const onFocus = () => {
        if (visible() && this.users > 0 && clock() - this.lastRefresh >= FOCUS_GAP_MS) void this.refresh();
      };
      if (typeof window !== 'undefined') window.addEventListener('focus', onFocus);
      if (typeof document !== 'undefined') document.addEventListener('visibilitychange', onFocus);
      const session = useSessionStore();
      watch(
        () => REGIONS.map((r) => session.s[r].signedIn),
        (now, before) => {
          REGIONS.forEach((r, i) => {
            if (!now[i]) this.r[r] = blank();
          });
          if (this.users > 0 && now.some((on, i) => on && !before[i])) void this.refresh();
        },
      );
      void useAppStore().listen('notify:event', (p) => {
        if (!isObject(p) || p.kind !== 'ucp_friend') return;
        const region = foldRegion(p.region);
        if (region && this.users > 0 && session.s[region].signedIn) void this.loadRegion(region);
      });
    },

    loadRegion(region: Region): Promise<void> {
      const key = region;
      const joined = running.get(key);
      if (joined) return joined;
      const job = this.runLoad(region).finally(() => running.delete(key));
      running.set(key, job);
      return job;
    },

    async runLoad(region: Region) {
      const app = useAppStore();
      const rec = this.r[region];
      const cacheName = regionCacheName(region, 'friends');
      if (rec.at === 0 && !rec.friends.length) {
        const cached = cacheGet<{ friends?: unknown }>(cacheName);
        if (cached && isObject(cached.value)) {
          rec.friends = list(cached.value.friends, FRIENDS_CAP);
          rec.at = cached.at;
          rec.stale = true;
        }
      }
      rec.state = 'loading';
      if (this.pageUsers > 0 && rec.codeState === 'idle') void this.loadCode(region);
      try {
        const answer = await bridge.api.get(region, '/api/friends');
        const friends = list(isObject(answer) ? answer.friends : null, FRIENDS_CAP);
        const now = clock();
        Object.assign(this.r[region], { friends, at: now, stale: false, error: '', state: 'ok' });
        this.now = now;
        cacheSet(cacheName, { friends }, now);
        app.markNetwork(null);
      } catch (e) {
        if (errorKind(e) === 'session_expired') {
          this.r[region] = blank();
        } else {
          const cur = this.r[region];
          Object.assign(cur, { error: errorText(e), state: 'error', stale: cur.friends.length > 0 || cur.at > 0 });
          app.markNetwork(e);
        }
        return;
      }
      const target = this.r[region];
      const lists: Array<Promise<void>> = [
        bridge.api.get(region, '/api/friends/pending').then((a) => {
          target.pending = list(isObject(a) ? a.pending : null, LIST_CAP);
        }),
        bridge.api.get(region, '/api/messages').then((a) => {
          target.convs = list(isObject(a) ? a.conversations : null, Infinity);
        }),
      ];
      if (this.pageUsers > 0) {
        let back = 0;
        const extra = (path: string, member: 'outgoing' | 'blocked') =>
          bridge.api.get(region, path).then((a) => {
            target[member] = list(isObject(a) ? a[member] : null, LIST_CAP);
            if (++back === 2) target.extras = true;
          });
        lists.push(extra('/api/friends/outgoing', 'outgoing'), extra('/api/friends/blocked', 'blocked'));
      }
      await Promise.allSettled(lists);
    },

    async loadCode(region: Region) {
      const rec = this.r[region];
      rec.codeState = 'loading';
      try {
        const a = await bridge.api.get(region, '/api/friends/code');
        const code = isObject(a) ? str(a.code) : '';
        this.r[region].code = code;
        this.r[region].codeState = code ? 'ok' : 'error';
      } catch (e) {
        this.r[region].codeState = errorKind(e) === 'not_found' ? 'unavailable' : 'error';
      }
    },

    async search(region: Region, text: string): Promise<Obj[]> {
      const q = cutPoints(text.trim(), SEARCH_MAX);
      if (Array.from(q).length < 2) return [];
      try {
        const a = await bridge.api.get(region, '/api/friends/search', { q });
        return list(isObject(a) ? a.players : null, SEARCH_CAP);
      } catch (e) {
        useAppStore().notify('bad', errorText(e));
        return [];
      }
    },

    answerOf(a: unknown): AddAnswer {
      const message = isObject(a) ? str(a.message) : '';
      const username = isObject(a) && typeof a.username === 'string' && a.username ? a.username : null;
      return { accepted: message.toLowerCase().includes('accepted'), username };
    },

    async add(region: Region, playerId: number): Promise<AddAnswer | null> {
      try {
        const a = await bridge.api.post(region, '/api/friends/add', { playerId });
        void this.loadRegion(region);
        return this.answerOf(a);
      } catch (e) {
        useAppStore().notify('bad', errorText(e));
        return null;
      }
    },

    async addByCode(region: Region, code: string): Promise<AddAnswer | null> {
      try {
        const a = await bridge.api.post(region, '/api/friends/add-by-code', { code: cutPoints(code.trim(), CODE_MAX) });
        void this.loadRegion(region);
        return this.answerOf(a);
      } catch (e) {
        const unavailable = errorKind(e) === 'not_found' && this.r[region].codeState === 'unavailable';
        useAppStore().notify('bad', unavailable
          ? t('Friend codes are not on {server} yet. Add them by username instead.', { server: regionLabel(region) })
          : errorText(e));
        return null;
      }
    },

    async act(region: Region, action: FriendAction, id: number): Promise<boolean> {
      try {
        await bridge.api.post(region, `/api/friends/${action}/${id}`);
      } catch (e) {
        useAppStore().notify('bad', errorText(e));
        return false;
      }
      const rec = this.r[region];
      const without = (xs: Obj[]) => xs.filter((x) => entryId(x) !== id);
      if (action === 'accept' || action === 'reject') rec.pending = without(rec.pending);
      else if (action === 'unblock') rec.blocked = without(rec.blocked);
      else rec.friends = without(rec.friends);
      void this.loadRegion(region);
      return true;
    },

    async remove(region: Region, id: number): Promise<boolean> {
      try {
        await bridge.api.del(region, `/api/friends/remove/${id}`);
      } catch (e) {
        useAppStore().notify('bad', errorText(e));
        return false;
      }
      const rec = this.r[region];
      rec.friends = rec.friends.filter((x) => entryId(x) !== id);
      void this.loadRegion(region);
      return true;
    },

    async regenerateCode(region: Region): Promise<boolean> {
      try {
        const a = await bridge.api.post(region, '/api/friends/code/regenerate');
        const code = isObject(a) ? str(a.code) : '';
        if (code) Object.assign(this.r[region], { code, codeState: 'ok' });
        return !!code;
      } catch (e) {
        useAppStore().notify('bad', errorText(e));
        return false;
      }
    },

    /** Zeroes the conversation's unread count; the shell's unread counter follows for the active region. */
    markRead(region: Region, playerId: number) {
      const conv = this.r[region].convs.find((c) => idOf(c.other_player_id) === playerId);
      if (conv) conv.unread_count = 0;
      if (region === useSessionStore().region) void useShellStore().refreshUnread();
    },

    noteMessage(region: Region, playerId: number, username: string, text: string, time: number | string) {
      const rec = this.r[region];
      const conv = rec.convs.find((c) => idOf(c.other_player_id) === playerId);
      if (conv) {
        conv.last_message = text;
        conv.last_message_at = time;
      } else {
        rec.convs.unshift({
          other_player_id: playerId, other_username: username, last_message: text, last_message_at: time, unread_count: 0,
        });
      }
    },
  },
});

plugFriends(useFriendsStore);
