// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { freshApp } from '../testing';
import type { MockAnswer } from '../bridge/mockIpc';

const READY = {
  t: 'READY',
  d: {
    session_id: 's1',
    user: { id: '1', username: 'ana', badges: ['founder', 7], cosmetics: { frame: 'gold' } },
    relationships: [
      { id: '2', type: 'friend', user: { id: '2', username: 'bo' } },
      { id: '3', type: 'friend', user: { id: '3', username: 'cy' } },
      { id: '4', type: 'pending_in', user: { id: '4', username: 'di' } },
      { type: 'friend' },
    ],
    presences: [
      { user_id: '2', status: 'online', activity: { kind: 'playing', game: 'vardel' } },
      { user_id: '3', status: 'invisible' },
    ],
    read_states: [{ channel_id: '50', mention_count: 2 }, { channel_id: 'x', mention_count: 9 }],
  },
};

async function started(answers: Record<string, MockAnswer> = {}) {
  const ipc = await freshApp({
    korvichat_status: () => {
      // The core posts the session and replays before it answers.
      ipc.emit('korvichat:session', { links: [{ region: 'en', username: 'ana' }], unlinkedRegions: ['vc'], readOnly: false, onboardingRequired: false });
      ipc.emit('korvichat:event', READY);
      return { state: 'ready', protocolVersion: 1 };
    },
    korvichat_send: () => null,
    korvichat_focus: () => null,
    korvichat_reconnect: () => null,
    ...answers,
  });
  const { useChatStore } = await import('./chat');
  const chat = useChatStore();
  await chat.start();
  return { ipc, chat };
}

describe('the chat store', () => {
  it('listens before it asks for the replay, and builds the picture from READY', async () => {
    const { ipc, chat } = await started();
    const status = ipc.calls.findIndex((c) => c.cmd === 'korvichat_status');
    expect(status).toBeGreaterThanOrEqual(0);
    expect(['korvichat:session', 'korvichat:state', 'korvichat:event'].map((e) => ipc.listenerCount(e))).toStrictEqual([1, 1, 1]);
    expect(chat.state).toBe('ready');
    expect(chat.account).toMatchObject({ unlinkedRegions: ['vc'], readOnly: false });
    expect(chat.me).toMatchObject({ id: '1', username: 'ana', badges: ['founder'], cosmetics: { frame: 'gold' } });
    expect(chat.friends.map((f) => [f.username, f.presence.status])).toStrictEqual([['bo', 'online'], ['cy', 'offline']]);
    expect(chat.onlineFriends.map((f) => f.id)).toStrictEqual(['2']);
    expect(chat.recipients.map((f) => f.id)).toStrictEqual(['2', '3']);
    expect(chat.friendsPlaying(['korvirp', 'vardel'])).toBe(1);
    expect(chat.friendsPlaying(['voice'])).toBe(0);
    expect(chat.mentionCount).toBe(2);
    await chat.start();
    expect(ipc.calls.filter((c) => c.cmd === 'korvichat_status')).toHaveLength(1);
  });

  it('keeps the picture current through a recorded sequence, and a second READY starts it afresh', async () => {
    const { ipc, chat } = await started();
    const sequence: unknown[] = [
      { t: 'PRESENCE_UPDATE', d: { user_id: '3', status: 'dnd', activity: { kind: 'playing', game: 'voice' } } },
      { t: 'RELATIONSHIP_UPDATE', d: { id: '4', type: 'friend', user: { id: '4', username: 'di' } } },
      { t: 'RELATIONSHIP_REMOVE', d: { id: '2' } },
      { t: 'MESSAGE_CREATE', d: { channel_id: '60', author: { id: '4' }, mentions: [{ id: '1' }] } },
      { t: 'MESSAGE_CREATE', d: { channel_id: '61', author: { id: '1' } } },
      { t: 'USER_UPDATE', d: { id: '1', username: 'ana2', badges: [] } },
      { t: 'PRESENCE_UPDATE', d: { user_id: '3', status: 'weird', activity: { kind: 'playing', game: 'chess' } } },
      { t: 'NOT_AN_EVENT', d: {} },
      'not an event',
      { t: 'READ_STATE_UPDATE', d: { channel_id: '50', mention_count: 0 } },
    ];
    for (const e of sequence) ipc.emit('korvichat:event', e);
    expect(chat.friends.map((f) => f.id)).toStrictEqual(['3', '4']);
    expect(chat.friends[0].presence).toStrictEqual({ status: 'offline', activity: null });
    expect(chat.reads).toStrictEqual({ '60': { mentions: 1, unread: true }, '50': { mentions: 0, unread: false } });
    expect(chat.mentionCount).toBe(1);
    expect(chat.unreadAny).toBe(true);
    expect(chat.me?.username).toBe('ana2');

    ipc.emit('korvichat:state', 'reconnecting');
    ipc.emit('korvichat:state', 'no such state');
    expect(chat.state).toBe('reconnecting');
    ipc.emit('korvichat:event', READY);
    expect(chat.friends.map((f) => f.id)).toStrictEqual(['2', '3']);
    expect(chat.mentionCount).toBe(2);
  });

  it('sends through the core and clears a focused channel\'s marks', async () => {
    const { ipc, chat } = await started();
    await chat.setPresence('dnd', { kind: 'playing', game: 'korvirp' });
    await chat.setPresence('online');
    await chat.typing('42');
    await chat.focus('50');
    ipc.emit('korvichat:event', { t: 'MESSAGE_CREATE', d: { channel_id: '50', author: { id: '2' } } });
    await chat.focus(null);
    await chat.reconnect();
    expect(ipc.calls.filter((c) => c.cmd !== 'korvichat_status')).toStrictEqual([
      { cmd: 'korvichat_send', args: { op: 3, d: { status: 'dnd', activity: { kind: 'playing', game: 'korvirp' } } } },
      { cmd: 'korvichat_send', args: { op: 3, d: { status: 'online' } } },
      { cmd: 'korvichat_send', args: { op: 4, d: { channel_id: '42' } } },
      { cmd: 'korvichat_focus', args: { channelId: '50' } },
      { cmd: 'korvichat_focus', args: { channelId: null } },
      { cmd: 'korvichat_reconnect', args: {} },
    ]);
    expect(chat.reads['50']).toStrictEqual({ mentions: 0, unread: false });
  });

  it('shows "connecting" and nothing else before the core answers, and can start again after a failure', async () => {
    let fail = true;
    const { ipc, chat } = await started({
      korvichat_status: () => {
        if (fail) throw { kind: 'unsupported', message: 'x' };
        return { state: 'offline', protocolVersion: 1 };
      },
    });
    expect(chat.state).toBe('connecting');
    expect(chat.loaded).toBe(false);
    fail = false;
    await chat.start();
    expect(chat.state).toBe('offline');
    expect(ipc.calls.filter((c) => c.cmd === 'korvichat_status')).toHaveLength(2);
    expect(ipc.listenerCount('korvichat:event')).toBe(1);
  });
});
