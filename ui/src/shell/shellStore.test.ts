// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { freshApp } from '../testing';

async function shellWith(stored: Record<string, string>, answers: Parameters<typeof freshApp>[0] = {}) {
  await freshApp(answers);
  for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
  const { useShellStore } = await import('./shellStore');
  return useShellStore();
}

describe('shell store', () => {
  it.each([
    ['nothing stored', {}, { hub: true, game: false }, 'friends'],
    ['both stored', { 'korvi.shell.friends': '{"hub":false,"game":true}', 'korvi.shell.railTab': 'messages' },
      { hub: false, game: true }, 'messages'],
    ['damaged values', { 'korvi.shell.friends': '{"hub":', 'korvi.shell.railTab': '"messages"' }, { hub: true, game: false }, 'friends'],
    ['wrong types', { 'korvi.shell.friends': '{"hub":"no","game":1}' }, { hub: true, game: false }, 'friends'],
    ['an array', { 'korvi.shell.friends': '[false]' }, { hub: true, game: false }, 'friends'],
  ])('reads %s', async (_name, stored, friendsOn, railTab) => {
    const shell = await shellWith(stored);
    expect(shell.friendsOn).toStrictEqual(friendsOn);
    expect(shell.railTab).toBe(railTab);
  });

  it('stores the switches and rail tab, and docks conversations', async () => {
    const shell = await shellWith({});
    shell.setFriends('game', true);
    expect(JSON.parse(localStorage.getItem('korvi.shell.friends')!)).toStrictEqual({ hub: true, game: true });
    shell.openDock('77');
    expect([shell.dockChannelId, shell.dockPinned, shell.railTab, shell.railWidth]).toStrictEqual(['77', true, 'messages', 380]);
    expect(localStorage.getItem('korvi.shell.railTab')).toBe('messages');
    shell.backToList();
    expect([shell.dockChannelId, shell.dockPinned, shell.railWidth]).toStrictEqual([null, true, 280]);
    shell.toggleChat();
    expect(shell.dockPinned).toBe(false);
    shell.toggleChat();
    expect(shell.dockPinned).toBe(true);
    shell.width = 1100;
    expect(shell.friendsFits).toBe(false);
  });

  it('sums the unread counts, counting a failed part as 0', async () => {
    const answers = {
      session_info: () => ({ en: { signedIn: true } }),
      api_request: (a: Record<string, unknown>) => {
        if (a.path === '/api/notifications/counts') return { counts: { total: 3 } };
        if (a.path === '/api/messages/unread-count') throw { kind: 'offline', message: 'Could not reach the server' };
        return { threads: [{ is_read: false, unreadReplies: 2 }, { is_read: true, unreadReplies: 1 }, 'junk'] };
      },
    };
    const shell = await shellWith({}, answers);
    const { useSessionStore } = await import('../stores/session');
    await useSessionStore().load();
    await shell.refreshUnread();
    expect(shell.messagesUnread).toBe(3 + 0 + 3 + 1);
  });
});
