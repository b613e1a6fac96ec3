// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createMockIpc } from '../../bridge/mockIpc';

const hosts: HTMLElement[] = [];
afterEach(() => {
  for (const h of hosts.splice(0)) h.remove();
});

/** The profile editor signed in on "en", the portal holding `profile`, in `language`. */
async function mountProfile(profile: Record<string, unknown>, language: 'en' | 'bs') {
  vi.resetModules();
  localStorage.clear();
  const puts: unknown[] = [];
  const ipc = createMockIpc({
    get_prefs: () => ({ language, region: 'en' }),
    session_info: () => ['en', 'bs', 'vc'].map((region) => ({ region, signedIn: region === 'en', username: 'ana', issuedAtMs: 1 })),
    api_request: (a) => {
      const { method, path, body } = a as { method: string; path: string; body: unknown };
      if (path !== '/api/profiles/me/edit') return {};
      if (method === 'PUT') puts.push(body);
      return method === 'GET' ? { username: 'ana', profile } : { ok: true };
    },
    korvichat_status: () => ({ state: 'signed_out', protocolVersion: 1 }),
  });
  (window as unknown as Record<string, unknown>).__KORVI_IPC__ = ipc;
  const { createApp, h, nextTick } = await import('vue');
  const { createPinia, setActivePinia } = await import('pinia');
  const { createMemoryHistory, createRouter } = await import('vue-router');
  const { setLanguage } = await import('../../i18n/i18n');
  setLanguage(language);
  const pinia = createPinia();
  setActivePinia(pinia);
  const { useSessionStore } = await import('../../stores/session');
  await useSessionStore().load();
  const page = (await import('./ProfileEditPage.vue')).default;
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { render: () => null } }] });
  const root = document.createElement('div');
  hosts.push(root);
  document.body.appendChild(root);
  createApp({ render: () => h(page) }).use(pinia).use(router).mount(root);
  const settle = async () => {
    for (let i = 0; i < 30; i++) await Promise.resolve();
    await nextTick();
  };
  await settle();
  const field = (key: string) => root.querySelector<HTMLInputElement | HTMLTextAreaElement>(`[data-test="field-${key}"]`)!;
  const type = async (key: string, value: string) => {
    const el = field(key);
    el.value = value;
    el.dispatchEvent(new Event('input'));
    await settle();
  };
  const save = async () => {
    root.querySelector('[data-test="profile-form"]')!.dispatchEvent(new Event('submit', { cancelable: true }));
    await settle();
  };
  const note = (key: string) => root.querySelector(`[data-test="overlong-${key}"]`)?.textContent?.trim() ?? null;
  return { field, type, save, note, puts };
}

const STORED = { tagline: 'Hi', location: 'L'.repeat(101), bio: 'About', allowComments: 'yes' };

describe('stored profile values the form cannot show', () => {
  it('are kept by a save that changes something else, and said on the page', async () => {
    const page = await mountProfile(STORED, 'en');
    expect(page.field('location').value).toBe('');
    await page.type('tagline', 'New tagline');
    await page.save();
    expect(page.puts).toHaveLength(1);
    const body = page.puts[0] as Record<string, unknown>;
    expect(body).toMatchObject({ tagline: 'New tagline', bio: 'About', country: '' });
    expect(body).not.toHaveProperty('location');
    expect(body).not.toHaveProperty('allowComments');

    expect(page.note('location')).toBe(
      'The saved text is longer than 100 characters, so it is not shown here. It stays as it is unless you write something new.',
    );
    expect(page.note('tagline')).toBeNull();
  });

  it('are replaced once the player writes a new one, and the note goes', async () => {
    const page = await mountProfile(STORED, 'en');
    await page.type('location', 'Paleto Bay');
    expect(page.note('location')).toBeNull();
    await page.save();
    expect(page.puts[0]).toMatchObject({ location: 'Paleto Bay', tagline: 'Hi' });
  });

  it('are said in Bosnian too', async () => {
    const page = await mountProfile(STORED, 'bs');
    expect(page.note('location')).toBe(
      'Sačuvani tekst je duži nego što ovo polje dozvoljava (najviše znakova: 100), pa se ovdje ne prikazuje. Ostaje kakav jeste dok ne upišete nešto novo.',
    );
  });
});
