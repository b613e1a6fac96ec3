// @vitest-environment happy-dom
// The clips store against the mock bridge: events keep the list and the status, the poll runs only
// while a view is attached, and the actions put answers in the list with their toasts.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fails, freshApp } from '../testing';

const clip = (id: string, extra: Record<string, unknown> = {}) => ({
  id, title: null, region: 'en', createdMs: 1_765_000_000_000, durationMs: 30_000, width: 1280, height: 720, size: 5_000_000,
  favourite: false, hasThumb: true, highlight: null, ...extra,
});
const STATUS = { supported: true, state: 'waiting', error: null, encoder: null, hardware: false, width: 0, height: 0, fps: 0,
  heldSeconds: 12.7, hotkeyTaken: false, soundError: null, folder: '/c', defaultFolder: '/c' };

afterEach(() => vi.useRealTimers());

async function started(answers: Record<string, unknown> = {}) {
  const ipc = await freshApp({ clips_status: () => STATUS, clips_list: () => [clip('B'), clip('A')], ...answers } as never);
  const { useClipsStore, resetClipsModule } = await import('./clips');
  resetClipsModule();
  const { useAppStore } = await import('./app');
  const store = useClipsStore();
  await store.start();
  return { ipc, store, app: useAppStore() };
}

describe('the clips store', () => {
  it('follows the core\'s events once', async () => {
    const { ipc, store, app } = await started();
    await store.start();
    expect(ipc.listenerCount('clips:saved')).toBe(1);
    expect(store.status?.heldSeconds).toBe(12.7);
    await store.refresh();
    ipc.emit('clips:state', { ...STATUS, state: 'recording' });
    expect(store.status?.state).toBe('recording');
    ipc.emit('clips:saved', clip('A', { durationMs: 29_600, hasThumb: true }));
    expect(store.clips.map((c) => c.id)).toStrictEqual(['A', 'B']);
    expect(app.toast?.text).toBe('Clip saved: the last 30 seconds');
    ipc.emit('clips:saved', clip('H', { highlight: 'gx_boss' }));
    expect(app.toast?.text).toBe('Highlight saved: Boss kill');
    ipc.emit('clips:error', { kind: 'local', message: 'Could not save the clip' });
    expect(app.toast).toStrictEqual({ kind: 'bad', text: 'Could not save the clip' });
    ipc.emit('clips:pruned', 2);
    await vi.waitFor(() => expect(store.clips.map((c) => c.id)).toStrictEqual(['B', 'A']));
  });

  it('polls the status only while a view is attached', async () => {
    vi.useFakeTimers();
    const { ipc, store } = await started();
    const polls = () => ipc.calls.filter((c) => c.cmd === 'clips_status').length;
    const before = polls();
    store.attach();
    store.attach();
    await vi.advanceTimersByTimeAsync(3000);
    expect(polls() - before).toBe(3);
    store.detach();
    await vi.advanceTimersByTimeAsync(1000);
    expect(polls() - before).toBe(4);
    store.detach();
    store.detach();
    expect(store.watchers).toBe(0);
    await vi.advanceTimersByTimeAsync(3000);
    expect(polls() - before).toBe(4);
  });

  it('saves once at a time and keeps a clip the event already listed in place', async () => {
    let release: (v: unknown) => void = () => {};
    const { ipc, store } = await started({ clips_save: () => new Promise((r) => { release = r; }) });
    await store.refresh();
    const a = store.saveNow();
    const b = store.saveNow();
    ipc.emit('clips:saved', clip('N'));
    release(clip('N', { title: 'late' }));
    await Promise.all([a, b]);
    expect(ipc.calls.filter((c) => c.cmd === 'clips_save').length).toBe(1);
    expect(store.clips.map((c) => c.id)).toStrictEqual(['N', 'B', 'A']);
    expect(store.clips[0].title).toBeNull();
    expect(store.saving).toBe(false);
  });

  it('trims to a new clip in front, or in place with a new version', async () => {
    const { ipc, store, app } = await started({
      clips_trim: (args: { replace: boolean; id: string }) => clip(args.replace ? args.id : `${args.id} trimmed`, { durationMs: 5000 }),
    });
    await store.refresh();
    const made = await store.trim('A', 1.5, 6.5, false);
    expect(made?.id).toBe('A trimmed');
    expect(ipc.calls.find((c) => c.cmd === 'clips_trim')?.args).toStrictEqual({ id: 'A', start: 1.5, end: 6.5, replace: false });
    expect(store.clips[0].id).toBe('A trimmed');
    expect(app.toast?.text).toBe('Saved as a new clip');
    await store.trim('B', 0, 5, true);
    expect(store.versions.B).toBe(1);
    expect(store.clips.find((c) => c.id === 'B')?.durationMs).toBe(5000);
    expect(app.toast?.text).toBe('Clip trimmed');
  });

  it('shows failures of the actions as bad toasts and changes nothing', async () => {
    const { store, app } = await started({
      clips_delete: fails('not_found', 'That clip is no longer in your clips folder'),
      clips_update: fails('invalid', 'That title is too long'),
    });
    await store.refresh();
    expect(await store.remove('A')).toBe(false);
    expect(app.toast).toStrictEqual({ kind: 'bad', text: 'That clip is no longer in your clips folder' });
    expect(await store.update('A', { title: 'x'.repeat(321) })).toBe(false);
    expect(app.toast?.kind).toBe('bad');
    expect(store.clips.map((c) => c.id)).toStrictEqual(['B', 'A']);
  });

  it('deletes with its toast and queues clips without a thumbnail', async () => {
    const { store, app } = await started({ clips_list: () => [clip('B', { hasThumb: false }), clip('A')], clips_delete: () => null });
    const { queuedThumbs } = await import('./clips');
    await store.refresh();
    // the runner took B at once (and failed without a video element that loads); nothing else is queued
    expect(queuedThumbs()).toStrictEqual([]);
    expect(await store.remove('A')).toBe(true);
    expect(app.toast).toStrictEqual({ kind: 'ok', text: 'Clip moved to the Recycle Bin' });
    expect(store.clips.map((c) => c.id)).toStrictEqual(['B']);
  });
});
