// @vitest-environment happy-dom
// The crashes store: the dialog's crash follows "crash:found", a send goes out once, and a crash that
// arrived during a send is not marked sent.
import { describe, expect, it } from 'vitest';
import { fails, freshApp } from '../testing';

const crash = (guid: string, extra: Record<string, unknown> = {}) => ({
  guid, signature: 'GTA5_b2944.exe+1A2B3C', region: 'vo', sent: false, atMs: 1_765_000_000_000, reporting: true, ...extra,
});

describe('the crashes store', () => {
  it('listens once and shows the latest crash', async () => {
    const ipc = await freshApp();
    const { useCrashesStore } = await import('./crashes');
    const s = useCrashesStore();
    await s.start();
    await s.start();
    expect(ipc.listenerCount('crash:found')).toBe(1);
    ipc.emit('crash:found', crash('first-crash-1'));
    ipc.emit('crash:found', { guid: 5 });  // not a crash payload
    expect(s.current?.guid).toBe('first-crash-1');
    s.error = 'old';
    ipc.emit('crash:found', crash('second-crash-2', { region: null }));
    expect(s.current).toStrictEqual(crash('second-crash-2', { region: null }));
    expect(s.error).toBeNull();
    s.close();
    expect(s.current).toBeNull();
  });

  it('sends once, keeps a newer crash unsent and shows a failure', async () => {
    let release: () => void = () => {};
    const ipc = await freshApp({ crashes_send: () => new Promise<boolean>((r) => { release = () => r(true); }) });
    const { useCrashesStore } = await import('./crashes');
    const s = useCrashesStore();
    await s.start();
    ipc.emit('crash:found', crash('first-crash-1'));
    const a = s.send();
    const b = s.send();
    expect(s.sending).toBe(true);
    ipc.emit('crash:found', crash('second-crash-2'));
    release();
    await Promise.all([a, b]);
    expect(ipc.calls.filter((c) => c.cmd === 'crashes_send')).toStrictEqual([{ cmd: 'crashes_send', args: { guid: 'first-crash-1' } }]);
    expect(s.current?.guid).toBe('second-crash-2');
    expect(s.current?.sent).toBe(false);

    const again = await freshApp({
      crashes_send: fails('offline', 'The crash report could not be sent. Check that Korvi Chat is connected and try again.'),
    });
    const fresh = (await import('./crashes')).useCrashesStore();
    await fresh.start();
    again.emit('crash:found', crash('third-crash-3'));
    await fresh.send();
    expect(fresh.error).toBe('The crash report could not be sent. Check that Korvi Chat is connected and try again.');
    expect(fresh.sending).toBe(false);
    expect(fresh.current?.sent).toBe(false);
  });
});
