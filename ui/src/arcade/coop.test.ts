import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoopClient, coopErrorText, reconnectDelay } from './coop';
import type { CoopRelay } from './coop';
import { FakeGame, fakeGameFactory } from './fakeGame';
import { idleInput } from './sim';

type Handler = (payload: unknown) => void;

/** The relay as the bridge offers it, recording every call in order. */
class FakeRelay implements CoopRelay {
  log: string[] = [];
  sent: string[] = [];
  opens: unknown[] = [];
  net: Handler[] = [];
  closed: Handler[] = [];
  /** What the next opens do: resolve, or reject with this value. */
  refusals: unknown[] = [];
  holdOpen: ((v?: unknown) => void) | null = null;
  hold = false;

  netOpen(setup: unknown) {
    this.log.push('open');
    this.opens.push(setup);
    if (this.hold) return new Promise((resolve) => { this.holdOpen = resolve; });
    const refusal = this.refusals.shift();
    return refusal === undefined ? Promise.resolve(null) : Promise.reject(refusal);
  }
  netSend(text: string) {
    this.sent.push(text);
    return Promise.resolve(null);
  }
  netClose() {
    this.log.push('close');
    return Promise.resolve(null);
  }
  onNet(handler: Handler) {
    this.log.push('listen:net');
    this.net.push(handler);
    return Promise.resolve(() => { this.net = this.net.filter((h) => h !== handler); });
  }
  onNetClosed(handler: Handler) {
    this.log.push('listen:closed');
    this.closed.push(handler);
    return Promise.resolve(() => { this.closed = this.closed.filter((h) => h !== handler); });
  }
  /** The server sends a frame (an object is written as JSON). */
  serve(frame: unknown) {
    const text = typeof frame === 'string' ? frame : JSON.stringify(frame);
    for (const h of [...this.net]) h(text);
  }
  end(code = 1006) {
    for (const h of [...this.closed]) h(code);
  }
  frames(t?: string) {
    return this.sent.map((s) => JSON.parse(s)).filter((f) => t === undefined || f.t === t);
  }
}

const setup = { upgrades: { armor: 1 }, items: {}, prestige: 2 };
const provider = () => setup;
const lobby = (over: Record<string, unknown> = {}) => ({
  t: 'lobby',
  lobby: { code: 'ABC123', mode: 'classic', you: 1, players: [{ slot: 0, name: 'Host', host: true, ready: false, online: true }, { slot: 1, name: 'Me', host: false, ready: false, online: true }], ...over },
});
const start = (seed = 77, players = 2, you = 1) => ({
  t: 'start', you,
  setup: { mode: 'classic', seed, players: Array.from({ length: players }, (_, i) => ({ name: `P${i}`, upgrades: {}, items: {}, prestige: 0 })) },
});

let relay: FakeRelay;
let client: CoopClient;

function makeClient(inShell = true) {
  relay = new FakeRelay();
  client = new CoopClient({
    inShell, relay, makeGame: () => fakeGameFactory, now: () => Date.now(),
    setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as never),
    setInterval: (fn, ms) => setInterval(fn, ms), clearInterval: (h) => clearInterval(h as never),
  });
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  makeClient();
});
afterEach(() => {
  vi.useRealTimers();
});

async function online() {
  await client.create(provider, 'classic');
  relay.serve({ t: 'welcome', name: 'Me' });
  relay.serve(lobby());
}

