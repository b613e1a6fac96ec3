// The route table with its meta, the guards every navigation passes, and the presence report after it.
import { createRouter, createWebHashHistory } from 'vue-router';
import type { LocationQuery, RouteLocationNormalized, RouteRecordRaw, Router, RouterHistory } from 'vue-router';
import { bridge } from './bridge';
import type { PresenceScreen, Region } from './bridge';
import { legalAccepted, legalReady } from './legal/legal';
import { page } from './pages/registry';
import SplashPage from './pages/splash/SplashPage.vue';
import { useAppStore } from './stores/app';
import { foldRegion, useSessionStore } from './stores/session';
import { useShellStore } from './shell/shellStore';
import type { GameKey } from './shell/routeMeta';

export type { GameKey } from './shell/routeMeta';

const ID = '(\\d{1,20})';
const SLUG = '([a-z0-9-]{1,40})';

const city = { game: 'rp' as GameKey, tab: 'city', city: true };

/** Follows a community link to the route the chat store gives for its space; set by the chat store. */
export type CommunityResolver = (slug: string, channelId: string | null, settingsTab?: string | null) => string | null;
let communityResolver: CommunityResolver | null = null;
export function setCommunityResolver(resolver: CommunityResolver | null): void {
  communityResolver = resolver;
}

