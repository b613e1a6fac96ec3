// Browser test of the Korvi ID, store and KorviRP+ pages in Debian's Chromium: the built interface under
// the production policy, the mock bridge answering from the Korvi ID fixture.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert, check, checkCleanRun, dist, here, launch, mockBridge, originOf, out, preflight, recordedCalls, report, serve, watchErrors,
} from './harness.mjs';

const FIXTURE = JSON.parse(readFileSync(join(here, 'fixtures', 'korviid.json'), 'utf8'));
const T = 20000;
const ACCEPTED = JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 });
/** The fixture with some answers put in front (a matching entry earlier in the list wins every time). */
const portalWith = (...front) => [...front.map((e) => ({ method: 'GET', ...e })), ...FIXTURE];
const sub = (body) => ({ path: '/api/subscription/status', body: { started_at: '2025-12-01T00:00:00Z', expires_at: '2026-02-01T00:00:00Z', ...body } });

preflight();
mkdirSync(out, { recursive: true });
const server = await serve(dist);
const origin = originOf(server);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-id-', viewport: { width: 1280, height: 900 }, initScript: mockBridge() });
  const { page } = browser;
  const errors = watchErrors(page);
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`), fullPage: true });
  const { requests } = recordedCalls(page);
  const textOf = async (sel) => ((await page.locator(sel).first().textContent({ timeout: T })) ?? '').trim();
  const waitText = (sel, text) => page.locator(sel, { hasText: text }).first().waitFor({ timeout: T });

  async function open(route, scenario) {
    await page.goto(origin + '/blank');
    await page.evaluate(([sc, accepted]) => {
      localStorage.clear();
      localStorage.setItem('__korvi_e2e', JSON.stringify(sc));
      localStorage.setItem('dvn.legal.accepted', accepted);
    }, [{ portal: FIXTURE, sessions: { en: true }, ...scenario }, ACCEPTED]);
    await page.goto(origin + '/#' + route);
  }

  for (const lang of ['en', 'bs']) {
    await check(`${lang}: the three pages signed in`, async () => {
      const prefs = { language: lang, region: 'en', onboarded: true };
      await open('/id', { prefs });
      await page.locator('[data-test="id-head"]').waitFor({ timeout: T });
      await waitText('[data-test="id-balance"]', '1,500');
      await page.locator('[data-test="approvals"]').waitFor({ timeout: T });
      await page.waitForTimeout(300);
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

  await checkCleanRun(page, errors);
} finally {
  await browser?.close();
  server.close();
}
report('korviid e2e');