describe('connecting', () => {
  it('listens before it opens, sends the pending frame after welcome, and replaces it while connecting', async () => {
    relay.hold = true;
    const first = client.create(provider, 'classic');
    await flush();
    expect(client.state.status).toBe('connecting');
    await client.create(provider, 'hardcore');
    expect(relay.opens).toHaveLength(1);
    relay.holdOpen!();
    await first;
    expect(relay.log).toEqual(['listen:net', 'listen:closed', 'open']);
    expect(relay.opens[0]).toEqual(setup);
    expect(relay.sent).toEqual([]);
    relay.serve({ t: 'welcome', name: 'Ana' });
    expect(relay.sent).toEqual(['{"t":"create","mode":"hardcore"}']);
    expect(client.state).toMatchObject({ status: 'online', name: 'Ana', error: null });
    // Online: a later action goes out at once.
    await client.join(provider, ' abc12z ');
    expect(relay.sent.at(-1)).toBe('{"t":"join","code":"ABC12Z"}');
    await client.join(provider, 'abc12');
    expect(relay.sent).toHaveLength(2);
  });

  it('pings every 2 s from welcome and measures the round trip', async () => {
    await online();
    await vi.advanceTimersByTimeAsync(4000);
    const pings = relay.frames('ping');
    expect(pings).toHaveLength(2);
    expect(Object.keys(pings[0])).toEqual(['t', 'at']);
    vi.setSystemTime(pings[1].at + 37.4);
    relay.serve({ t: 'pong', at: pings[1].at });
    expect(client.state.rtt).toBe(37);
  });

  it.each([
    [{ kind: 'session_expired', message: 'Korvi Chat is not signed in' }, 'signin'],
    [{ kind: 'forbidden', message: 'x', code: 'unauthorized' }, 'signin'],
    [{ kind: 'invalid', message: 'x', code: 'session_expired' }, 'signin'],
    [{ kind: 'offline', message: 'The co-op server cannot be reached' }, 'offline'],
    ['Command gravlox_net_open not allowed by ACL', 'offline'],
  ])('a refused open (%j) sets %s and removes its listeners', async (refusal, code) => {
    relay.refusals.push(refusal);
    await client.create(provider, 'classic');
    expect(client.state).toMatchObject({ status: 'off', error: code });
    expect(relay.net).toHaveLength(0);
    expect(relay.closed).toHaveLength(0);
    expect(coopErrorText(client.state.error)).toMatch(/co-op/);
  });

  it('outside the shell opens a websocket and writes the hello itself', async () => {
    makeClient(false);
    const sockets: { sent: string[]; readyState: number; onopen: Handler | null; onmessage: ((e: { data: unknown }) => void) | null; onclose: Handler | null; send(t: string): void; close(): void }[] = [];
    (client as unknown as { deps: { openSocket: unknown; ticket: unknown } }).deps.openSocket = () => {
      const s = { sent: [] as string[], readyState: 1, onopen: null, onmessage: null, onclose: null, send(t: string) { s.sent.push(t); }, close() {} };
      sockets.push(s);
      return s;
    };
    await client.create(provider, 'classic');
    expect(client.state.error).toBe('signin');
    (client as unknown as { deps: { ticket: unknown } }).deps.ticket = () => 'tk';
    await client.create(provider, 'classic');
    sockets[0].onopen!(null);
    expect(sockets[0].sent[0]).toBe('{"t":"hello","v":1,"ticket":"tk","setup":{"upgrades":{"armor":1},"items":{},"prestige":2}}');
    sockets[0].onmessage!({ data: '{"t":"welcome","name":"N"}' });
    expect(sockets[0].sent[1]).toBe('{"t":"create","mode":"classic"}');
  });
});

describe('server frames', () => {
  it('drops data it cannot use', async () => {
    await online();
    relay.serve(start());
    const match = client.state.match!;
    for (const bad of [
      { t: 'f', k: 0.5, f: [[[]]] }, { t: 'f', k: -1, f: [[[]]] }, { t: 'f', k: 0, f: {} }, { t: 'f', k: 0, f: [{}] },
      '{"t":"f"', 'nonsense', { t: 'surprise' }, { t: 1 },
    ]) relay.serve(bad);
    expect(match.received).toBe(0);
    for (const bad of [start(-1), start(2 ** 32), start(1.5), start(5, 5), start(5, 2, 2), { ...start(), setup: { ...start().setup, mode: 'easy' } }])
      relay.serve(bad);
    expect(client.state.match).toBe(match);
    relay.serve({ t: 'f', k: 0, f: [[[]], [[]]] });
    expect(match.received).toBe(2);
  });

  it('keeps the running match after a reconnect, skips frames it holds, and starts a new one on another seed', async () => {
    await online();
    relay.serve(start(77));
    const match = client.state.match!;
    relay.serve({ t: 'f', k: 0, f: [[[]], [[]], [[]]] });
    relay.end(1006);
    expect(client.state.status).toBe('off');
    await vi.advanceTimersByTimeAsync(1000);
    expect(relay.opens).toHaveLength(2);
    relay.serve({ t: 'welcome', name: 'Me' });
    relay.serve(start(77));
    relay.serve({ t: 'f', k: 0, f: [[[]], [[]], [[]], [[]], [[]]] });
    expect(client.state.match).toBe(match);
    expect(match.received).toBe(5);
    expect(match.queue).toHaveLength(5);
    relay.serve(start(78));
    expect(client.state.match).not.toBe(match);
  });

  it('records errors; ticket, version and rate stop reconnection', async () => {
    await online();
    relay.serve(start());
    relay.serve({ t: 'error', code: 'version' });
    expect(client.state.error).toBe('version');
    relay.end();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(relay.opens).toHaveLength(1);
    relay.serve(lobby());
    expect(client.state.error).toBe('version');  // the link is gone: nothing more is read
  });
});

