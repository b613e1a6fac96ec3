import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  POLL_IDLE_MS, POLL_THINKING_MS, appendNew, buildDetails, canSend, createReportChat, detailsTooltip, pickChat, readView, sayBody,
  speaker, stepLabel, outcomeLabel,
} from './reportChat';
import type { ChatBackend, ChatMessage } from './reportChat';

const msg = (seq: number, role = 'assistant', text = `m${seq}`) => ({ seq, role, text, images: [] });
const view = (id: number, state: string, messages: unknown[], extra: Record<string, unknown> = {}) => ({
  chat: { id, state, step: 'code', lastSeq: messages.length ? (messages[messages.length - 1] as { seq: number }).seq : null, ...extra },
  messages,
  canSend: true,
});

/** A scripted backend: each action answers from its queue (the last answer repeats); every call is recorded. */
function backend(script: Partial<Record<string, Array<unknown | (() => unknown)>>>) {
  const calls: Array<{ action: string; body: Record<string, unknown> }> = [];
  const uploads: number[] = [];
  const served: Record<string, number> = {};
  const b: ChatBackend = {
    call: async (action, body) => {
      calls.push({ action, body });
      const queue = script[action] ?? [{}];
      const n = served[action] ?? 0;
      served[action] = n + 1;
      const a = queue[Math.min(n, queue.length - 1)];
      const answer = typeof a === 'function' ? (a as () => unknown)() : a;
      if (answer instanceof Error || (typeof answer === 'object' && answer !== null && 'kind' in answer)) throw answer;
      return answer;
    },
    upload: async (chatId) => {
      uploads.push(chatId);
      return { imageId: `img-${uploads.length}` };
    },
  };
  return { b, calls, uploads, reads: () => calls.filter((c) => c.action === 'read') };
}
const settle = () => vi.advanceTimersByTimeAsync(0);

