// The shell store: the state of the layout around the pages (palette, rails, dock, width, unread).
import { defineStore } from 'pinia';
import { bridge } from '../bridge';
import { readLocal, writeLocal } from '../stores/cache';
import { useSessionStore } from '../stores/session';

export const FRIENDS_KEY = 'korvi.shell.friends';
export const RAIL_TAB_KEY = 'korvi.shell.railTab';

export type RailKind = 'hub' | 'game';
export type RailTab = 'messages' | 'friends';

/** The friends-rail switches: {hub: true, game: false}, each overridden by a stored boolean. */
export function readFriendsOn(): Record<RailKind, boolean> {
  const out = { hub: true, game: false };
  const text = readLocal(FRIENDS_KEY);
  if (text === null) return out;
  try {
    const stored: unknown = JSON.parse(text);
    if (typeof stored === 'object' && stored !== null && !Array.isArray(stored)) {
      const s = stored as Record<string, unknown>;
      if (typeof s.hub === 'boolean') out.hub = s.hub;
      if (typeof s.game === 'boolean') out.game = s.game;
    }
  } catch {
    // A damaged value keeps the defaults.
  }
  return out;
}

function readRailTab(): RailTab {
  return readLocal(RAIL_TAB_KEY) === 'messages' ? 'messages' : 'friends';
}

/** Tells the chat store which conversation is docked; set by the chat store when it exists. */
let dockListener: ((channelId: string | null) => void) | null = null;
export function setDockListener(listener: ((channelId: string | null) => void) | null): void {
  dockListener = listener;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const count = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;

export const useShellStore = defineStore('shell', {
  state: () => ({
    paletteOpen: false,
    paletteQuery: '',
    friendsOn: readFriendsOn(),
    width: typeof window !== 'undefined' && typeof window.innerWidth === 'number' ? window.innerWidth : 1440,
    messagesUnread: 0,
    railTab: readRailTab(),
    dockChannelId: null as string | null,
    dockPinned: false,
    railShown: false,
  }),
  getters: {
    friendsFits: (s) => s.width >= 1180,
    railWidth: (s) => (s.dockChannelId ? 380 : 280),
  },
  actions: {
    openPalette(query = '') {
      this.paletteQuery = query;
      this.paletteOpen = true;
    },
    closePalette() {
      this.paletteOpen = false;
    },
    togglePalette() {
      if (this.paletteOpen) this.closePalette();
      else this.openPalette();
    },
    setRailTab(tab: RailTab) {
      this.railTab = tab;
      writeLocal(RAIL_TAB_KEY, tab);
    },
    openDock(channelId: string) {
      this.dockChannelId = channelId;
      this.dockPinned = true;
      this.setRailTab('messages');
      dockListener?.(channelId);
    },
    backToList() {
      this.dockChannelId = null;
      dockListener?.(null);
    },
    closeDock() {
      this.dockChannelId = null;
      this.dockPinned = false;
      dockListener?.(null);
    },
    toggleChat() {
      if (this.dockPinned && this.railTab === 'messages') this.closeDock();
      else {
        this.dockPinned = true;
        this.setRailTab('messages');
      }
    },
    setFriends(kind: RailKind, on: boolean) {
      this.friendsOn = { ...this.friendsOn, [kind]: on };
      writeLocal(FRIENDS_KEY, JSON.stringify(this.friendsOn));
    },
    /** The unread total of the active region: notifications, messages and inbox threads. */
    async refreshUnread() {
      const session = useSessionStore();
      if (!session.signedIn) {
        this.messagesUnread = 0;
        return;
      }
      const region = session.region;
      const part = async (path: string, read: (answer: Record<string, unknown>) => number) => {
        try {
          const answer = await bridge.api.get(region, path);
          return isObject(answer) ? read(answer) : 0;
        } catch {
          return 0;
        }
      };
      const [notes, messages, inbox] = await Promise.all([
        part('/api/notifications/counts', (a) => count(isObject(a.counts) ? a.counts.total : 0)),
        part('/api/messages/unread-count', (a) => count(a.count)),
        part('/api/inbox', (a) =>
          Array.isArray(a.threads)
            ? a.threads.reduce<number>(
                (sum, th) => sum + (isObject(th) ? (th.is_read === false ? 1 : 0) + count(th.unreadReplies) : 0),
                0,
              )
            : 0,
        ),
      ]);
      this.messagesUnread = notes + messages + inbox;
    },
  },
});