function firstParam(value: unknown): string | null {
  if (Array.isArray(value)) return typeof value[0] === 'string' ? value[0] : null;
  return typeof value === 'string' && value ? value : null;
}

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'splash', component: SplashPage, meta: { bare: true } },
  { path: '/legal', name: 'legal', component: () => import('./pages/legal/LegalAcceptPage.vue'), meta: { bare: true } },
  { path: '/login', name: 'login', component: page('Login'), meta: { bare: true } },
  { path: '/home', name: 'home', component: page('Home'), meta: { presence: 'home', friendsRail: true } },
  { path: `/home/community/:channelId${ID}?`, component: page('CommunityView'), meta: { presence: 'community', fill: true } },
  { path: '/library', component: page('Library'), meta: { presence: 'home', friendsRail: true } },
  { path: '/clips', component: page('Clips'), meta: { presence: 'home' } },
  { path: '/mods', component: page('Mods'), meta: { presence: 'home' } },
  { path: '/crash-radar', component: page('CrashRadar'), meta: { auth: true, presence: 'other' } },
  { path: '/live', component: page('Live'), meta: { presence: 'home' } },
  { path: `/live/:id${ID}`, component: page('LiveRoom'), meta: { presence: 'home' } },
  { path: '/store', component: page('Store'), meta: { presence: 'other', friendsRail: true } },
  { path: '/id', component: page('KorviId'), meta: { presence: 'account' } },
  { path: '/games/korvirp', component: page('GameKorviRP'), meta: { presence: 'home', game: 'rp', tab: 'overview' } },
  { path: '/games/gravlox', component: page('GameGravlox'), meta: { presence: 'other', game: 'gx' } },
  { path: `/games/gravlox/community/:channelId${ID}?`, component: page('CommunityView'),
    meta: { presence: 'community', game: 'gx', fill: true } },
  { path: `/games/korvirp/community/:channelId${ID}?`, component: page('CommunityView'),
    meta: { presence: 'community', game: 'rp', tab: 'community', fill: true } },
  { path: '/games/mta', component: page('GameMta'), meta: { presence: 'other', game: 'mt' } },
  { path: '/games/nations', component: page('GameNations'), meta: { presence: 'other', game: 'mc' } },
  { path: '/games/brightmoor', component: page('GameBrightmoor'), meta: { presence: 'other', game: 'bm' } },
  { path: '/gravlox', name: 'gravlox', component: page('GravloxView'), meta: { presence: { gravlox: { round: 0 } }, game: 'gx' } },
  { path: '/news', component: page('News'), meta: { presence: 'patch_notes', game: 'rp', tab: 'news', friendsRail: true } },
  { path: '/events', component: page('Events'), meta: { presence: 'events', game: 'rp', tab: 'events' } },
  { path: '/wiki/:slug*', component: page('Wiki'), meta: { presence: 'wiki', game: 'rp', tab: 'wiki' } },
  { path: '/rules', component: page('Rules'), meta: { presence: 'wiki', game: 'rp', tab: 'rules' } },
  { path: '/market', component: page('Market'), meta: { presence: 'market', game: 'rp', tab: 'market' } },
  { path: '/leaderboards', component: page('Leaderboards'), meta: { presence: 'leaderboards', game: 'rp', tab: 'leaderboards' } },
  { path: '/help', component: page('HelpCentre'), meta: { presence: 'support', game: 'rp', tab: 'support' } },
  { path: '/overview', component: page('Overview'), meta: { auth: true, presence: 'account', ...city } },
  { path: '/money', component: page('Money'), meta: { auth: true, presence: 'account', ...city } },
  ...(['Characters', 'Progress', 'Properties', 'Vehicles', 'Showroom', 'Inventory', 'Phone'] as const).map(
    (name): RouteRecordRaw => ({
      path: '/' + name.toLowerCase(),
      component: page(name),
      meta: { auth: true, presence: 'characters', ...city },
    }),
  ),
  { path: '/vehicles/:cid(\\d+)/:vid(\\d+)/build', component: page('BuildDesigner'), meta: { auth: true, presence: 'characters', ...city } },
  { path: '/messages', component: page('Messages'), meta: { auth: true, presence: 'community', ...city } },
  { path: '/game-settings', component: page('GameSettings'), meta: { auth: true, presence: 'settings', ...city } },
  { path: '/support', component: page('Support'), meta: { auth: true, presence: 'support', ...city } },
  { path: '/support/:id(\\d+)', component: page('SupportTicket'), meta: { auth: true, presence: 'support', ...city } },
  { path: '/appeals/:id(\\d+)?', component: page('Appeals'), meta: { auth: true, presence: 'support', ...city } },
  { path: '/connection', component: page('ConnectionCheck'), meta: { presence: 'support', ...city } },
  { path: '/staff', component: page('Staff'), meta: { auth: true, staff: true, presence: 'other', game: 'rp', tab: 'staff' } },
  {
    path: '/dev',
    component: page('DevHub'),
    meta: { presence: 'support' },
    children: [
      { path: '', redirect: '/dev/bugs' },
      { path: 'bugs', component: page('Bugs'), meta: { presence: 'support' } },
      { path: 'bugs/:id(\\d+)', component: page('BugDetail'), meta: { presence: 'support' } },
      { path: 'report', component: page('ReportChat'), meta: { presence: 'support' } },
      { path: 'ideas', component: page('Ideas'), meta: { presence: 'support' } },
      { path: 'mods', component: page('ModRequests'), meta: { presence: 'support' } },
      { path: 'leaderboard', component: page('BugLeaderboard'), meta: { presence: 'support' } },
      { path: 'triage', component: page('Triage'), meta: { presence: 'support' } },
    ],
  },
  {
    path: `/dm/:channelId${ID}`,
    // Opens the dock on the conversation and stays where the player was.
    component: page('ChatHome'),
    beforeEnter: (to, from) => {
      useShellStore().openDock(String(to.params.channelId));
      return from.matched.length > 0 ? false : { path: '/home', replace: true };
    },
  },
  { path: '/chat', component: page('ChatHome'), meta: { presence: 'community', fill: true } },
  { path: '/chat/welcome', component: page('Onboarding'), meta: { presence: 'community' } },
  { path: '/chat/discover', component: page('Discover'), meta: { presence: 'community' } },
  { path: '/chat/settings/:tab?', component: page('ChatSettings'), meta: { presence: 'settings' } },
  { path: '/chat/mod/:queue?/:reportId?', component: page('ModQueue'), meta: { presence: 'other' } },
  { path: `/community/:slug${SLUG}/settings/:tab?`, component: page('SpaceSettings'), meta: { presence: 'community' } },
  {
    path: `/community/:slug${SLUG}/:channelId${ID}?`,
    component: page('CommunityView'),
    meta: { presence: 'community', fill: true },
    beforeEnter: (to) => {
      const target = communityResolver?.(String(to.params.slug), firstParam(to.params.channelId));
      return target && !target.startsWith('/community/') ? { path: target, replace: true } : true;
    },
  },
  ...(['Account', 'ProfileEdit', 'Privacy', 'Discord', 'Subscription'] as const).map(
    (name, i): RouteRecordRaw => ({
      path: ['/account', '/profile', '/privacy', '/discord', '/dvn-plus'][i]!,
      component: page(name),
      meta: { auth: true, presence: 'account' },
    }),
  ),
  { path: '/notifications', component: page('Notifications'), meta: { presence: 'settings' } },
  { path: '/settings', name: 'settings', component: page('Settings'), meta: { presence: 'settings' } },

  // Redirects
  { path: '/play', redirect: '/games/korvirp' },
  { path: '/bugs', redirect: '/dev/bugs' },
  { path: '/bugs/:id(\\d+)', redirect: (to) => `/dev/bugs/${String(to.params.id)}` },
  {
    path: '/friends',
    redirect: (to) => {
      const query: LocationQuery = { tab: 'friends' };
      if (firstParam(to.query.tab) === 'requests') query.filter = 'pending';
      if (firstParam(to.query.add) === '1') query.add = '1';
      const withKey = firstParam(to.query.with);
      if (withKey) query.with = withKey;
      return { path: '/chat', query };
    },
  },
  { path: '/chat/home', redirect: (to) => ({ path: '/chat', query: to.query }) },
  { path: '/interviews', redirect: { path: '/chat', query: { tab: 'interviews' } } },
  { path: `/chat/dm/:channelId${ID}`, redirect: (to) => `/dm/${String(to.params.channelId)}` },
  {
    path: '/chat/s/:slug/settings/:tab?',
    redirect: (to) => communityResolver?.(String(to.params.slug), null, firstParam(to.params.tab)) ?? '/chat',
  },
  {
    path: '/chat/s/:slug/:channelId?',
    redirect: (to) => communityResolver?.(String(to.params.slug), firstParam(to.params.channelId)) ?? '/chat',
  },
  { path: '/chat/:rest(.*)*', redirect: '/chat' },
  { path: '/:rest(.*)*', redirect: '/home' },
];

