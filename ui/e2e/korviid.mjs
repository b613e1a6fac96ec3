// Browser test of the Korvi ID, store and KorviRP+ pages in Debian's Chromium: the built interface under
// the production policy, the mock bridge answering from the Korvi ID fixture.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert, check, DEADLINE, checkCleanRun, dist, here, launch, mockBridge, originOf, out, preflight, recordedCalls, report, serve, settled, watchErrors,
} from './harness.mjs';

const FIXTURE = JSON.parse(readFileSync(join(here, 'fixtures', 'korviid.json'), 'utf8'));
const T = DEADLINE;
const ACCEPTED = JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 });
/** The fixture with some answers put in front (a matching entry earlier in the list wins every time). */
const portalWith = (...front) => [...front.map((e) => ({ method: 'GET', ...e })), ...FIXTURE];
const sub = (body) => ({ path: '/api/subscription/status', body: { started_at: '2025-12-01T00:00:00Z', expires_at: '2026-02-01T00:00:00Z', ...body } });

/** Korvi Chat for one run: a chat profile (READY) and the chat routes' answers, from local storage "__korvi_chat". */
const chatMock = `(() => {
  let chat = null;
  try { chat = JSON.parse(localStorage.getItem('__korvi_chat') || 'null'); } catch { chat = null; }
  if (!chat) return;
  const base = window.__KORVI_IPC__;
  const test = window.__korviTest;
  const answers = {
    korvichat_status: () => {
      test.emit('korvichat:session', { links: [{ region: 'en', username: 'ana' }], unlinkedRegions: [], readOnly: false, onboardingRequired: false });
      test.emit('korvichat:event', { t: 'READY', d: { user: chat.user } });
      return { state: 'ready', protocolVersion: 1 };
    },
    korvichat_send: () => null,
    korvichat_request: (a) => {
      const answer = (chat.routes || {})[a.routeId];
      if (answer === undefined) throw { kind: 'invalid', message: 'That request is not available in the launcher' };
      if (answer && answer.__error) throw answer.__error;
      return answer;
    },
  };
  const mine = korviBridge(answers, test.calls);
  window.__KORVI_IPC__ = {
    invoke: (cmd, args) => (cmd in answers ? mine.invoke(cmd, args) : base.invoke(cmd, args)),
    listen: (event, handler) => base.listen(event, handler),
  };
})();`;
const CHAT_USER = {
  id: '100', username: 'ana', display_name: 'Ana K', pronouns: 'she/her', bio: 'Mechanic by day.',
  cosmetics: { name: 'name.neon', frame: 'frame.gold_ring', badge: 'badge.founder' },
};
const COSMETICS = {
  items: [
    { id: 'name.neon', slot: 'name', name: 'Neon', description: 'A neon glow.', style: { colors: ['#3fae74', '#5cb4e3'] }, tag: 'seasonal', price_kp: 250 },
    { id: 'name.ember', slot: 'name', name: 'Ember', description: 'Warm as a fire.', style: '#e1a43b', tag: 'signature', price_kp: 900 },
    { id: 'frame.gold_ring', slot: 'frame', name: 'Gold Ring', description: 'A ring of gold.', style: '#d6b563', price_kp: 400 },
    { id: 'banner.sky', slot: 'banner', name: 'Sky', description: 'Open sky.', style: { from: '#5cb4e3', to: '#9a6fd8' }, price_kp: 300 },
    { id: 'badge.founder', slot: 'badge', name: 'Founder', description: 'Here from the start.', style: '#ebd9a6', price_kp: 0 },
  ],
  owned: ['name.neon', 'frame.gold_ring', 'badge.founder'],
  equipped: { name: 'name.neon', frame: 'frame.gold_ring', badge: 'badge.founder' },
  wallets: [{ region: 'en', balance: 500 }, { region: 'vo', balance: null }],
};
const withChat = (routes = {}) => ({ user: CHAT_USER, routes: { 'cosmetics.get': COSMETICS, 'cosmetics.purchase': { ok: true }, 'cosmetics.equip': { ok: true }, ...routes } });

