// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MockAnswer, MockIpc } from '../../bridge/mockIpc';
import { fails, freshApp } from '../../testing';
import { defaultProfile } from './profile';
import type { ArcadeProfile } from './profile';

const STORED = { xp: '800', bones: 300, settings: { renderer: '2d' }, junk: true };
const OTHER_PREFS = { language: 'en', region: 'vc', clips: { seconds: 60 }, closeToTray: false };

afterEach(() => {
  vi.useRealTimers();
});

/** A set_prefs that answers only when the test releases it, in the order the calls came. */
function heldSaves() {
  const waiting: Array<{ release: (ok: boolean) => void }> = [];
  const answer: MockAnswer = (args) =>
    new Promise((resolve, reject) => {
      waiting.push({ release: (ok) => (ok ? resolve(args.prefs) : reject({ kind: 'invalid', message: 'The Gravlox arcade profile is not valid' })) });
    });
  return { answer, waiting };
}

async function setUp(answers: Record<string, MockAnswer> = {}, loaded = true) {
  const ipc = await freshApp({
    get_prefs: () => ({ ...OTHER_PREFS, gravlox: STORED }),
    set_prefs: (a) => a.prefs,
    ...answers,
  }, 'gravlox');
  const { useAppStore } = await import('../../stores/app');
  const { useArcadeProfile, PROFILE_WRITE_DELAY_MS } = await import('./store');
  const app = useAppStore();
  if (loaded) await app.loadPrefs();
  await app.followPrefs();
  const store = useArcadeProfile();
  return { ipc, app, store, delay: PROFILE_WRITE_DELAY_MS };
}

function saved(ipc: MockIpc): Array<Record<string, unknown>> {
  return ipc.calls.filter((c) => c.cmd === 'set_prefs').map((c) => c.args.prefs as Record<string, unknown>);
}

function withBones(bones: number): ArcadeProfile {
  return { ...defaultProfile(), bones };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('useArcadeProfile', () => {
  it('loads the stored profile through the normalisation, once per window', async () => {
    const { store } = await setUp();
    expect(store.profile).toMatchObject({ xp: 800, bones: 300, settings: { renderer: '3d' } });
    expect(store.profile).not.toHaveProperty('junk');
    const { useArcadeProfile } = await import('./store');
    expect(useArcadeProfile()).toBe(store);
  });

  it('writes a debounced change 600 ms after the last one, and an immediate set cancels it', async () => {
    vi.useFakeTimers();
    const { ipc, store, delay } = await setUp();
    store.set(withBones(1), true);
    await vi.advanceTimersByTimeAsync(delay - 100);
    store.set(withBones(2), true);
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(saved(ipc)).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saved(ipc).map((p) => (p.gravlox as ArcadeProfile).bones)).toStrictEqual([2]);

    store.set(withBones(3), true);
    store.set(withBones(4));
    await vi.advanceTimersByTimeAsync(delay * 2);
    expect(saved(ipc).map((p) => (p.gravlox as ArcadeProfile).bones)).toStrictEqual([2, 4]);
  });

  it('sends the whole record with only "gravlox" changed, as a copy', async () => {
    const { ipc, store } = await setUp();
    const next = withBones(9);
    store.set(next);
    await store.flush();
    const [sent] = saved(ipc);
    expect(sent).toMatchObject({ ...OTHER_PREFS, gravlox: next });
    expect(sent!.gravlox).not.toBe(next);
  });

  it('chains writes in order, one at a time, and a failed one does not stop the rest', async () => {
    const saves = heldSaves();
    const { ipc, app, store } = await setUp({ set_prefs: saves.answer });
    store.set(withBones(1));
    store.set(withBones(2));
    store.set(withBones(3));
    await settle();
    expect(saves.waiting).toHaveLength(1);
    saves.waiting[0]!.release(false);
    await settle();
    expect(app.toast?.kind).toBe('bad');
    expect(saves.waiting).toHaveLength(2);
    saves.waiting[1]!.release(true);
    await settle();
    saves.waiting[2]!.release(true);
    await store.flush();
    expect(saved(ipc).map((p) => (p.gravlox as ArcadeProfile).bones)).toStrictEqual([1, 2, 3]);
    expect(store.profile.bones).toBe(3);
    expect((app.prefs.gravlox as ArcadeProfile).bones).toBe(3);
  });

  it('keeps the profile in memory after a refused save', async () => {
    const { store } = await setUp({ set_prefs: fails('invalid', 'The Gravlox arcade profile is too large') });
    store.set(withBones(5));
    await store.flush();
    expect(store.profile.bones).toBe(5);
  });

  it('never writes a profile longer than 49,152 characters, and keeps it in memory', async () => {
    const { ipc, store } = await setUp();
    const sized = (chars: number) => {
      const p = defaultProfile();
      p.achievements[''] = 1;
      const k = chars - JSON.stringify(p).length;
      delete p.achievements[''];
      p.achievements['x'.repeat(k)] = 1;
      return p;
    };
    const over = sized(49_153);
    store.set(over);
    await store.flush();
    expect(saved(ipc)).toHaveLength(0);
    expect(store.profile).toStrictEqual(over);
    store.set(sized(49_152));
    await store.flush();
    expect(saved(ipc)).toHaveLength(1);
  });

  it('flush writes a waiting change at once and waits for the writes under way', async () => {
    vi.useFakeTimers();
    const saves = heldSaves();
    const { ipc, store } = await setUp({ set_prefs: saves.answer });
    store.set(withBones(1));
    store.set(withBones(2), true);
    let done = false;
    const flushed = store.flush().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    saves.waiting[0]!.release(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    saves.waiting[1]!.release(true);
    await flushed;
    expect(saved(ipc).map((p) => (p.gravlox as ArcadeProfile).bones)).toStrictEqual([1, 2]);
  });

  it('follows a save from the other window, unless a change of its own is still on its way', async () => {
    vi.useFakeTimers();
    const { ipc, store, delay } = await setUp();
    ipc.emit('prefs:changed', { ...OTHER_PREFS, gravlox: { bones: 77 } });
    expect(store.profile.bones).toBe(77);
    store.set(withBones(5), true);
    ipc.emit('prefs:changed', { ...OTHER_PREFS, gravlox: { bones: 78 } });
    expect(store.profile.bones).toBe(5);
    await vi.advanceTimersByTimeAsync(delay);
    expect(saved(ipc).map((p) => (p.gravlox as ArcadeProfile).bones)).toStrictEqual([5]);
    expect(store.profile.bones).toBe(5);
  });

  it('never saves before get_prefs has answered, so the stored progress is not overwritten', async () => {
    let reads = 0;
    const { ipc, app, store } = await setUp({
      get_prefs: () => {
        reads++;
        if (reads < 3) throw { kind: 'local', message: 'busy' };
        return { ...OTHER_PREFS, gravlox: STORED };
      },
    }, false);
    await app.loadPrefs();
    expect(store.profile).toStrictEqual(defaultProfile());

    store.set(withBones(1));
    await store.flush();
    expect(saved(ipc)).toHaveLength(0);
    expect(app.toast?.kind).toBe('bad');

    store.set(withBones(2));
    await store.flush();
    expect(saved(ipc)).toHaveLength(0);
    expect(store.profile).toMatchObject({ xp: 800, bones: 300 });

    store.set(withBones(301));
    await store.flush();
    expect(saved(ipc).map((p) => (p.gravlox as ArcadeProfile).bones)).toStrictEqual([301]);
  });
});
