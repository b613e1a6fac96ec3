// @vitest-environment happy-dom
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { BS_DICTIONARY } from '../../i18n/bs';
import { fails, freshApp } from '../../testing';
import { mountComponent, removeMounted } from '../../test/mount';
import type { MockAnswer } from '../../bridge/mockIpc';
import { CATEGORIES, chipsFor, coverUrl, formatSize, installedSize, progressPercent, serverName, updateCount } from './mods';
import type { ModView, ModsView } from './mods';

afterEach(removeMounted);

function mod(id: string, over: Partial<ModView> = {}): ModView {
  return {
    id, name: `Mod ${id}`, summary: `About ${id}`, description: `Long ${id}\nsecond line`, category: 'visual',
    author: 'Korvi', version: '1.2.0', requiredOn: [], hidden: false, size: 2048,
    files: [{ name: `${id}.rpf`, sha256: 'a'.repeat(64), size: 2048 }], state: 'not_installed', enabled: false,
    installedVersion: null, ...over,
  };
}

function view(mods: ModView[], over: Partial<ModsView> = {}): ModsView {
  return { mods, serial: 3, publishedAt: '2026-12-01T10:00:00Z', fivemFound: true, busy: false, gameRunning: false, ...over };
}

describe('the mods page rules', () => {
  it.each([
    [0, '0 B'], [1023, '1023 B'], [1024, '1 KB'], [1536, '2 KB'], [1_048_575, '1024 KB'], [1_048_576, '1.0 MB'],
    [5_505_024, '5.3 MB'],
  ])('shows %i bytes as %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it('counts updates and installed bytes, and names servers and chips by their tables', () => {
    const v = view([
      mod('a', { state: 'installed', size: 100 }), mod('b', { state: 'update', size: 50 }), mod('c', { size: 7 }),
    ]);
    expect(updateCount(v)).toBe(1);
    expect(installedSize(v)).toBe(150);
    expect(['en', 'bs', 'vo', 'xx'].map(serverName)).toStrictEqual(['KorviRP', 'KorviRP Vardel', 'Vardel Voice', 'xx']);
    expect(chipsFor(view([mod('a', { category: 'hud' }), mod('b', { category: 'hud' })]))).toStrictEqual(['all', 'hud']);
    expect(chipsFor(view([]))).toStrictEqual([]);
    expect(coverUrl('f'.repeat(64))).toBe(`https://files.korvi.drovanel.net/mods/objects/${'f'.repeat(64)}.webp`);
  });

  it('fills the bar to a whole percentage of at most 100, and empty without a total', () => {
    expect(progressPercent({ done: 1, total: 3 })).toBe(33);
    expect(progressPercent({ done: 5, total: 4 })).toBe(100);
    expect(progressPercent({ done: 0, total: 0 })).toBe(0);
  });
});

describe('the mods store', () => {
  async function store(answers: Record<string, MockAnswer>) {
    const ipc = await freshApp(answers);
    const { useModsStore } = await import('../../stores/mods');
    return { ipc, mods: useModsStore() };
  }

  it('refreshes, keeps the old view on a failure and listens to progress once', async () => {
    let fail = false;
    const { ipc, mods } = await store({
      mods_list: () => {
        if (fail) throw { kind: 'offline', message: 'Could not reach the server' };
        return view([mod('a')]);
      },
    });
    await mods.refresh();
    expect(mods.view?.mods[0]?.id).toBe('a');
    fail = true;
    await mods.refresh();
    expect(mods.view?.mods[0]?.id).toBe('a');
    expect(mods.error).toBe('Could not reach the server');
    expect(mods.loading).toBe(false);
    expect(ipc.listenerCount('mods:progress')).toBe(1);
    expect(ipc.listenerCount('mods:changed')).toBe(0);
  });

  it('runs an action with its working value, stores progress while it runs and clears both at the end', async () => {
    let release: (v: ModsView) => void = () => {};
    const { ipc, mods } = await store({
      mods_update: () => new Promise<ModsView>((resolve) => (release = resolve)),
      mods_set: fails('local', 'Mods are already being updated'),
    });
    const running = mods.updateAll();
    expect(mods.working).toBe('update');
    ipc.emit('mods:progress', { modId: 'a', name: 'Mod a', done: 5, total: 10 });
    expect(mods.progress).toStrictEqual({ modId: 'a', name: 'Mod a', done: 5, total: 10 });
    release(view([mod('a', { state: 'installed' })]));
    expect(await running).toBe(true);
    expect(mods.working).toBeNull();
    expect(mods.progress).toBeNull();
    expect(mods.view?.mods[0]?.state).toBe('installed');

    expect(await mods.set('a', false)).toBe(false);
    expect(ipc.calls.at(-1)).toStrictEqual({ cmd: 'mods_set', args: { id: 'a', enabled: false } });
    expect(mods.error).toBe('Mods are already being updated');
    expect(mods.view?.mods[0]?.state).toBe('installed');
  });

  it('passes an ensure failure on to the play flow and leaves the error as it was', async () => {
    const { mods } = await store({ mods_ensure: fails('offline', 'Could not reach the server') });
    mods.error = 'older';
    await expect(mods.ensure('vc')).rejects.toMatchObject({ kind: 'offline' });
    expect(mods.error).toBe('older');
    expect(mods.working).toBeNull();
  });
});

