// The share loop against fake chat operations: one upload per recipient, the scan wait, the three
// upload sentences, a direct message opened for a friend, and the first failure stopping the loop.
import { describe, expect, it } from 'vitest';
import type { Recipient } from './clips';
import { SCAN_CHECKS, readUploadRecord, shareClip } from './share';
import type { ShareOps, UploadRecord } from './share';

const group = (id: string, name: string): Recipient => ({ key: `c:${id}`, kind: 'group', conversationId: id, userId: null, name, avatar: null });
const friend = (id: string, name: string): Recipient => ({ key: `u:${id}`, kind: 'friend', conversationId: null, userId: id, name, avatar: null });

function fakeOps(uploads: unknown[], scans: Record<string, (UploadRecord | null)[]> = {}) {
  const log: string[] = [];
  let n = 0;
  const ops: ShareOps = {
    async shareUpload(id) {
      log.push(`upload ${id}`);
      const answer = uploads[n++];
      if (answer instanceof Error || (answer && typeof answer === 'object' && 'kind' in answer)) throw answer;
      return answer;
    },
    async uploadStatus(fileId) {
      log.push(`status ${fileId}`);
      return scans[fileId]?.shift() ?? null;
    },
    async openDm(userId) {
      log.push(`dm ${userId}`);
      return userId === 'gone' ? null : `dm-${userId}`;
    },
    async send(channel, content, ids) {
      log.push(`send ${channel} ${JSON.stringify(content)} ${ids.join(',')}`);
    },
    sleep: async () => { log.push('wait'); },
  };
  return { ops, log };
}

describe('sharing a clip', () => {
  it('uploads once per recipient and reports each step', async () => {
    const { ops, log } = fakeOps([
      { file: { id: 'f1', status: 'ready' } }, { file: { id: 'f2', status: 'scanning' } }, { file: { id: 'f3', status: 'ready', extra: 1 } },
    ], { f2: [null, { id: 'f2', status: 'ready' }] });
    const steps: string[] = [];
    const r = await shareClip(ops, 'Race', [group('10', 'Crew'), friend('2', 'Ana'), group('11', 'Duo')], 'look', (s) => steps.push(s));
    expect(steps).toStrictEqual(['Sending 1 of 3', 'Sending 2 of 3', 'Sending 3 of 3']);
    expect(log).toStrictEqual([
      'upload Race', 'send 10 "look" f1',
      'dm 2', 'upload Race', 'wait', 'status f2', 'wait', 'status f2', 'send dm-2 "look" f2',
      'upload Race', 'send 11 "look" f3',
    ]);
    expect(r).toStrictEqual({ sentTo: ['Crew', 'Ana', 'Duo'], lastConversation: '11', error: null });
  });

  it('stops at a rejected second upload with the first one sent', async () => {
    const { ops, log } = fakeOps([{ file: { id: 'f1', status: 'ready' } }, { file: { id: 'f2', status: 'rejected' } }]);
    const steps: string[] = [];
    const r = await shareClip(ops, 'Race', [group('10', 'Crew'), group('11', 'Duo'), group('12', 'Trio')], '', (s) => steps.push(s));
    expect(r).toStrictEqual({ sentTo: ['Crew'], lastConversation: '10', error: 'Korvi Chat could not take this clip.' });
    expect(log.filter((l) => l.startsWith('send'))).toStrictEqual(['send 10 "" f1']);
    expect(steps).toStrictEqual(['Sending 1 of 3', 'Sending 2 of 3']);
  });

  it('gives up after 90 checks of a scan', async () => {
    const { ops, log } = fakeOps([{ file: { id: 'f1', status: 'scanning' } }]);
    const steps: string[] = [];
    const r = await shareClip(ops, 'Race', [group('10', 'Crew')], '', (s) => steps.push(s));
    expect(steps).toStrictEqual(['Uploading the clip']);
    expect(log.filter((l) => l === 'wait').length).toBe(SCAN_CHECKS);
    expect(r.error).toBe('Korvi Chat is still checking the clip. Try again in a minute.');
    expect(r.sentTo).toStrictEqual([]);
  });

  it.each([
    ['an answer without a file', [{ upload: { id: 'f1' } }], 'Korvi Chat gave an answer the launcher did not understand.'],
    ['a file without an id', [{ file: { status: 'ready' } }], 'Korvi Chat gave an answer the launcher did not understand.'],
    ['the command\'s error', [{ kind: 'session_expired', message: 'Korvi Chat is not signed in' }], 'Sign in again to use Korvi Chat.'],
    ['an offline failure', [{ kind: 'offline', message: 'x' }], 'Korvi Chat cannot be reached. Check your connection.'],
  ])('reports %s', async (_what, uploads, text) => {
    const { ops, log } = fakeOps(uploads);
    const r = await shareClip(ops, 'Race', [group('10', 'Crew')], '', () => {});
    expect(r.error).toBe(text);
    expect(log.some((l) => l.startsWith('send'))).toBe(false);
  });

  it('skips a friend whose direct message cannot be opened', async () => {
    const { ops, log } = fakeOps([{ file: { id: 'f1', status: 'ready' } }]);
    const r = await shareClip(ops, 'Race', [friend('gone', 'Zed'), group('10', 'Crew')], '', () => {});
    expect(r.sentTo).toStrictEqual(['Crew']);
    expect(log).toStrictEqual(['dm gone', 'upload Race', 'send 10 "" f1']);
  });

  it('reads an upload record leniently but needs an id', () => {
    expect(readUploadRecord({ id: 'a', status: 'infected' })?.status).toBe('scanning');
    expect(readUploadRecord({ id: 5, status: 'ready' })?.id).toBe('5');
    expect(readUploadRecord({ id: '', status: 'ready' })).toBeNull();
    expect(readUploadRecord('nope')).toBeNull();
  });
});