describe('reconnecting and leaving', () => {
  it('reopens after 1, 2, 4, 8, 8 and 8 s during a match, then gives up with the lobby lost', async () => {
    expect([1, 2, 3, 4, 5, 6].map(reconnectDelay)).toEqual([1000, 2000, 4000, 8000, 8000, 8000]);
    await online();
    relay.serve(start());
    for (const delay of [1000, 2000, 4000, 8000, 8000, 8000]) {
      const opens = relay.opens.length;
      relay.end();
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(relay.opens).toHaveLength(opens);
      await vi.advanceTimersByTimeAsync(1);
      expect(relay.opens).toHaveLength(opens + 1);
    }
    relay.end();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(relay.opens).toHaveLength(7);
    expect(client.state).toMatchObject({ status: 'off', error: 'dropped', lobby: null });
    expect(client.state.match).not.toBeNull();
  });

  it('a welcome resets the count; a failed reopening ends the retries', async () => {
    await online();
    relay.serve(start());
    relay.end();
    await vi.advanceTimersByTimeAsync(1000);
    relay.serve({ t: 'welcome', name: 'Me' });
    relay.end();
    await vi.advanceTimersByTimeAsync(1000);
    expect(relay.opens).toHaveLength(3);
    relay.refusals.push({ kind: 'offline', message: 'The co-op server cannot be reached' });
    relay.end();
    await vi.advanceTimersByTimeAsync(2000);
    expect(client.state).toMatchObject({ status: 'off', error: 'offline' });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(relay.opens).toHaveLength(4);
    expect(client.state.match).not.toBeNull();
  });

  it('losing the connection with only a lobby shown clears it at once', async () => {
    await online();
    relay.end();
    expect(client.state).toMatchObject({ status: 'off', error: 'dropped', lobby: null });
    expect(coopErrorText('dropped')).toBe('The connection to the lobby was lost.');
  });

  it('leave drops the link before closing it, so nothing reconnects', async () => {
    await online();
    relay.serve(start());
    client.coopLeave();
    expect(relay.frames().at(-1)).toEqual({ t: 'leave' });
    expect(relay.log.at(-1)).toBe('close');
    expect(client.state).toMatchObject({ status: 'off', lobby: null, match: null });
    relay.end(1000);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(relay.opens).toHaveLength(1);
    expect(client.state.error).toBeNull();
  });

  it('a leave while the relay is still opening ignores the late answer', async () => {
    relay.hold = true;
    const opening = client.create(provider, 'classic');
    await flush();
    client.coopLeave();
    relay.holdOpen!();
    await opening;
    expect(client.state).toMatchObject({ status: 'off', error: null });
    relay.serve({ t: 'welcome', name: 'Me' });
    expect(client.state.status).toBe('off');
  });

  it('lobby actions and match choices', async () => {
    await online();
    client.toggleReady();
    client.setMode('hardcore');
    client.start();
    client.sendCommand({ k: 'exfil', go: true });
    client.reportDrift(12, 5, 6);
    expect(relay.sent.slice(1)).toEqual([
      '{"t":"ready","on":true}', '{"t":"mode","mode":"hardcore"}', '{"t":"start"}',
      '{"t":"cmd","c":{"k":"exfil","go":true}}', '{"t":"drift","k":12,"mine":5,"server":6}',
    ]);
  });
});

describe('offering input', () => {
  it('sends a held fire button every frame and an idle player every 500 ms', async () => {
    await online();
    const count = () => relay.frames('in').length;
    client.offerInput(idleInput());
    client.offerInput(idleInput());
    expect(count()).toBe(1);
    await vi.advanceTimersByTimeAsync(499);
    client.offerInput(idleInput());
    expect(count()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    client.offerInput(idleInput());
    expect(count()).toBe(2);
    const firing = { ...idleInput(), fire: true };
    client.offerInput(firing);
    client.offerInput(firing);
    client.offerInput({ ...idleInput(), sprint: true });
    client.offerInput({ ...idleInput(), sprint: true });
    expect(count()).toBe(5);
    expect(relay.frames('in')[2]).toEqual({ t: 'in', i: [0, 0, 0, 0, 1, -1, 0, -1] });
  });

  it('a new match sends the next input at once', async () => {
    await online();
    client.offerInput(idleInput());
    relay.serve(start(5));
    client.offerInput(idleInput());
    expect(relay.frames('in')).toHaveLength(2);
    expect((client.state.match!.game as FakeGame).viewer).toBe(1);
  });
});
