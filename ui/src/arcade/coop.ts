// The co-op client of the arcade window: the protocol's frames both ways, the client state the menus
// and the game view observe, connecting through the core's relay (inside the desktop shell) or a
// direct websocket (a plain browser, for development), reconnection during a running match, leaving,
// inputs, discrete choices and drift reports.
import { markRaw, reactive } from 'vue';
import { LockstepMatch, packInput } from './lockstep';
import type { LockstepFrame, PackedInput } from './lockstep';
import type { ArcadeMode, GameFactory, MatchCommand, MatchSetup, PlayerInput } from './sim';

/** The arcade co-op server's host (a setting of the build). */
export const COOP_HOST = 'play.gravlox.korvi.drovanel.net';
export const COOP_URL = `wss://${COOP_HOST}/v1/play`;

export type CoopStatus = 'off' | 'connecting' | 'online';
export type CoopErrorCode =
  | 'signin' | 'ticket' | 'offline' | 'version' | 'full' | 'unknown' | 'started' | 'host' | 'notReady'
  | 'rate' | 'limit' | 'busy' | 'dropped';

export interface LobbyMember {
  slot: number;
  name: string;
  host: boolean;
  ready: boolean;
  online: boolean;
}

export interface CoopLobby {
  code: string;
  mode: string;
  you: number;
  players: LobbyMember[];
}

export interface CoopClientState {
  status: CoopStatus;
  error: string | null;
  name: string;
  lobby: CoopLobby | null;
  match: LockstepMatch | null;
  rtt: number;
}

/** The relay's commands and events, as the bridge offers them. */
export interface CoopRelay {
  netOpen(setup: unknown): Promise<unknown>;
  netSend(text: string): Promise<unknown>;
  netClose(): Promise<unknown>;
  onNet(handler: (payload: unknown) => void): Promise<() => void>;
  onNetClosed(handler: (payload: unknown) => void): Promise<() => void>;
}

/** The part of a browser websocket the direct link uses. */
export interface SocketLike {
  readyState: number;
  send(text: string): void;
  close(): void;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: unknown) => void) | null;
}

export interface CoopDeps {
  inShell: boolean;
  relay: CoopRelay;
  makeGame: () => GameFactory;
  /** A monotonic clock in milliseconds (fractional). */
  now: () => number;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
  openSocket?: (url: string) => SocketLike;
  ticket?: () => unknown;
}

export type SetupProvider = () => unknown;

interface CoopLink {
  send(text: string): void;
  close(): void;
  /** Removes the link's listeners. */
  dispose(): void;
}

export const MAX_RECONNECTS = 6;
export const PING_EVERY_MS = 2000;
export const INPUT_REPEAT_MS = 500;
const NO_RECONNECT = new Set(['ticket', 'version', 'rate']);
const SIGN_IN_CODES = new Set(['unauthorized', 'session_expired']);

