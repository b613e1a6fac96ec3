// @vitest-environment happy-dom
// Development access across pages: it follows the "en" session for the life of the window, also while
// the hub is not on screen (the player signing in from the hub's own sign-in card).
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createMockIpc } from '../../bridge/mockIpc';

const hosts: HTMLElement[] = [];
afterEach(() => {
  for (const h of hosts.splice(0)) h.remove();
});

async function mountHub() {
  const signed = new Set(['vc']);
  vi.resetModules();
  localStorage.clear();
  const ipc = createMockIpc({
    get_prefs: () => ({ language: 'en', region: 'vc' }),
    session_info: () => ['en', 'bs', 'vc'].map((region) => ({ region, signedIn: signed.has(region), username: 'ana', issuedAtMs: 1 })),
    api_login: () => ({ me: { username: 'ana', playerId: 7 }, persisted: true }),
    api_request: (a) => {
      const path = (a as { path: string }).path;
      if (path === '/api/bugs/access') return { canTriage: true, playerId: 7 };
      if (path === '/api/bugs/triage/queue') return { bugs: [] };
      return {};
    },
  });
  (window as unknown as Record<string, unknown>).__KORVI_IPC__ = ipc;
  const { createApp, h, nextTick } = await import('vue');
  const { createPinia, setActivePinia } = await import('pinia');
  const { RouterView, createMemoryHistory, createRouter } = await import('vue-router');
  const pinia = createPinia();
  setActivePinia(pinia);
  const { useAppStore } = await import('../../stores/app');
  await useAppStore().loadPrefs();
  const { useSessionStore } = await import('../../stores/session');
  const session = useSessionStore();
  await session.load();
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/login', component: { render: () => null } },
      {
        path: '/dev',
        component: (await import('./DevHubPage.vue')).default,
        children: [
          { path: 'bugs', component: { render: () => null } },
          { path: 'triage', component: (await import('./TriagePage.vue')).default },
        ],
      },
    ],
  });
  const root = document.createElement('div');
  hosts.push(root);
  document.body.appendChild(root);
  createApp({ render: () => h(RouterView) }).use(pinia).use(router).mount(root);
  const settle = async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
    await nextTick();
  };
  const go = async (path: string) => {
    await router.push(path);
    await settle();
  };
  const accessCalls = () => ipc.calls.filter((c) => c.cmd === 'api_request' && (c.args as { path: string }).path === '/api/bugs/access').length;
  return { root, session, go, settle, accessCalls };
}

describe('development access', () => {
  it('loads when "en" signs in while the hub is closed, and shows triage to a developer', async () => {
    const { root, session, go, settle, accessCalls } = await mountHub();
    await go('/dev/bugs');
    expect(accessCalls()).toBe(0);
    await go('/login');
    await session.login('en', 'ana', 'secret');
    await settle();
    expect(accessCalls()).toBe(1);
    // The viewer's player id is known, so a report of their own that pays points stays theirs to leave open.
    const { useDevAccess } = await import('./access');
    expect(useDevAccess().playerId).toBe(7);
    await go('/dev/triage');
    expect(root.querySelector('[data-test="triage-denied"]')).toBeNull();
    expect(root.querySelector('[data-test="triage"]')).not.toBeNull();
    expect(root.querySelector('[data-test="dev-tab-triage"]')).not.toBeNull();
    await session.logout('en');
    await settle();
    expect(root.querySelector('[data-test="dev-tab-triage"]')).toBeNull();
    expect(accessCalls()).toBe(1);
  });
});
