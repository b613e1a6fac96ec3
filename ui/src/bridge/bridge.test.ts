import { afterEach, describe, expect, it } from 'vitest';
import { COMMAND_ARGS, COMMAND_NAMES } from '../generated/commands';
import { createMockIpc, loadBridgeWith } from './mockIpc';

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('outside the desktop shell', () => {
  it('rejects every command with the unsupported error and listens to nothing', async () => {
    const b = await loadBridgeWith(undefined);
    expect(b.inShell).toBe(false);
    const failure = await b.bridge.getPrefs().then(
      () => 'resolved',
      (e: unknown) => e,
    );
    expect(failure).toStrictEqual({ kind: 'unsupported', message: 'The launcher must run inside its desktop shell' });
    expect(b.errorKind(failure)).toBe('unsupported');

    const stop = await b.bridge.on('game:state', () => {
      throw new Error('no event can arrive outside the shell');
    });
    expect(typeof stop).toBe('function');
    expect(stop()).toBeUndefined();
    await expect(b.windowControls.minimise()).resolves.toBeUndefined();
  });
});

describe('wrappers', () => {
  type Bridge = Awaited<ReturnType<typeof loadBridgeWith>>['bridge'];
  const cases: Array<[string, (b: Bridge) => Promise<unknown>, string, Record<string, unknown>]> = [
    ['api.get with region and path only', (b) => b.api.get('en', '/api/me'), 'api_request',
      { region: 'en', method: 'GET', path: '/api/me', query: null, body: null }],
    ['api.get with a query', (b) => b.api.get('bs', '/api/list', { page: '2' }), 'api_request',
      { region: 'bs', method: 'GET', path: '/api/list', query: { page: '2' }, body: null }],
    ['api.post with a body', (b) => b.api.post('vc', '/api/x', { a: 1 }), 'api_request',
      { region: 'vc', method: 'POST', path: '/api/x', query: null, body: { a: 1 } }],
    ['api.put without a body', (b) => b.api.put('en', '/api/x'), 'api_request',
      { region: 'en', method: 'PUT', path: '/api/x', query: null, body: null }],
    ['api.patch', (b) => b.api.patch('en', '/api/x', []), 'api_request',
      { region: 'en', method: 'PATCH', path: '/api/x', query: null, body: [] }],
    ['api.del', (b) => b.api.del('en', '/api/x/1'), 'api_request',
      { region: 'en', method: 'DELETE', path: '/api/x/1', query: null, body: null }],
    ['api.upload without options', (b) => b.api.upload('en', 'support_attach', [{ name: 'a.png', data: 'AA==' }]),
      'api_upload', { region: 'en', target: 'support_attach', files: [{ name: 'a.png', data: 'AA==' }], id: null,
        message: null, kind: null, channel: null, replyTo: null }],
    ['api.upload with options', (b) => b.api.upload('bs', 'bug_chat_picture', [], { id: 7, message: 'hi', replyTo: 'r' }),
      'api_upload', { region: 'bs', target: 'bug_chat_picture', files: [], id: 7, message: 'hi', kind: null,
        channel: null, replyTo: 'r' }],
    ['login with an empty two-step code', (b) => b.login('en', 'ana', 'pw', ''), 'api_login',
      { region: 'en', identifier: 'ana', password: 'pw', twofa: null }],
    ['login with a two-step code', (b) => b.login('en', 'ana', 'pw', '123456'), 'api_login',
      { region: 'en', identifier: 'ana', password: 'pw', twofa: '123456' }],
    ['approvalDecide without number and notMe', (b) => b.approvalDecide('en', 'r1', 'approve'), 'approval_decide',
      { region: 'en', id: 'r1', decision: 'approve', number: null, notMe: null }],
    ['korvichat.request without query and body', (b) => b.korvichat.request('channels.list', ['a']),
      'korvichat_request', { routeId: 'channels.list', params: ['a'], query: null, body: null }],
    ['korvichat.focus without a channel', (b) => b.korvichat.focus(), 'korvichat_focus', { channelId: null }],
    ['korvichat.upload without a channel', (b) => b.korvichat.upload({ purpose: 'avatar', name: 'a.png', data: 'AA==' }),
      'korvichat_upload', { purpose: 'avatar', channelId: null, name: 'a.png', data: 'AA==' }],
    ['korvichat.linkStart with "vo"', (b) => b.korvichat.linkStart('vo'), 'korvichat_link_start', { region: 'vc' }],
    ['korvichat.linkStart with "bs"', (b) => b.korvichat.linkStart('bs'), 'korvichat_link_start', { region: 'bs' }],
    ['feed with only the feed name', (b) => b.feed('rules'), 'public_feed', { feed: 'rules', region: 'en' }],
    ['feed with a region', (b) => b.feed('news', 'bs'), 'public_feed', { feed: 'news', region: 'bs' }],
    ['wiki tree', (b) => b.wiki('tree'), 'wiki_get', { kind: 'tree', arg: null, lang: null }],
    ['logsAttach without a message', (b) => b.logsAttach('en', 12, ['a.log']), 'logs_attach',
      { region: 'en', ticketId: 12, names: ['a.log'], message: null }],
    ['sessionTouch', (b) => b.sessionTouch('en', 'ana', 42), 'session_touch', { region: 'en', username: 'ana', playerId: 42 }],
    ['presenceScreen of the arcade', (b) => b.presenceScreen({ gravlox: { round: 4 } }), 'presence_screen',
      { screen: { gravlox: { round: 4 } } }],
    ['clips.remove', (b) => b.clips.remove('clip 1'), 'clips_delete', { id: 'clip 1' }],
    ['clips.trim', (b) => b.clips.trim('c', 1.5, 9, true), 'clips_trim', { id: 'c', start: 1.5, end: 9, replace: true }],
    ['quit', (b) => b.quit(), 'quit_app', {}],
    ['gravlox.window without a mode', (b) => b.gravlox.window(), 'gravlox_window', { mode: null }],
    ['setPrefs', (b) => b.setPrefs({ language: 'bs' }), 'set_prefs', { prefs: { language: 'bs' } }],
  ];

  it.each(cases)('%s', async (_name, call, cmd, args) => {
    const ipc = createMockIpc();
    const b = await loadBridgeWith(ipc);
    expect(b.inShell).toBe(true);
    await call(b.bridge);
    expect(ipc.calls).toStrictEqual([{ cmd, args }]);
  });

  it('gives every command exactly one wrapper ("api_request" five) and sends every argument key', async () => {
    const ipc = createMockIpc();
    const b = await loadBridgeWith(ipc);
    const byCommand = new Map<string, string[]>();
    const walk = async (obj: Record<string, unknown>, prefix: string) => {
      for (const [key, value] of Object.entries(obj)) {
        const path = prefix + key;
        if (['on', 'gravlox.onNet', 'gravlox.onNetClosed'].includes(path)) continue;
        if (typeof value === 'function') {
          const before = ipc.calls.length;
          await value('en', 'x', 'y', 'z');
          expect(ipc.calls.length - before, path).toBe(1);
          const { cmd, args } = ipc.calls[ipc.calls.length - 1];
          byCommand.set(cmd, [...(byCommand.get(cmd) ?? []), path]);
          for (const k of COMMAND_ARGS[cmd as keyof typeof COMMAND_ARGS] ?? []) {
            expect(args, `${path} sends "${k}"`).toHaveProperty(k);
          }
        } else if (typeof value === 'object' && value !== null) {
          await walk(value as Record<string, unknown>, path + '.');
        }
      }
    };
    await walk(b.bridge as unknown as Record<string, unknown>, '');
    expect([...byCommand.keys()].sort()).toStrictEqual([...COMMAND_NAMES].sort());
    for (const [cmd, paths] of byCommand) {
      expect(paths.length, `${cmd}: ${paths.join(', ')}`).toBe(cmd === 'api_request' ? 5 : 1);
    }
  });
});

