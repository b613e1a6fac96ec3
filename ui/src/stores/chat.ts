// The chat store: what the interface knows of Korvi Chat, built from the core's chat events. The
// account record comes with "korvichat:session", the connection's state with "korvichat:state", and
// everything else from the gateway's events ("korvichat:event", {"t": name, "d": payload}): READY
// starts the picture afresh (the core replays READY and the events after it whenever the store asks,
// so a replay always rebuilds it from scratch) and later events keep it current. The player's own
// profile with badges and cosmetics, friends with their presence, unread counts and the recipients a
// share can go to are read from here; sending goes through the core, which checks and limits it.
import { defineStore } from 'pinia';
import { bridge, on } from '../bridge';
import type { Json } from '../bridge';

export type ChatConnectionState =
  | 'signed_out' | 'connecting' | 'ready' | 'resuming' | 'reconnecting' | 'offline' | 'onboarding' | 'banned'
  | 'outdated' | 'superseded' | 'unavailable';

const STATES: readonly ChatConnectionState[] = [
  'signed_out', 'connecting', 'ready', 'resuming', 'reconnecting', 'offline', 'onboarding', 'banned', 'outdated',
  'superseded', 'unavailable',
];

export type PresenceStatus = 'online' | 'idle' | 'dnd' | 'invisible' | 'offline';
/** The games a player's activity can name. */
export type GameWord = 'korvirp' | 'vardel' | 'voice' | 'gravlox';
export type Activity = { kind: 'in_call' } | { kind: 'playing'; game: GameWord };

export interface ChatLink {
  region: string;
  username?: string;
  [key: string]: unknown;
}

/** The account record of "korvichat:session". */
export interface ChatAccount {
  links: ChatLink[];
  unlinkedRegions: string[];
  readOnly: boolean;
  onboardingRequired: boolean;
}

/** A chat user as the events describe one: its id, name and the decorations the pages show. */
export interface ChatUser {
  id: string;
  username: string;
  displayName: string | null;
  avatar: string | null;
  handle: string | null;
  pronouns: string | null;
  bio: string | null;
  badges: string[];
  /** The worn cosmetics by slot (name, frame, banner, badge, effect). */
  cosmetics: Record<string, Json>;
}

export interface Presence {
  status: PresenceStatus;
  activity: Activity | null;
}

export interface Friend extends ChatUser {
  presence: Presence;
}

export interface ReadState {
  mentions: number;
  unread: boolean;
}

const OFFLINE: Presence = { status: 'offline', activity: null };
const GAME_WORDS: readonly string[] = ['korvirp', 'vardel', 'voice', 'gravlox'];
const SNOWFLAKE = /^[0-9]{1,20}$/;

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const idOf = (v: unknown): string | null => (typeof v === 'string' && SNOWFLAKE.test(v) ? v : null);
const count = (v: unknown): number => (typeof v === 'number' && Number.isInteger(v) && v > 0 ? v : 0);

/**
 * A profile's badges as names: a list of names, or an object of flags ({"platform": true}) whose set
 * flags are the names.
 */
export function readBadges(v: unknown): string[] {
  if (Array.isArray(v)) return v.filter((b): b is string => typeof b === 'string');
  if (isObject(v)) return Object.keys(v).filter((k) => v[k] === true);
  return [];
}

function readUser(v: unknown): ChatUser | null {
  if (!isObject(v)) return null;
  const id = idOf(v.id);
  if (!id) return null;
  const badges = readBadges(v.badges);
  return {
    id,
    username: text(v.username) ?? '',
    displayName: text(v.display_name),
    avatar: text(v.avatar_url) ?? text(v.avatar),
    handle: text(v.handle),
    pronouns: text(v.pronouns),
    bio: text(v.bio),
    badges,
    cosmetics: isObject(v.cosmetics) ? (v.cosmetics as Record<string, Json>) : {},
  };
}