describe('the report chat', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('opens the thinking chat before an unread one and polls it every 1.5 s until it answers, then every 15 s', async () => {
    const { b, calls, reads } = backend({
      list: [{ chats: [{ id: 3, unread: true, state: 'open' }, { id: 5, state: 'checking' }] }],
      read: [
        view(5, 'checking', [msg(1, 'player')]),
        view(5, 'thinking', []),
        view(5, 'open', [msg(2)]),
        view(5, 'open', []),
      ],
    });
    const chat = createReportChat(b, () => ({}));
    await chat.start();
    expect(reads()[0]!.body).toStrictEqual({ chatId: 5, after: 0 });
    expect(calls.filter((c) => c.action === 'seen')).toStrictEqual([{ action: 'seen', body: { chatId: 5, seq: 1 } }]);

    await vi.advanceTimersByTimeAsync(POLL_THINKING_MS - 1);
    expect(reads()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(reads()).toHaveLength(2);
    expect(reads()[1]!.body).toStrictEqual({ chatId: 5, after: 1 });
    // Still thinking: the next read comes 1.5 s later and brings the answer.
    await vi.advanceTimersByTimeAsync(POLL_THINKING_MS);
    expect(reads()).toHaveLength(3);
    expect(chat.state.view!.messages.map((m) => m.seq)).toStrictEqual([1, 2]);
    // The new message is marked seen and the list reloads.
    expect(calls.filter((c) => c.action === 'seen').at(-1)!.body).toStrictEqual({ chatId: 5, seq: 2 });
    expect(calls.filter((c) => c.action === 'list')).toHaveLength(2);
    // Answered: the next read waits 15 s.
    await vi.advanceTimersByTimeAsync(POLL_IDLE_MS - 1);
    expect(reads()).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(reads()).toHaveLength(4);
    chat.stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(reads()).toHaveLength(4);
  });

  it('keeps one timer however often the chat is read, opened or sent to', async () => {
    const { b, reads } = backend({
      list: [{ chats: [] }],
      open: [view(9, 'open', [])],
      read: [view(9, 'open', [])],
      say: [view(9, 'thinking', [msg(1, 'player')])],
    });
    const chat = createReportChat(b, () => ({}));
    await chat.start();
    await chat.read(9);
    await chat.read(9);
    await chat.send('It crashes', [], null);
    const before = reads().length;
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(POLL_THINKING_MS);
    expect(reads().length).toBe(before + 1);
    expect(vi.getTimerCount()).toBe(1);
    chat.stop();
  });

  it('drops a poll answer that arrives after another chat was opened', async () => {
    let release: (v: unknown) => void = () => {};
    const late = new Promise((r) => (release = r));
    const { b } = backend({
      list: [{ chats: [{ id: 1, state: 'thinking' }] }],
      read: [view(1, 'thinking', [msg(1)]), () => late],
      open: [view(2, 'open', [])],
    });
    const chat = createReportChat(b, () => ({}));
    await chat.start();
    await vi.advanceTimersByTimeAsync(POLL_THINKING_MS);
    // The poll of chat 1 is in flight; the player starts a new report.
    await chat.newReport();
    expect(chat.state.view!.chat.id).toBe(2);
    release(view(1, 'open', [msg(1), msg(2, 'assistant', 'late answer')]));
    await settle();
    expect(chat.state.view!.chat.id).toBe(2);
    expect(chat.state.view!.messages).toStrictEqual([]);
    chat.stop();
  });

  it('starts a new chat with the service and language when none is thinking or unread; a failed list shows its sentence', async () => {
    const ok = backend({ list: [{ chats: [{ id: 4, state: 'closed', unread: false }] }], open: [view(8, 'open', [])] });
    const chat = createReportChat(ok.b, () => ({ service: 'voice', lang: 'bs' }));
    await chat.start();
    expect(ok.calls.map((c) => c.action)).toStrictEqual(['list', 'open']);
    expect(ok.calls[1]!.body).toStrictEqual({ service: 'voice', lang: 'bs' });
    chat.stop();

    const bad = backend({ list: [{ kind: 'offline', message: 'Could not reach the server' }] });
    const failed = createReportChat(bad.b, () => ({}));
    await failed.start();
    expect(failed.state.error).toBe('Could not reach the server');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('uploads each picture in turn, then says the text with their ids; a failed say keeps the composer', async () => {
    let cleared = 0;
    const { b, calls, uploads } = backend({
      list: [{ chats: [] }],
      open: [view(6, 'open', [msg(1)])],
      say: [{ kind: 'server', message: 'The server had a problem' }, view(6, 'thinking', [msg(2, 'player')])],
    });
    const chat = createReportChat(b, () => ({}), { clear: () => cleared++ });
    await chat.start();
    const files = [new File(['a'], 'a.png'), new File(['b'], 'b.png')];
    expect(await chat.send('  Door will not open  ', files, null)).toBe(false);
    expect(chat.state.error).toBe('The server had a problem');
    expect(cleared).toBe(0);
    expect(await chat.send('  Door will not open  ', files, { language: 'en-GB', region: 'en' })).toBe(true);
    expect(uploads).toStrictEqual([6, 6, 6, 6]);
    expect(calls.filter((c) => c.action === 'say').at(-1)!.body).toStrictEqual({
      chatId: 6, text: 'Door will not open', imageIds: ['img-3', 'img-4'], after: 1, context: { language: 'en-GB', region: 'en' },
    });
    expect(chat.state.view!.messages.map((m) => m.seq)).toStrictEqual([1, 2]);
    expect(cleared).toBe(1);
    chat.stop();
  });
});

describe('the report chat rules', () => {
  const m = (seq: number): ChatMessage => ({ seq, role: 'assistant', text: '', pictures: 0 });

  it('appends only messages whose sequence numbers are not shown yet', () => {
    expect(appendNew([m(1), m(2)], [m(2), m(3), m(3), m(4)]).messages.map((x) => x.seq)).toStrictEqual([1, 2, 3, 4]);
    expect(appendNew([m(1)], [m(1)]).added).toBe(0);
  });

  it('picks the first thinking chat, else the first unread one, else none', () => {
    expect(pickChat([{ id: 1, unread: true }, { id: 2, state: 'checking' }, { id: 3, state: 'thinking' }])).toBe(2);
    expect(pickChat([{ id: 1, state: 'open' }, { id: 2, unread: true }])).toBe(2);
    expect(pickChat([{ id: 1, state: 'closed' }])).toBeNull();
  });

  it('builds the technical details: the system and architecture, a crash only while younger than a day', () => {
    const now = 1_800_000_000_000;
    const info = { version: '0.21.2', os: 'linux', arch: 'x86_64', debug: false };
    const fresh = buildDetails({ language: 'bs-BA', region: 'vc', info, crashes: [{ atMs: now - 3_600_000, signature: 'GTA5+1A' }], now });
    expect(fresh).toStrictEqual({ language: 'bs-BA', region: 'vc', launcherVersion: '0.21.2', os: 'linux x86_64', lastCrash: 'GTA5+1A' });
    expect(detailsTooltip(fresh)).toBe('Launcher 0.21.2, linux x86_64, bs-BA, your last crash');
    const old = buildDetails({ language: 'en', region: 'en', info: null, crashes: [{ atMs: now - 86_400_000, signature: 'GTA5+1A' }], now });
    expect(old).toStrictEqual({ language: 'en', region: 'en' });
    expect(sayBody(3, ' hi ', [], 0, null)).toStrictEqual({ chatId: 3, text: 'hi', imageIds: [], after: 0 });
    expect('context' in sayBody(3, 'hi', [], 0, null)).toBe(false);
  });

  it('offers Send only with something to send while the chat takes messages and is not thinking', () => {
    const v = readView(view(1, 'open', []))!;
    expect(canSend(v, false, '  ', 0)).toBe(false);
    expect(canSend(v, false, 'x', 0)).toBe(true);
    expect(canSend(v, false, '', 1)).toBe(true);
    expect(canSend(v, true, 'x', 0)).toBe(false);
    expect(canSend(readView(view(1, 'checking', []))!, false, 'x', 0)).toBe(false);
    expect(canSend({ ...v, canSend: false }, false, 'x', 0)).toBe(false);
  });

  it('falls back for unknown roles, steps and outcomes', () => {
    expect([speaker('player'), speaker('note'), speaker('robot')]).toStrictEqual(['You', 'Developers', 'KorviAssist AI']);
    expect([stepLabel('errors'), stepLabel('dreaming'), stepLabel(undefined)]).toStrictEqual(['Looking at the error log', 'Reading', 'Reading']);
    expect([outcomeLabel('not_a_bug'), outcomeLabel('whatever')]).toStrictEqual(['Not a bug', '']);
    expect(readView({ chat: { id: 'x' } })).toBeNull();
  });
});