describe('inside the desktop shell', () => {
  it('passes the core failure and the shell refusal through unchanged', async () => {
    const offline = { kind: 'offline', message: 'Could not reach the server' };
    const ipc = createMockIpc({
      server_status_all: () => {
        throw offline;
      },
      launch_game: () => {
        throw 'Command launch_game not allowed by ACL';
      },
    });
    const b = await loadBridgeWith(ipc);
    const failure = await b.bridge.serverStatusAll().catch((e: unknown) => e);
    expect(failure).toBe(offline);
    expect(b.errorKind(failure)).toBe('offline');
    expect(b.errorText(failure)).toBe('Could not reach the server');

    const refusal = await b.bridge.launchGame('en').catch((e: unknown) => e);
    expect(refusal).toBe('Command launch_game not allowed by ACL');
    expect(b.isCommandError(refusal)).toBe(false);
    expect(b.errorKind(refusal)).toBeNull();
    expect(b.errorText(refusal)).toBe('Something went wrong');
    expect(b.errorText(refusal, 'Could not start the game')).toBe('Could not start the game');
  });

  it('delivers event payloads until the listener stops', async () => {
    const ipc = createMockIpc();
    const b = await loadBridgeWith(ipc);
    const seen: unknown[] = [];
    const stop = await b.bridge.on('game:state', (p) => seen.push(p));
    const net: unknown[] = [];
    await b.bridge.gravlox.onNet((p) => net.push(p));
    ipc.emit('game:state', { running: true });
    ipc.emit('gravlox:net', '{"t":"f"}');
    stop();
    ipc.emit('game:state', { running: false });
    expect(seen).toStrictEqual([{ running: true }]);
    expect(net).toStrictEqual(['{"t":"f"}']);
    expect(ipc.listenerCount('game:state')).toBe(0);
  });

  it('sends the window controls as the shell window commands', async () => {
    const ipc = createMockIpc();
    const b = await loadBridgeWith(ipc);
    await b.windowControls.minimise();
    await b.windowControls.toggleMaximise();
    await b.windowControls.close();
    await b.windowControls.startDragging();
    expect(ipc.calls.map((c) => c.cmd)).toStrictEqual([
      'plugin:window|minimize',
      'plugin:window|toggle_maximize',
      'plugin:window|close',
      'plugin:window|start_dragging',
    ]);
  });
});
