// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createMockIpc } from '../../bridge/mockIpc';
import type { ArcadeSummary } from '../../stores/accountSources';

const PORTAL: Record<string, unknown> = {
  '/api/launcher/me': { username: 'ana', playerId: 7 },
  '/api/settings/account/overview': { username: 'ana', playerId: 7 },
  '/api/game/standing': { account: { tier: 'Silver', xp: 1500, progressPercent: 40 }, characterCount: 2, playTimeMinutes: 1500 },
};

const hosts: HTMLElement[] = [];
afterEach(() => {
  for (const h of hosts.splice(0)) h.remove();
});

/** The Korvi ID page signed in on "en", with the arcade profile source `arcade` plugged in (or none). */
async function mountId(arcade: (() => ArcadeSummary | null) | null) {
  const signed = new Set(['en']);
  vi.resetModules();
  localStorage.clear();
  const ipc = createMockIpc({
    get_prefs: () => ({ language: 'en', region: 'en' }),
    session_info: () => ['en', 'bs', 'vc'].map((region) => ({ region, signedIn: signed.has(region), username: 'ana', issuedAtMs: 1 })),
    api_request: (a) => PORTAL[(a as { path: string }).path] ?? {},
    korvichat_status: () => ({ state: 'signed_out', protocolVersion: 1 }),
  });
  (window as unknown as Record<string, unknown>).__KORVI_IPC__ = ipc;
  const { createApp, h, nextTick } = await import('vue');
  const { createPinia, setActivePinia } = await import('pinia');
  const { createMemoryHistory, createRouter } = await import('vue-router');
  const pinia = createPinia();
  setActivePinia(pinia);
  const { useSessionStore } = await import('../../stores/session');
  const session = useSessionStore();
  await session.load();
  const { plugArcade } = await import('../../stores/accountSources');
  plugArcade(arcade);
  const page = (await import('./KorviIdPage.vue')).default;
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/:any(.*)*', component: { render: () => null } }] });
  const root = document.createElement('div');
  hosts.push(root);
  document.body.appendChild(root);
  createApp({ render: () => h(page) }).use(pinia).use(router).mount(root);
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await nextTick();
  const badges = () => [...root.querySelectorAll('[data-test="id-badges"] li')].map((li) => [li.textContent?.trim(), li.getAttribute('title')]);
  const row = () => {
    const li = root.querySelector('[data-region="arcade"]');
    return li ? [...li.children].map((c) => c.textContent?.replace(/\s+/g, ' ').trim()) : null;
  };
  const asked = (path: string) => ipc.calls.filter((c) => c.cmd === 'api_request' && (c.args as { path: string }).path === path)
    .map((c) => (c.args as { region: string }).region);
  const settle = async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
    await nextTick();
  };
  const across = (region: string) => {
    const li = root.querySelector(`[data-test="across-korvi"] [data-region="${region}"]`);
    return li ? [...li.children].map((c) => c.textContent?.replace(/\s+/g, ' ').trim()) : null;
  };
  return { badges, row, across, asked, session, settle, signed };
}

describe('the arcade on the Korvi ID page', () => {
  it('shows the rank badge and the row from a played profile', async () => {
    const played: ArcadeSummary = { played: true, rank: 'Slayer', colour: '#52d273', level: 23, bestRound: 12, seconds: 7_500 };
    const { badges, row } = await mountId(() => played);
    expect(badges()).toContainEqual(['Slayer in Gravlox', 'Saved by the arcade on this PC']);
    expect(row()).toStrictEqual(['This PC', 'Slayer, Level 23, Best round 12', '2 h']);
  });

  it('says when nothing was played, and leaves the row out while this build keeps no arcade profile', async () => {
    const fresh = await mountId(() => ({ played: false, rank: 'Recruit', colour: null, level: 1, bestRound: 0, seconds: 0 }));
    expect(fresh.row()).toStrictEqual(['This PC', 'Not played on this PC yet', '']);
    expect(fresh.badges().map(([label]) => label)).not.toContain('Recruit in Gravlox');
    const none = await mountId(null);
    expect(none.row()).toBeNull();
  });
});

describe('the Korvi ID page', () => {
  it('reads the standing answer\'s account tier for the badge and the row of its server', async () => {
    const { badges, across } = await mountId(null);
    expect(badges()[0]).toStrictEqual(['Silver in KorviRP', null]);
    expect(across('en')).toStrictEqual(['KorviRP', 'Silver standing, 2 characters', '25 h']);
  });

  it('loads everything again when another server signs in, keeping the ID region', async () => {
    const { asked, session, settle, signed } = await mountId(null);
    expect(asked('/api/profiles/me/edit')).toStrictEqual(['en']);
    expect(asked('/api/game/standing')).toStrictEqual(['en']);
    signed.add('vc');
    await session.load();
    await settle();
    expect(session.s.vc.signedIn).toBe(true);
    expect(asked('/api/profiles/me/edit')).toStrictEqual(['en', 'en']);
    expect(asked('/api/game/standing')).toContain('vc');
    expect(asked('/api/game/kp')).toStrictEqual(['en']);
  });
});