describe('the mods page', () => {
  const mount = (answers: Record<string, MockAnswer>) =>
    mountComponent(() => import('./ModsPage.vue'), {}, { answers });

  it('shows counts, update all, the requirement line and Required in place of Remove', async () => {
    const w = await mount({
      mods_list: () => view([
        mod('a', { state: 'installed', requiredOn: ['bs', 'vo'] }), mod('b', { state: 'update', version: '2.0.0' }),
        mod('c', { category: 'sound' }),
      ]),
    });
    await w.flush();
    const text = (sel: string) => w.root.querySelector(sel)?.textContent?.trim();
    expect(text('[data-test="mods-count"]')).toBe('2 of 3 installed');
    expect(text('[data-test="update-all"]')).toBe('Update all (1)');
    const a = w.root.querySelector('[data-mod="a"]')!;
    expect(a.querySelector('[data-test="required-on"]')?.textContent).toBe('Required on KorviRP Vardel, Vardel Voice');
    expect(a.querySelector('[data-test="required"]')).not.toBeNull();
    expect(a.querySelector('[data-test="remove"]')).toBeNull();
    expect(w.root.querySelector('[data-mod="b"] [data-test="state"]')?.textContent?.trim()).toBe('Update to 2.0.0');
    const chips = [...w.root.querySelectorAll('[data-chip]')].map((c) => c.getAttribute('data-chip'));
    expect(chips).toStrictEqual(['all', 'visual', 'sound']);

    // "More" opens one description at a time.
    (w.root.querySelector('[data-mod="a"] [data-test="more"]') as HTMLButtonElement).click();
    await w.flush();
    (w.root.querySelector('[data-mod="c"] [data-test="more"]') as HTMLButtonElement).click();
    await w.flush();
    expect(w.root.querySelectorAll('[data-test="description"]').length).toBe(1);
    expect(w.root.querySelector('[data-mod="c"] [data-test="description"]')).not.toBeNull();
  });

  it('disables changes without FiveM but keeps Check for updates, and asks before removing all', async () => {
    const w = await mount({ mods_list: () => view([mod('a')], { fivemFound: false }) });
    await w.flush();
    expect(w.root.querySelector('[data-test="note-fivem"]')).not.toBeNull();
    for (const sel of ['install', 'check-files', 'remove-all']) {
      expect((w.root.querySelector(`[data-test="${sel}"]`) as HTMLButtonElement).disabled).toBe(true);
    }
    expect((w.root.querySelector('[data-test="check-updates"]') as HTMLButtonElement).disabled).toBe(false);
    w.unmount();
  });

  it('calls nothing when the player cancels the removal of every pack', async () => {
    const w = await mount({ mods_list: () => view([mod('a', { state: 'installed' })]) });
    await w.flush();
    window.confirm = () => false;
    (w.root.querySelector('[data-test="remove-all"]') as HTMLButtonElement).click();
    await w.flush();
    expect(w.ipc.calls.map((c) => c.cmd)).not.toContain('mods_remove_all');
    window.confirm = () => true;
    (w.root.querySelector('[data-test="remove-all"]') as HTMLButtonElement).click();
    await w.flush();
    expect(w.ipc.calls.map((c) => c.cmd)).toContain('mods_remove_all');
  });

  it('shows "Mods are on the way" when the first refresh fails', async () => {
    const w = await mount({ mods_list: fails('server', 'The mods catalogue is not available right now') });
    await w.flush();
    expect(w.root.querySelector('[data-test="mods-on-the-way"]')).not.toBeNull();
    expect(w.root.querySelector('[data-test="mods-error"]')).toBeNull();
  });
});

describe('Bosnian texts of the mods page', () => {
  it('has an entry for every literal text passed to t() and every category label', () => {
    const here = dirname(fileURLToPath(import.meta.url));
    const literal = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    const keys = [...readFileSync(join(here, 'ModsPage.vue'), 'utf8').matchAll(literal)]
      .map((m) => m[2]!.replace(/\\(['"\\])/g, '$1'))
      .concat(CATEGORIES.map(([, label]) => label));
    expect(keys.length).toBeGreaterThan(25);
    expect(keys.filter((k) => !BS_DICTIONARY.has(k))).toStrictEqual([]);
  });
});