function readActivity(v: unknown): Activity | null {
  if (!isObject(v)) return null;
  if (v.kind === 'in_call') return { kind: 'in_call' };
  if (v.kind === 'playing' && typeof v.game === 'string' && GAME_WORDS.includes(v.game)) {
    return { kind: 'playing', game: v.game as GameWord };
  }
  return null;
}

function readPresence(v: Obj): Presence {
  const status = v.status;
  return {
    status: status === 'online' || status === 'idle' || status === 'dnd' ? status : 'offline',
    activity: readActivity(v.activity),
  };
}

function readAccount(v: unknown): ChatAccount | null {
  if (!isObject(v)) return null;
  return {
    links: Array.isArray(v.links) ? (v.links.filter(isObject) as ChatLink[]) : [],
    unlinkedRegions: Array.isArray(v.unlinkedRegions) ? v.unlinkedRegions.filter((r): r is string => typeof r === 'string') : [],
    readOnly: v.readOnly === true,
    onboardingRequired: v.onboardingRequired === true,
  };
}

/** The user id of a relationship or presence entry: "user_id", else "id", else the nested user's id. */
const subjectOf = (v: Obj): string | null => idOf(v.user_id) ?? idOf(v.id) ?? (isObject(v.user) ? idOf(v.user.id) : null);

let listening: Promise<void> | null = null;
let answered: Promise<void> | null = null;

