// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { mountComponent, removeMounted } from '../../test/mount';

afterEach(() => removeMounted());

describe('the updates section', () => {
  it('shows the core\'s failure sentence of the last check in the player\'s language', async () => {
    const w = await mountComponent(() => import('./SettingsPage.vue'), {}, {
      before: async (pinia) => {
        const { useAppStore } = await import('../../stores/app');
        useAppStore(pinia).update = {
          current: '0.21.2', phase: 'error', latest: null, notes: null, pubDate: null, mandatory: false, progress: null,
          error: 'Download request failed with status: 503', lastCheckMs: 0, nextCheckMs: 0, waitingForGame: false,
        };
      },
    });
    const { setLanguage } = await import('../../i18n/i18n');
    setLanguage('bs');
    await w.flush();
    const note = [...w.root.querySelectorAll('.note.warn')].map((e) => e.textContent?.trim());
    expect(note).toContain('Posljednja provjera nije uspjela: Zahtjev za preuzimanje nije uspio, status: 503. Pokretač sam pokušava ponovo.');
    setLanguage('en');
    w.unmount();
  });
});
