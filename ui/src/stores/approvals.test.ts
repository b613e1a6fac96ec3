// @vitest-environment happy-dom
// The approvals store: it mirrors the core's open requests, answers them one at a time, shows the
// outcome of its own answer or of a close from elsewhere in both orders of answer and event, and runs
// its one-second clock only while requests are open.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fails, freshApp } from '../testing';

const NOW = 1_765_000_000_000;
const request = (id: string, extra: Record<string, unknown> = {}) => ({
  id: id.padEnd(24, 'x'), region: 'en', source: 'game', browser: null, ip: null, location: null, newDevice: false,
  at: NOW - 5_000, deadline: NOW + 90_000, options: [12, 34, 56], ...extra,
});
const id = (s: string) => s.padEnd(24, 'x');

afterEach(() => {
  vi.useRealTimers();
});

async function started(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  vi.useFakeTimers({ now: NOW });
  const ipc = await freshApp({ approval_list: () => [], approval_hello_status: () => 'unavailable', ...answers });
  const { useApprovalsStore } = await import('./approvals');
  const s = useApprovalsStore();
  await s.start();
  return { ipc, s };
}

describe('the approvals store', () => {
  it('starts once: listens, takes the open list and asks the availability once', async () => {
    const { ipc, s } = await started({
      approval_list: () => [request('a'), { id: 'broken' }, request('a')],
      approval_hello_status: fails('local', 'broken'),
    });
    await s.start();
    expect(ipc.listenerCount('approval:open')).toBe(1);
    expect(ipc.listenerCount('approval:closed')).toBe(1);
    expect(s.open.map((r) => r.id)).toStrictEqual([id('a')]);
    expect(ipc.calls.filter((c) => c.cmd === 'approval_hello_status')).toHaveLength(1);
    expect(s.hello).toBe('unavailable');
    expect(s.showing).toBe(true);
    expect(s.secondsLeft).toBe(90);
  });

  it('shows the first of two requests, and after answering it offers the next', async () => {
    const { ipc, s } = await started({ approval_decide: () => ({ ok: true, status: 'approved', localCheck: 'unavailable' }) });
    ipc.emit('approval:open', request('a'));
    ipc.emit('approval:open', request('b', { region: 'vc' }));
    ipc.emit('approval:open', request('a'));
    expect(s.waiting).toBe(1);
    await s.decide(s.current!, 'approve', 34);
    expect(ipc.calls.find((c) => c.cmd === 'approval_decide')?.args).toStrictEqual({
      region: 'en', id: id('a'), decision: 'approve', number: 34, notMe: null,
    });
    expect(s.result).toMatchObject({ status: 'approved', mine: true, notMe: false });
    expect(s.current?.id).toBe(id('b'));
    expect(s.waiting).toBe(0);
    s.dismissResult();
    expect(s.result).toBeNull();
    expect(s.showing).toBe(true);
    await s.decide(s.current!, 'deny', 99, true);
    expect(ipc.calls.filter((c) => c.cmd === 'approval_decide')[1]?.args).toStrictEqual({
      region: 'vc', id: id('b'), decision: 'deny', number: null, notMe: true,
    });
    expect(s.result).toMatchObject({ mine: true, notMe: true });
  });

  it('a close from elsewhere becomes the result; one during an answer leaves the answer its own status', async () => {
    let release: (v: unknown) => void = () => {};
    const { ipc, s } = await started({ approval_decide: () => new Promise((r) => (release = r)) });
    ipc.emit('approval:open', request('a'));
    ipc.emit('approval:open', request('b'));
    ipc.emit('approval:closed', { id: id('b'), region: 'en', status: 'used' });
    expect(s.result).toBeNull();
    expect(s.open).toHaveLength(1);
    ipc.emit('approval:closed', { id: id('a'), region: 'en', status: 'cancelled' });
    expect(s.result).toMatchObject({ status: 'cancelled', mine: false });
    expect(s.current).toBeNull();

    ipc.emit('approval:open', request('c'));
    expect(s.result).toBeNull();
    expect(s.hidden).toBe(false);
    const answering = s.decide(s.current!, 'approve', 12);
    await s.decide(s.current!, 'deny');  // ignored while the first is in flight
    ipc.emit('approval:closed', { id: id('c'), region: 'en', status: 'wrong_number' });
    expect(s.result).toBeNull();
    release({ ok: false, status: 'wrong_number', localCheck: 'none' });
    await answering;
    expect(s.result).toMatchObject({ status: 'wrong_number', mine: true });
    expect(ipc.calls.filter((c) => c.cmd === 'approval_decide')).toHaveLength(1);
  });

  it('a failed answer shows its sentence, and the closed result when the request went meanwhile', async () => {
    let closeFirst = false;
    const { ipc, s } = await started({
      approval_decide: () => {
        if (closeFirst) ipc.emit('approval:closed', { id: id('a'), region: 'en', status: 'expired' });
        throw { kind: 'not_found', message: 'That sign-in request is no longer open' };
      },
    });
    ipc.emit('approval:open', request('a'));
    await s.decide(s.current!, 'approve', 12);
    expect(s.error).toBe('That sign-in request is no longer open');
    expect(s.result).toBeNull();
    expect(s.open).toHaveLength(1);
    closeFirst = true;
    await s.decide(s.current!, 'approve', 12);
    expect(s.result).toMatchObject({ status: 'closed', mine: false });
    s.dismissResult();
    expect(s.error).toBe('');
  });

  it('runs the one-second clock only while requests are open; hiding and a new request', async () => {
    const { ipc, s } = await started();
    expect(vi.getTimerCount()).toBe(0);
    ipc.emit('approval:open', request('a', { deadline: NOW + 2_500 }));
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(1_000);
    expect(s.secondsLeft).toBe(2);
    vi.advanceTimersByTime(3_000);
    expect(s.secondsLeft).toBe(0);
    expect(s.current).not.toBeNull();
    s.hide();
    expect(s.showing).toBe(false);
    ipc.emit('approval:open', request('b'));
    expect(s.showing).toBe(true);
    ipc.emit('approval:closed', { id: id('b'), region: 'en', status: 'closed' });
    ipc.emit('approval:closed', { id: id('a'), region: 'en', status: 'expired' });
    vi.advanceTimersByTime(1_000);
    expect(vi.getTimerCount()).toBe(0);
    expect(s.result).toMatchObject({ status: 'expired', mine: false });
  });

  it('opens the portal settings to change the password, a failure as a bad notice', async () => {
    const { ipc, s } = await started({ open_ucp: fails('local', 'Could not open your browser') });
    await s.changePassword('vc');
    expect(ipc.calls.find((c) => c.cmd === 'open_ucp')?.args).toStrictEqual({ region: 'vc', page: 'settings' });
    const { useAppStore } = await import('./app');
    expect(useAppStore().toast?.text).toBe('Could not open your browser');
  });
});
