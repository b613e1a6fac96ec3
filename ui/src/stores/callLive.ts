// What the update bar needs of the call and live-broadcast stores, through one adapter: whether the
// player is in a call, and their role in the live room they are in. Until those stores exist the
// adapter answers "not in a call, in no room"; the chat interface registers its stores here.

export interface CallLiveState {
  /** The call store's `inCall`: its status is not "idle". */
  inCall: boolean;
  /** The live store's `room`, or null. */
  liveRoom: unknown;
  /** The live store's `role` in that room ("host", "viewer", ...), or null. */
  liveRole: string | null;
}

const NOT_BUSY: CallLiveState = { inCall: false, liveRoom: null, liveRole: null };

let source: () => CallLiveState = () => NOT_BUSY;

/**
 * Registers the reader of the call and live stores. It runs inside the update bar's computed values,
 * so reading Pinia state there keeps the bar reactive.
 */
export function setCallLiveSource(read: (() => CallLiveState) | null): void {
  source = read ?? (() => NOT_BUSY);
}

export function callLiveState(): CallLiveState {
  return source();
}
