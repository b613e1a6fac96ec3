import { afterEach, describe, expect, it } from 'vitest';
import { createMockIpc } from '../bridge/mockIpc';
import type { KorviIpc } from '../bridge/channel';

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

async function initStore(ipc: KorviIpc | undefined) {
  const { vi } = await import('vitest');
  vi.resetModules();
  (globalThis as { window?: unknown }).window = ipc ? { __KORVI_IPC__: ipc } : undefined;
  const { createPinia, setActivePinia } = await import('pinia');
  setActivePinia(createPinia());
  const { useAppStore } = await import('./app');
  const { language } = await import('../i18n/i18n');
  const store = useAppStore();
  await store.init();
  return { store, language: language.value };
}

describe('app store', () => {
  it('reads the preferences, sets their language and keeps app_info', async () => {
    const info = { version: '0.21.2', os: 'linux', arch: 'x86_64', debug: false };
    const { store, language } = await initStore(
      createMockIpc({ get_prefs: () => ({ language: 'bs', region: 'vc' }), app_info: () => info }),
    );
    expect(store.info).toStrictEqual(info);
    expect(store.infoError).toBeNull();
    expect(store.prefsLoaded).toBe(true);
    expect(store.prefs.region).toBe('vc');
    expect(language).toBe('bs');
  });

  it('outside the shell keeps the defaults and shows why app_info is missing', async () => {
    const { store, language } = await initStore(undefined);
    expect(store.info).toBeNull();
    expect(store.prefsLoaded).toBe(false);
    expect(store.infoError).toBe('The launcher must run inside its desktop shell');
    expect(language).toBe('en');
  });
});