export const useChatStore = defineStore('chat', {
  state: () => ({
    state: 'connecting' as ChatConnectionState,
    account: null as ChatAccount | null,
    me: null as ChatUser | null,
    /** Friends by user id, without their presence. */
    friendUsers: {} as Record<string, ChatUser>,
    /** Presence by user id; a user without one is offline. */
    presences: {} as Record<string, Presence>,
    /** Read state by channel id. */
    reads: {} as Record<string, ReadState>,
    focused: null as string | null,
    /** READY has arrived since the store started or was replayed. */
    loaded: false,
  }),

  getters: {
    connected: (s) => s.state === 'ready',
    friends(s): Friend[] {
      const list = Object.values(s.friendUsers).map((u) => ({ ...u, presence: s.presences[u.id] ?? OFFLINE }));
      return list.sort((a, b) => a.username.localeCompare(b.username));
    },
    onlineFriends(): Friend[] {
      return this.friends.filter((f) => f.presence.status !== 'offline');
    },
    /** Everyone a clip or a link can be shared with: the friends, online first. */
    recipients(): Friend[] {
      return [...this.onlineFriends, ...this.friends.filter((f) => f.presence.status === 'offline')];
    },
    mentionCount: (s) => Object.values(s.reads).reduce((n, r) => n + r.mentions, 0),
    unreadAny: (s) => Object.values(s.reads).some((r) => r.unread),
  },

  actions: {
    /** How many friends play one of `games` now. */
    friendsPlaying(games: readonly GameWord[]): number {
      return this.friends.filter((f) => f.presence.activity?.kind === 'playing' && games.includes(f.presence.activity.game)).length;
    },

    /**
     * Listens to the chat events, then asks the core for the state and the replay. Once per page; later
     * calls wait for the first.
     */
    start(): Promise<void> {
      if (!listening) {
        listening = (async () => {
          await on('korvichat:session', (p) => this.applyAccount(p));
          await on('korvichat:state', (p) => this.applyState(p));
          await on('korvichat:event', (p) => this.applyEvent(p));
        })();
      }
      if (!answered) {
        answered = listening.then(() => this.refresh()).catch(() => {
          answered = null;  // a later start asks again
        });
      }
      return answered;
    },

    /** Asks for the state again; the core replays READY and what followed, which rebuilds the store. */
    async refresh() {
      const answer = await bridge.korvichat.status();
      if (isObject(answer)) this.applyState(answer.state);
    },

    applyAccount(payload: unknown) {
      const account = readAccount(payload);
      if (account) this.account = account;
    },

    applyState(payload: unknown) {
      if (typeof payload === 'string' && (STATES as readonly string[]).includes(payload)) {
        this.state = payload as ChatConnectionState;
      }
    },

    /** One gateway event ({"t", "d"}). Unknown events and malformed members change nothing. */
    applyEvent(payload: unknown) {
      if (!isObject(payload) || typeof payload.t !== 'string' || !isObject(payload.d)) return;
      const d = payload.d;
      switch (payload.t) {
        case 'READY': this.applyReady(d); break;
        case 'USER_UPDATE': {
          const user = readUser(d);
          if (user && user.id === this.me?.id) this.me = user;
          else if (user && this.friendUsers[user.id]) this.friendUsers[user.id] = user;
          break;
        }
        case 'PRESENCE_UPDATE': {
          const id = subjectOf(d);
          if (id) this.presences[id] = readPresence(d);
          break;
        }
        case 'RELATIONSHIP_UPDATE': this.applyRelationship(d); break;
        case 'RELATIONSHIP_REMOVE': {
          const id = subjectOf(d);
          if (id) delete this.friendUsers[id];
          break;
        }
        case 'READ_STATE_UPDATE': this.applyReadState(d); break;
        case 'MESSAGE_CREATE': this.applyMessage(d); break;
        default: break;
      }
    },

    applyReady(d: Obj) {
      this.me = readUser(d.user);
      this.friendUsers = {};
      this.presences = {};
      this.reads = {};
      if (Array.isArray(d.relationships)) for (const r of d.relationships) if (isObject(r)) this.applyRelationship(r);
      if (Array.isArray(d.presences)) {
        for (const p of d.presences) {
          if (!isObject(p)) continue;
          const id = subjectOf(p);
          if (id) this.presences[id] = readPresence(p);
        }
      }
      if (Array.isArray(d.read_states)) for (const r of d.read_states) if (isObject(r)) this.applyReadState(r);
      this.loaded = true;
    },

    /** A friend joins the list; any other relationship (pending, blocked) leaves it. */
    applyRelationship(r: Obj) {
      const id = subjectOf(r);
      if (!id) return;
      if (r.type !== 'friend') {
        delete this.friendUsers[id];
        return;
      }
      this.friendUsers[id] = readUser(r.user) ?? this.friendUsers[id] ?? {
        id, username: '', displayName: null, avatar: null, handle: null, pronouns: null, bio: null, badges: [], cosmetics: {},
      };
    },

    applyReadState(r: Obj) {
      const channel = idOf(r.channel_id);
      if (!channel) return;
      const mentions = count(r.mention_count);
      this.reads[channel] = { mentions, unread: r.unread === true || mentions > 0 };
    },

    /** A message in a channel the player is not looking at, from someone else, is unread. */
    applyMessage(m: Obj) {
      const channel = idOf(m.channel_id);
      if (!channel || channel === this.focused) return;
      const author = isObject(m.author) ? idOf(m.author.id) : null;
      if (author && author === this.me?.id) return;
      const mentioned = Array.isArray(m.mentions) && this.me !== null &&
        m.mentions.some((x) => (isObject(x) ? idOf(x.id) : idOf(x)) === this.me?.id);
      const read = this.reads[channel] ?? { mentions: 0, unread: false };
      this.reads[channel] = { mentions: read.mentions + (mentioned ? 1 : 0), unread: true };
    },

    /** Sends one gateway frame (presence 3, typing 4, subscription 5, voice heartbeat 8) through the core. */
    send(op: 3 | 4 | 5 | 8, d: Json) {
      return bridge.korvichat.send(op, d);
    },
    setPresence(status: Exclude<PresenceStatus, 'offline'>, activity: Activity | null = null) {
      return this.send(3, activity ? { status, activity } : { status });
    },
    typing(channelId: string) {
      return this.send(4, { channel_id: channelId });
    },
    /** Tells the core which channel the player reads (null: none); its unread marks clear. */
    async focus(channelId: string | null) {
      await bridge.korvichat.focus(channelId);
      this.focused = channelId;
      if (channelId && this.reads[channelId]) this.reads[channelId] = { mentions: 0, unread: false };
    },
    reconnect() {
      return bridge.korvichat.reconnect();
    },
  },
});