preflight();
mkdirSync(out, { recursive: true });
const server = await serve(dist);
const origin = originOf(server);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-id-', viewport: { width: 1280, height: 900 }, initScript: { content: `${mockBridge().content}\n${chatMock}` } });
  const { page } = browser;
  const errors = watchErrors(page);
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`), fullPage: true });
  const { requests } = recordedCalls(page);
  const textOf = async (sel) => ((await page.locator(sel).first().textContent({ timeout: T })) ?? '').trim();
  const waitText = (sel, text) => page.locator(sel, { hasText: text }).first().waitFor({ timeout: T });

  async function open(route, scenario, chat = null) {
    await page.goto(origin + '/blank');
    await page.evaluate(([sc, accepted, ch]) => {
      localStorage.clear();
      localStorage.setItem('__korvi_e2e', JSON.stringify(sc));
      localStorage.setItem('dvn.legal.accepted', accepted);
      if (ch) localStorage.setItem('__korvi_chat', JSON.stringify(ch));
    }, [{ portal: FIXTURE, sessions: { en: true }, ...scenario }, ACCEPTED, chat]);
    await page.goto(origin + '/#' + route);
  }

  for (const lang of ['en', 'bs']) {
    await check(`${lang}: the three pages signed in`, async () => {
      const prefs = { language: lang, region: 'en', onboarded: true };
      await open('/id', { prefs });
      await page.locator('[data-test="id-head"]').waitFor({ timeout: T });
      await waitText('[data-test="id-balance"]', '1,500');
      await page.locator('[data-test="approvals"]').waitFor({ timeout: T });
      await settled(page);
      await shot(`id-${lang}`);
      await open('/store', { prefs });
      await page.locator('[data-test="plus-renewal"]').waitFor({ timeout: T });
      await shot(`store-${lang}`);
      await open('/dvn-plus', { prefs });
      await page.locator('[data-test="sub-status"]').waitFor({ timeout: T });
      await shot(`dvn-plus-${lang}`);
    });
  }

  await check('the ID head, badges, points, security and profile link', async () => {
    await open('/id', { prefs: { language: 'en', region: 'en' } });
    await page.locator('[data-test="id-head"]').waitFor({ timeout: T });
    assert((await textOf('[data-test="id-name"]')).startsWith('ana'), await textOf('[data-test="id-name"]'));
    const avatar = await page.getAttribute('[data-test="id-head"]', 'data-avatar');
    assert(avatar?.endsWith('/uploads/avatars/7.png') && avatar.startsWith('https://'), String(avatar));
    await waitText('[data-test="id-badges"]', 'Founder');
    const badges = await page.locator('[data-test="id-badges"] li').allTextContents();
    assert(badges.map((b) => b.trim()).join('|') === 'Gold in KorviRP|Invited 2 friends who stayed|Founder|Odd', badges.join('|'));
    await waitText('[data-test="points-card"]', 'Weekly play');
    assert((await textOf('[data-test="points-card"]')).includes('300 KP of it is still held'), 'held points missing');
    await waitText('[data-test="linked"]', 'Linked: Discord, Steam. Not linked: Google.');
    await waitText('[data-test="approvals"]', 'On. This launcher can approve sign-ins on this server.');
    await page.click('[data-test="copy-link"]');
    await page.locator('[data-test="toast"]').waitFor({ timeout: T });
    const toast = await textOf('[data-test="toast"]');
    assert(toast === 'Profile link copied.' || toast.startsWith('Could not copy. Your profile link is https://') && toast.endsWith('/profile/ana%20k'), toast);
  });

  await check('signed out everywhere: the shell asks for a sign-in first and the pages ask nothing', async () => {
    for (const route of ['/id', '/store', '/dvn-plus']) {
      await open(route, { sessions: {}, prefs: { language: 'en', region: 'vc' } });
      await page.waitForFunction((r) => location.hash === `#/login?next=${r}`, route, { timeout: T });
    }
    assert((await requests('GET')).length === 0, 'asked the portal while signed out');
  });

  await check('only "vc" signed in with the preferences on "en": the pages show the "vc" account', async () => {
    await open('/id', { sessions: { vc: true }, prefs: { language: 'en', region: 'en' } });
    await waitText('[data-test="id-meta"]', 'Vardel Voice account');
    const asked = (await requests('GET', '/api/profiles/me/edit')).map((a) => a.region);
    assert(asked.length > 0 && asked.every((r) => r === 'vc'), JSON.stringify(asked));
    await open('/store', { sessions: { vc: true }, prefs: { language: 'en', region: 'en' } });
    await waitText('[data-test="kp-status"]', 'Vardel Voice');
  });

  for (const [days, pill, renewal] of [[3, 'Cancelled, still active', '(3 days left)'], [0, 'Not active', null]]) {
    await check(`a cancelled subscription with ${days} days left`, async () => {
      await open('/store', { portal: portalWith(sub({ status: 'cancelled', days_left: days })), prefs: { language: 'en', region: 'en' } });
      await waitText('[data-test="plus-pill"]', pill);
      if (renewal) assert((await textOf('[data-test="plus-renewal"]')).includes(renewal), await textOf('[data-test="plus-renewal"]'));
      else await page.locator('[data-test="plus-get"]').waitFor({ timeout: T });
      await open('/dvn-plus', { portal: portalWith(sub({ status: 'cancelled', days_left: days })), prefs: { language: 'en', region: 'en' } });
      await waitText('[data-test="sub-pill"]', pill);
      assert((await page.locator('[data-test="sub-ends"]').count()) === (days > 0 ? 1 : 0), 'ends row');
      if (days === 0) await shot('dvn-plus-cancelled-0');
    });
  }

  await check('purchases paused: the message instead of the price and a plain get button', async () => {
    const portal = portalWith(sub({ status: 'expired', days_left: 0 }),
      { path: '/api/subscription/purchase-state', body: { paused: true, message: 'Back after the update.', price_pence: 499 } });
    await open('/store', { portal, prefs: { language: 'en', region: 'en' } });
    await waitText('[data-test="plus-paused"]', 'Back after the update.');
    assert((await page.locator('[data-test="plus-price"]').count()) === 0, 'price shown while paused');
    assert(!(await page.getAttribute('[data-test="plus-get"]', 'class')).includes('btn-primary'), 'get button primary');
    await open('/dvn-plus', { portal, prefs: { language: 'en', region: 'en' } });
    await waitText('[data-test="sub-paused"]', 'Back after the update.');
  });

  await check('approvals answering 404 give the no-approvals sentence', async () => {
    await open('/id', { portal: portalWith({ path: '/api/launcher/approvals/settings', status: 404 }), prefs: { language: 'en', region: 'en' } });
    await waitText('[data-test="approvals"]', 'This control panel does not offer sign-in approvals yet.');
  });

  await check('the points dialog and the cosmetics anchor', async () => {
    await open('/store#cosmetics', { prefs: { language: 'en', region: 'en' } });
    await page.locator('[data-test="cosmetics"]').waitFor({ timeout: T });
    await page.locator('[data-item="nt_title_custom"] button').click();
    await waitText('[data-test="get-dialog"]', 'Type /kpstore');
    assert((await textOf('.modal, [role="dialog"]')).includes('so 3,500 more to go'), await textOf('[role="dialog"]'));
    await page.click('[data-test="copy-kpstore"]');
    await page.locator('[data-test="copy-note"]').waitFor({ timeout: T });
    await page.click('[data-test="get-play"]');
  });

  for (const lang of ['en', 'bs']) {
    await check(`${lang}: profile cosmetics with a chat profile, and the ID head it dresses`, async () => {
      const prefs = { language: lang, region: 'en', onboarded: true };
      await open('/store#cosmetics', { prefs }, withChat());
      await page.locator('[data-cosmetic="name.ember"]').waitFor({ timeout: T });
      assert((await page.locator('[data-test="cosmetics-gate"]').count()) === 0, 'gate shown with a chat profile');
      await page.hover('[data-cosmetic="name.ember"]');
      await page.locator('[data-test="trying"]').waitFor({ timeout: T });
      await page.locator('[data-cosmetic="name.ember"] button').click();
      await page.locator('[data-test="cosmetic-dialog"]').waitFor({ timeout: T });
      // The richest wallet is chosen first: 500 KP, short of 900, so paying waits for another choice. The
      // wallet of unknown balance is never disabled and never short.
      assert(await page.isChecked('[data-wallet="en"] input'), 'richest wallet not chosen');
      assert(await page.isDisabled('[data-wallet="en"] input'), 'short wallet enabled');
      assert(await page.isDisabled('[data-test="cosmetic-pay"]'), 'pay enabled while short');
      await page.locator('[data-test="cosmetic-dialog"] .form-error').waitFor({ timeout: T });
      await shot(`store-cosmetics-${lang}`);
      assert(!(await page.isDisabled('[data-wallet="vo"] input')), 'unknown balance disabled');
      await page.check('[data-wallet="vo"] input');
      assert((await page.locator('[data-test="cosmetic-dialog"] .form-error').count()) === 0, 'unknown balance short');
      await page.click('[data-test="cosmetic-pay"]');
      await page.locator('[data-test="toast"]').waitFor({ timeout: T });
      const sent = (await page.evaluate(() => window.__korviTest.calls.filter((c) => c.cmd === 'korvichat_request'))).map((c) => c.args);
      const purchase = sent.find((a) => a.routeId === 'cosmetics.purchase');
      assert(JSON.stringify(purchase?.body) === JSON.stringify({ item_id: 'name.ember', region: 'vo', price_kp: 900 }), JSON.stringify(purchase));
      assert(sent.some((a) => a.routeId === 'cosmetics.equip' && a.body?.name === 'name.ember'), 'not worn after buying');

      await open('/id', { prefs }, withChat());
      await page.locator('[data-test="id-bio"]').waitFor({ timeout: T });
      assert((await textOf('[data-test="id-pronouns"]')) === 'she/her', 'pronouns');
      await waitText('[data-test="id-worn-badge"]', 'Founder');
      await page.locator('a[href$="/store#cosmetics"]').waitFor({ timeout: T });
      await settled(page);
      await shot(`id-chat-${lang}`);
    });
  }

  await check('cosmetics not switched on yet, and no chat session', async () => {
    const off = { __error: { kind: 'server', message: 'Not implemented', status: 501, code: 'not_implemented' } };
    await open('/store#cosmetics', { prefs: { language: 'en', region: 'en' } }, withChat({ 'cosmetics.get': off }));
    await waitText('[data-test="cosmetics-error"]', 'Profile cosmetics are switching on. Check back shortly.');
    await open('/store#cosmetics', { prefs: { language: 'en', region: 'en' } });
    await waitText('[data-test="cosmetics-gate"]', 'Set up Korvi Chat to wear cosmetics');
    await open('/id', { prefs: { language: 'en', region: 'en' } });
    await page.locator('[data-test="id-head"]').waitFor({ timeout: T });
    assert((await page.locator('a[href$="/store#cosmetics"]').count()) === 0, 'change your look without a chat profile');
    assert(((await page.locator('[data-region="arcade"]').textContent()) ?? '').includes('Not played on this PC yet'), 'arcade row without an arcade profile');
  });

  await checkCleanRun(page, errors);
} finally {
  await browser?.close();
  server.close();
}
report('korviid e2e');
