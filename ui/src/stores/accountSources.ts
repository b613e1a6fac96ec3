// What the pages read of the friends and points stores and of the arcade profile, through a small typed
// door. Each source is plugged in where it is created (`plugFriends(useFriendsStore)`); until then a
// reader gets null and shows nothing of it. The shapes are the parts of the stores that other pages rely on.
import { shallowRef } from 'vue';
import type { Region } from '../bridge';

export type FriendPresence = 'playing' | 'online' | 'busy' | 'away' | 'offline';

/** One friend as the friends store shows it. */
export interface FriendView {
  key: string;
  id: number;
  region: Region;
  username: string;
  presence: FriendPresence;
  hidden: boolean;
  lastSeen: number | null;
  character: string | null;
  unread: number;
  lastMessageAt: number | null;
}

/** The friends store as seen from other pages. */
export interface FriendsSource {
  /** Friends of every signed-in region, sorted by presence. */
  all: readonly FriendView[];
  /** Per region: when its friends were last loaded (milliseconds, 0 for never). */
  r: Partial<Record<Region, { at: number }>>;
  onlineCount: number;
  unreadTotal: number;
  /** Incoming friend requests. */
  pending: readonly unknown[];
}

/** The points store as seen from other pages. */
export interface PointsSource {
  /** The balance of the active region, or null when it is not signed in or not loaded. */
  balance: number | null;
}

/** The arcade profile saved on this PC, as the Korvi ID shows it. */
export interface ArcadeSummary {
  /** At least one match was played. */
  played: boolean;
  /** The rank title and its colour. */
  rank: string;
  colour: string | null;
  level: number;
  /** The highest round reached in any map and mode, 0 for none. */
  bestRound: number;
  /** Time played in all matches, in seconds. */
  seconds: number;
}

interface Plugged {
  friends: (() => FriendsSource) | null;
  points: (() => PointsSource) | null;
  arcade: (() => ArcadeSummary | null) | null;
}

const plugged = shallowRef<Plugged>({ friends: null, points: null, arcade: null });

/** Makes the friends store readable; `use` is its `useFriendsStore`. */
export function plugFriends(use: (() => FriendsSource) | null): void {
  plugged.value = { ...plugged.value, friends: use };
}

/** Makes the points store readable; `use` is its `usePointsStore`. */
export function plugPoints(use: (() => PointsSource) | null): void {
  plugged.value = { ...plugged.value, points: use };
}

/** The friends store, or null while this build has none. Reactive when read inside a computed. */
export function friendsSource(): FriendsSource | null {
  const use = plugged.value.friends;
  return use ? use() : null;
}

/** The points store, or null while this build has none. */
export function pointsSource(): PointsSource | null {
  const use = plugged.value.points;
  return use ? use() : null;
}

/** Makes the arcade profile readable; `read` gives its summary (reactive), null while it has none. */
export function plugArcade(read: (() => ArcadeSummary | null) | null): void {
  plugged.value = { ...plugged.value, arcade: read };
}

/** Whether this build has an arcade profile to show at all. */
export function arcadePlugged(): boolean {
  return plugged.value.arcade !== null;
}

/** The arcade profile's summary, or null while this build has none. */
export function arcadeSource(): ArcadeSummary | null {
  const read = plugged.value.arcade;
  return read ? read() : null;
}