/** Attempt n (1-based) waits min(8000, 500 x 2^n) ms: 1, 2, 4, 8, 8, 8 s. */
export function reconnectDelay(attempt: number): number {
  return Math.min(8000, 500 * 2 ** attempt);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;

/** A server's "start" setup, when it is usable: mode classic or hardcore, a uint32 seed, 1 to 4 players. */
export function readMatchSetup(value: unknown): MatchSetup | null {
  if (!isObject(value)) return null;
  if (value.mode !== 'classic' && value.mode !== 'hardcore') return null;
  if (!isCount(value.seed) || value.seed > 0xffffffff) return null;
  const players = value.players;
  if (!Array.isArray(players) || players.length < 1 || players.length > 4 || !players.every(isObject)) return null;
  return value as unknown as MatchSetup;
}

/** A "lobby" frame's lobby, when it has the shape the panel reads. */
export function readLobby(value: unknown): CoopLobby | null {
  if (!isObject(value) || typeof value.code !== 'string' || !Array.isArray(value.players)) return null;
  const players: LobbyMember[] = [];
  for (const p of value.players.slice(0, 4)) {
    if (!isObject(p) || typeof p.slot !== 'number') continue;
    players.push({
      slot: p.slot, name: typeof p.name === 'string' ? p.name : '', host: p.host === true, ready: p.ready === true,
      online: p.online !== false,
    });
  }
  return {
    code: value.code, mode: typeof value.mode === 'string' ? value.mode : 'classic',
    you: typeof value.you === 'number' ? value.you : -1, players,
  };
}

function sameInput(a: PackedInput | null, b: PackedInput): boolean {
  return !!a && a.length === b.length && a.every((v, i) => v === b[i]);
}

export class CoopClient {
  readonly state: CoopClientState;
  private link: CoopLink | null = null;
  private provider: SetupProvider = () => ({});
  private pending: string | null = null;
  private ping: unknown = null;
  private retry: unknown = null;
  private lastInput: PackedInput | null = null;
  private lastInputAt = 0;
  private attempts = 0;
  private noReconnect = false;

  constructor(private readonly deps: CoopDeps) {
    this.state = reactive<CoopClientState>({ status: 'off', error: null, name: '', lobby: null, match: null, rtt: 0 });
  }

  // ---- connecting ----

  async coopConnect(provider: SetupProvider, first?: Record<string, unknown>): Promise<void> {
    this.provider = provider;
    this.noReconnect = false;
    if (this.retry !== null) {
      this.deps.clearTimeout(this.retry);
      this.retry = null;
    }
    const text = first ? JSON.stringify(first) : null;
    if (this.link && this.state.status === 'online') {
      if (text) this.link.send(text);
      return;
    }
    this.pending = text;
    if (this.state.status === 'connecting') return;
    this.state.status = 'connecting';
    this.state.error = null;
    const opened = this.deps.inShell ? await this.openShellLink() : this.openDirectLink();
    if (opened === 'failed') {
      this.state.status = 'off';
      if (!this.state.error) this.state.error = 'offline';
    }
  }

  /** 'open', 'failed', or 'stale' when the link was dropped while it opened (nothing changes then). */
  private async openShellLink(): Promise<'open' | 'failed' | 'stale'> {
    const relay = this.deps.relay;
    let stops: (() => void)[] = [];
    const link: CoopLink = {
      send: (text) => void relay.netSend(text).catch(() => {}),
      close: () => void relay.netClose().catch(() => {}),
      dispose: () => {
        for (const stop of stops) stop();
        stops = [];
      },
    };
    this.link = link;
    // Both listeners are in place before the connection opens, so its first frames cannot be missed.
    stops.push(await relay.onNet((payload) => {
      if (this.link === link && typeof payload === 'string') this.onText(payload);
    }));
    stops.push(await relay.onNetClosed(() => {
      link.dispose();
      this.onClosed(link);
    }));
    if (this.link !== link) {
      link.dispose();
      return 'stale';
    }
    try {
      await relay.netOpen(this.provider());
      return this.link === link ? 'open' : 'stale';
    } catch (e) {
      link.dispose();
      if (this.link !== link) return 'stale';
      this.link = null;
      const kind = isObject(e) ? e.kind : undefined;
      const code = isObject(e) ? e.code : undefined;
      this.state.error = kind === 'session_expired' || (typeof code === 'string' && SIGN_IN_CODES.has(code)) ? 'signin' : 'offline';
      return 'failed';
    }
  }

  private openDirectLink(): 'open' | 'failed' {
    const ticket = typeof window !== 'undefined' && typeof (window as { __GRAVLOX_TICKET__?: unknown }).__GRAVLOX_TICKET__ === 'function'
      ? ((window as unknown as { __GRAVLOX_TICKET__: () => unknown }).__GRAVLOX_TICKET__)()
      : this.deps.ticket?.();
    if (typeof ticket !== 'string' || !ticket) {
      this.state.error = 'signin';
      return 'failed';
    }
    let socket: SocketLike;
    try {
      if (!this.deps.openSocket) throw new Error('no websocket');
      socket = this.deps.openSocket(COOP_URL);
    } catch {
      this.state.error = 'offline';
      return 'failed';
    }
    const link: CoopLink = {
      send: (text) => {
        if (socket.readyState === 1) socket.send(text);
      },
      close: () => socket.close(),
      dispose: () => {},
    };
    this.link = link;
    socket.onopen = () => socket.send(JSON.stringify({ t: 'hello', v: 1, ticket, setup: this.provider() }));
    socket.onmessage = (ev) => {
      if (this.link === link && typeof ev.data === 'string') this.onText(ev.data);
    };
    socket.onclose = () => this.onClosed(link);
    return 'open';
  }

  /** The closing rule, for a link whose connection ended. */
  private onClosed(link: CoopLink): void {
    if (this.link !== link) return;
    this.link = null;
    this.stopPing();
    this.state.status = 'off';
    if (this.noReconnect) return;
    const match = this.state.match;
    if (match && !match.game.isOver() && this.attempts < MAX_RECONNECTS) {
      this.attempts++;
      this.retry = this.deps.setTimeout(() => {
        this.retry = null;
        void this.coopConnect(this.provider);
      }, reconnectDelay(this.attempts));
      return;
    }
    if (this.state.lobby) this.state.error = 'dropped';
    this.state.lobby = null;
  }

  // ---- frames from the server ----

  private onText(text: string): void {
    let frame: unknown;
    try {
      frame = JSON.parse(text);
    } catch {
      return;
    }
    if (isObject(frame)) this.handle(frame);
  }

  private handle(f: Record<string, unknown>): void {
    switch (f.t) {
      case 'welcome':
        this.state.status = 'online';
        this.state.name = typeof f.name === 'string' ? f.name : '';
        this.attempts = 0;
        this.stopPing();
        this.ping = this.deps.setInterval(() => this.send({ t: 'ping', at: this.deps.now() }), PING_EVERY_MS);
        if (this.pending !== null) {
          this.link?.send(this.pending);
          this.pending = null;
        }
        break;
      case 'lobby': {
        const lobby = readLobby(f.lobby);
        if (!lobby) return;
        this.state.lobby = lobby;
        this.state.error = null;
        break;
      }
      case 'start': {
        const setup = readMatchSetup(f.setup);
        const players = setup?.players?.length ?? 0;
        if (!setup || !isCount(f.you) || f.you >= players) return;
        const current = this.state.match;
        // After a reconnection the running match continues.
        if (current && current.game.setup.seed === setup.seed && !current.game.isOver()) return;
        let match: LockstepMatch;
        try {
          match = new LockstepMatch(setup, f.you, this.deps.makeGame());
        } catch (e) {
          console.error('the co-op match could not be built', e);
          return;
        }
        this.state.match = markRaw(match);
        this.lastInput = null;
        break;
      }
      case 'f': {
        if (!isCount(f.k) || !Array.isArray(f.f) || !f.f.every(Array.isArray)) return;
        this.state.match?.push(f.k, f.f as LockstepFrame[]);
        break;
      }
      case 'gone':
        this.state.lobby = null;
        break;
      case 'error':
        if (typeof f.code !== 'string') return;
        this.state.error = f.code;
        if (NO_RECONNECT.has(f.code)) this.noReconnect = true;
        break;
      case 'pong':
        if (typeof f.at === 'number' && Number.isFinite(f.at)) this.state.rtt = Math.round(this.deps.now() - f.at);
        break;
      default:
        break;
    }
  }

  // ---- sending ----

  private send(frame: Record<string, unknown>): void {
    this.link?.send(JSON.stringify(frame));
  }

  private stopPing(): void {
    if (this.ping !== null) {
      this.deps.clearInterval(this.ping);
      this.ping = null;
    }
  }

  create(provider: SetupProvider, mode: ArcadeMode): Promise<void> {
    return this.coopConnect(provider, { t: 'create', mode });
  }

  /** Sends nothing unless the trimmed code has exactly 6 characters. */
  join(provider: SetupProvider, code: string): Promise<void> {
    const trimmed = code.trim();
    if (trimmed.length !== 6) return Promise.resolve();
    return this.coopConnect(provider, { t: 'join', code: trimmed.toUpperCase() });
  }

  toggleReady(): void {
    const lobby = this.state.lobby;
    const me = lobby?.players.find((p) => p.slot === lobby.you);
    this.send({ t: 'ready', on: !(me?.ready ?? false) });
  }

  setMode(mode: ArcadeMode): void {
    this.send({ t: 'mode', mode });
  }

  start(): void {
    this.send({ t: 'start' });
  }

  coopLeave(): void {
    this.noReconnect = true;
    if (this.retry !== null) {
      this.deps.clearTimeout(this.retry);
      this.retry = null;
    }
    this.send({ t: 'leave' });
    this.state.lobby = null;
    this.state.match = null;
    this.stopPing();
    // Dropped before it closes, so the closing rule does nothing afterwards.
    const link = this.link;
    this.link = null;
    this.pending = null;
    if (link) {
      link.dispose();
      link.close();
    }
    this.state.status = 'off';
  }

  /** Back to the menu after a match: the lobby and the connection stay. */
  backToMenu(): void {
    this.state.match = null;
  }

  /** The local input of one animation frame: sent when it changed, carries an action, or every 500 ms. */
  offerInput(input: PlayerInput): void {
    const packed = packInput(input);
    const action = (packed[4] & ~2) !== 0 || packed[5] !== -1 || packed[6] !== 0 || packed[7] !== -1;
    const now = this.deps.now();
    if (sameInput(this.lastInput, packed) && !action && now - this.lastInputAt < INPUT_REPEAT_MS) return;
    this.send({ t: 'in', i: packed });
    this.lastInput = packed;
    this.lastInputAt = now;
  }

  reportDrift(k: number, mine: number, server: number): void {
    this.send({ t: 'drift', k, mine, server });
  }

  /** A discrete choice of a co-op match; it takes effect when a frame brings it back. */
  sendCommand(command: MatchCommand): void {
    this.send({ t: 'cmd', c: command });
  }

  /** The net object the game loop paces a co-op match with. */
  netFor(match: LockstepMatch) {
    return {
      play: match,
      offer: (input: PlayerInput) => this.offerInput(input),
      drift: (tick: number, mine: number, server: number) => this.reportDrift(tick, mine, server),
      rtt: () => this.state.rtt,
    };
  }
}

export const COOP_ERROR_TEXTS: Record<CoopErrorCode, string> = {
  signin: 'Sign in to Korvi Chat in the launcher to play co-op.',
  ticket: 'Sign in to Korvi Chat in the launcher to play co-op.',
  offline: 'The co-op server cannot be reached right now. Try again soon.',
  version: 'Update the launcher to play co-op.',
  full: 'That lobby is full.',
  unknown: 'There is no lobby with that code.',
  started: 'That lobby is already in a match.',
  host: 'Only the host can do that.',
  notReady: 'Everyone needs to be ready first.',
  rate: 'Too much at once. Try again in a moment.',
  limit: 'Co-op is full right now. Try again soon.',
  busy: 'You are already playing somewhere else.',
  dropped: 'The connection to the lobby was lost.',
};

/** The English text of an error code (translated by the caller); null for an unknown code. */
export function coopErrorText(code: string | null): string | null {
  if (!code) return null;
  return Object.prototype.hasOwnProperty.call(COOP_ERROR_TEXTS, code) ? COOP_ERROR_TEXTS[code as CoopErrorCode] : null;
}
