// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mountComponent, removeMounted } from '../../test/mount';

afterEach(() => {
  vi.useRealTimers();
  removeMounted();
});

const CHARACTERS = {
  characters: [
    { id: 1, first_name: 'Ana', last_name: 'Kovač', playtime_minutes: 100, last_played: '2026-11-30T10:00:00Z' },
    { id: 2, first_name: 'Ivo', last_name: 'Ban', playtime_minutes: 35, last_played: null },
    { id: 'x' },
  ],
};

describe('the library page', () => {
  it('sums the play time of a signed-in region, keeps the view and disables Play while starting', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-12-01T12:00:00Z'));
    localStorage.setItem('korvi.library.view', '{"filter":"nonsense","sort":"recent"}');
    const w = await mountComponent(() => import('./LibraryPage.vue'), {}, {
      answers: { api_request: () => CHARACTERS, fivem_info: () => ({ supported: true, installed: false, protocolRegistered: false }) },
      before: async (pinia) => {
        const { useSessionStore } = await import('../../stores/session');
        useSessionStore(pinia).s.en.signedIn = true;
      },
    });
    await w.flush();
    const row = (id: string) => [...w.root.querySelectorAll(`.pc tr[data-game="${id}"] td`)].map((td) => td.textContent?.trim());
    expect(row('rp')).toStrictEqual(['KorviRP', 'GTA V and FiveM', 'FiveM not found Get FiveM', '2 h', 'yesterday']);
    expect(row('vo')?.[4]).toBe('Sign in');
    expect(row('gx')?.slice(2)).toStrictEqual(['Ready to play', '-', 'Not played yet']);
    expect(w.root.querySelector('[data-test="library-count"]')?.textContent?.trim()).toBe('6 games on your Korvi ID');
    const cards = [...w.root.querySelectorAll('[data-test="library-card"]')].map((c) => c.getAttribute('data-game'));
    expect(cards).toStrictEqual(['rp', 'vo', 'mt', 'gx', 'mc', 'bm']);
    const status = (id: string) => w.root.querySelector(`[data-test="library-card"][data-game="${id}"] .card-status`)?.textContent?.trim();
    expect(['mt', 'mc', 'gx', 'bm'].map(status)).toStrictEqual(
      ['MTA:SA at mta.korvirp.drovanel.net', 'Java Edition at mc.korvi.drovanel.net', 'Opens in its own window', 'Coming soon']);
    expect(w.root.querySelector('[data-test="card-action-rp"]')?.classList.contains('btn-primary')).toBe(true);
    (w.root.querySelector('[data-test="filter-soon"]') as HTMLButtonElement).click();
    await w.flush();
    expect(localStorage.getItem('korvi.library.view')).toBe('{"filter":"soon","sort":"recent"}');
    (w.root.querySelector('[data-test="filter-all"]') as HTMLButtonElement).click();
    w.store.launching = 'en';
    await w.flush();
    const rp = w.root.querySelector('[data-test="card-action-rp"]') as HTMLButtonElement;
    const vo = w.root.querySelector('[data-test="card-action-vo"]') as HTMLButtonElement;
    expect([rp.disabled, rp.textContent?.trim(), vo.disabled, vo.textContent?.trim()]).toStrictEqual([true, 'Starting FiveM', true, 'Play']);
  });
});
