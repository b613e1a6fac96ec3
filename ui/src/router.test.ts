// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { createMemoryHistory } from 'vue-router';
import { freshApp } from './testing';
import type { MockAnswer } from './bridge/mockIpc';

const ACCEPTED = JSON.stringify({ tos: 1, privacy: 2, software: 1, at: 1 });

interface Setup {
  sessions?: Partial<Record<'en' | 'bs' | 'vc', boolean>>;
  accepted?: string | null;
  arcade?: boolean;
  answers?: Record<string, MockAnswer>;
  me?: Record<string, unknown>;
}

async function start({ sessions = { en: true }, accepted = ACCEPTED, arcade = false, answers = {}, me }: Setup = {}) {
  const ipc = await freshApp({
    session_info: () => ({
      en: { signedIn: !!sessions.en, username: 'ana' },
      bs: { signedIn: !!sessions.bs },
      vc: { signedIn: !!sessions.vc },
    }),
    set_prefs: (a) => a.prefs,
    api_request: () => me ?? { username: 'ana', playerId: 4 },
    ...answers,
  });
  if (accepted !== null) localStorage.setItem('dvn.legal.accepted', accepted);
  const { createKorviRouter } = await import('./router');
  const { useAppStore } = await import('./stores/app');
  const { useSessionStore } = await import('./stores/session');
  const { useShellStore } = await import('./shell/shellStore');
  const { loadLegalDocs, markLegalReady } = await import('./legal/legal');
  const router = createKorviRouter(createMemoryHistory(), arcade);
  const app = useAppStore();
  const session = useSessionStore();
  await app.loadPrefs();
  await session.load();
  await loadLegalDocs();
  markLegalReady();
  return { ipc, router, app, session, shell: useShellStore() };
}

async function land(router: Awaited<ReturnType<typeof start>>['router'], to: string) {
  await router.push(to).catch(() => {});
  return router.currentRoute.value.fullPath;
}

describe('guards', () => {
  it.each([
    ['a signed-in player opens a page', '/clips', '/clips'],
    ['an unknown path goes home', '/no/such/page', '/home'],
    ['any other path under /chat goes to /chat', '/chat/whatever/else', '/chat'],
    ['/friends with requests and add', '/friends?tab=requests&add=1', '/chat?tab=friends&filter=pending&add=1'],
    ['/bugs/12 moves under /dev', '/bugs/12', '/dev/bugs/12'],
    ['/dev opens the bug list', '/dev', '/dev/bugs'],
    ['a live room with a non-numeric id is unknown', '/live/abc', '/home'],
    ['a staff page for a non-staff account', '/staff', '/home'],
  ])('%s', async (_name, to, expected) => {
    const { router } = await start();
    expect(await land(router, to)).toBe(expected);
  });

  it('sends everything but the splash and /legal to /legal until the documents are accepted', async () => {
    for (const accepted of [null, 'not json', JSON.stringify({ tos: 1, privacy: 1, software: 1 })]) {
      const { router } = await start({ accepted });
      expect(await land(router, '/clips')).toBe('/legal');
      expect(await land(router, '/')).toBe('/');
    }
  });

  it('without any session sends pages to /login with next, but /home without', async () => {
    const { router } = await start({ sessions: { bs: true } });
    expect(await land(router, '/clips')).toBe('/login?next=/clips');
    expect(await land(router, '/home')).toBe('/login');
  });

  it('sends a page that needs the active region signed in to /login', async () => {
    const { router, app } = await start({ sessions: { vc: true } });
    expect(app.region).toBe('en');
    expect(await land(router, '/characters')).toBe('/login?next=/characters');
    expect(await land(router, '/library')).toBe('/library');
  });

  it('switches the region from the server query and drops it', async () => {
    const { router, app, ipc } = await start({ sessions: { en: true, vc: true } });
    expect(await land(router, '/home?server=vc')).toBe('/home');
    expect(app.prefs.region).toBe('vc');
    expect(await land(router, '/library?server=bs&x=1')).toBe('/library?x=1');
    expect(app.prefs.region).toBe('en');
    const verified = ipc.calls.filter((c) => c.cmd === 'api_request').map((c) => c.args.region);
    expect(verified).toStrictEqual(['vc', 'en']);
  });

  it('lets staff into /staff after verifying the session', async () => {
    const { router } = await start({ me: { username: 'ana', adminLevel: 2 } });
    expect(await land(router, '/staff')).toBe('/staff');
  });

  it('opens a /dm/ link as the first page on /home with the dock open', async () => {
    const { router, shell } = await start();
    expect(await land(router, '/dm/123')).toBe('/home');
    expect(shell.dockChannelId).toBe('123');
    expect(shell.railTab).toBe('messages');
    await land(router, '/library');
    expect(await land(router, '/dm/456')).toBe('/library');
    expect(shell.dockChannelId).toBe('456');
  });

  it('reports the presence screen after each navigation, "other" when the route has none', async () => {
    const { router, ipc } = await start();
    await land(router, '/news');
    await land(router, '/play');
    await land(router, '/games/mta');
    const screens = ipc.calls.filter((c) => c.cmd === 'presence_screen').map((c) => c.args.screen);
    expect(screens).toStrictEqual(['patch_notes', 'home', 'other']);
  });

  it('keeps the arcade window on /gravlox and reports nothing there', async () => {
    const { router, ipc } = await start({ arcade: true });
    expect(await land(router, '/home?mode=coop')).toBe('/gravlox?mode=coop');
    expect(ipc.calls.some((c) => c.cmd === 'presence_screen')).toBe(false);
  });
});

describe('start-up', () => {
  it('waits for the legal documents before routing, then lands by the sign-in state', async () => {
    const ipc = await freshApp({
      session_info: () => ({ en: { signedIn: false }, vc: { signedIn: false } }),
      public_feed: () => ({ privacy: { version: 3 } }),
    });
    localStorage.setItem('dvn.legal.accepted', ACCEPTED);
    const { createKorviRouter } = await import('./router');
    const { startLauncher } = await import('./shell/startup');
    const router = createKorviRouter(createMemoryHistory());
    const early = router.push('/clips');
    await startLauncher(router, '/');
    await early;
    // Privacy version 3 was published after the player accepted 2.
    expect(router.currentRoute.value.path).toBe('/legal');
    expect(ipc.calls.map((c) => c.cmd).slice(0, 2)).toStrictEqual(['get_prefs', 'app_info']);
  });

  it('replaces the splash with /login when nobody is signed in', async () => {
    await freshApp({ session_info: () => ({}) });
    localStorage.setItem('dvn.legal.accepted', ACCEPTED);
    const { createKorviRouter } = await import('./router');
    const { startLauncher } = await import('./shell/startup');
    const router = createKorviRouter(createMemoryHistory());
    await router.push('/');
    await startLauncher(router, '/');
    expect(router.currentRoute.value.path).toBe('/login');
  });
});