/** Switches the preferred region ("bs" counts as "en") and verifies its session once per run. */
export async function switchRegion(region: Region): Promise<void> {
  const app = useAppStore();
  const session = useSessionStore();
  const r: Region = region === 'bs' ? 'en' : region;
  if (app.prefs.region !== r) await app.savePrefs({ region: r });
  const entry = session.s[r];
  if (entry.signedIn && !entry.checked) await session.verify(r);
}

/** The guards of every navigation, in order. */
export async function guard(to: RouteLocationNormalized, arcade: boolean) {
  if (arcade) return to.path === '/gravlox' ? true : { path: '/gravlox', query: to.query, replace: true };
  if (to.path === '/') return true;
  await legalReady;
  if (to.path === '/legal') return true;
  if (!legalAccepted()) return { path: '/legal' };
  const server = firstParam(to.query.server);
  const region = foldRegion(server);
  if (region && (server === 'en' || server === 'bs' || server === 'vc')) {
    await switchRegion(region);
    const query = { ...to.query };
    delete query.server;
    return { path: to.path, query, hash: to.hash, replace: true };
  }
  const session = useSessionStore();
  if (!session.anySignedIn && to.path !== '/login') {
    return to.path === '/home' ? { path: '/login' } : { path: '/login', query: { next: to.fullPath } };
  }
  if (to.meta.auth && !session.signedIn) return { path: '/login', query: { next: to.fullPath } };
  if (to.meta.staff) {
    if (!session.me) await session.verify();
    if (!session.isStaff) return { path: '/home' };
  }
  return true;
}

/** Builds the router of a window: the arcade window only ever shows "/gravlox" and reports nothing. */
export function createKorviRouter(history: RouterHistory = createWebHashHistory(), arcade = false): Router {
  const router = createRouter({ history, routes });
  router.beforeEach((to) => guard(to, arcade));
  router.afterEach((to, _from, failure) => {
    if (arcade || failure) return;
    const screen = (to.meta.presence ?? 'other') as PresenceScreen;
    bridge.presenceScreen(screen).catch(() => {});
  });
  return router;
}
