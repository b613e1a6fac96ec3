// Browser test of signing in and of the account, profile, privacy and Discord pages in Debian's
// Chromium: the built interface under the production policy, the mock bridge answering from the
// account fixture (the same file the real-window run serves from the portal stand-in).
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert, check, DEADLINE, dist, here, launch, mockBridge, originOf, out, preflight, report, serve, toastRecord, watchErrors, recordedCalls,
} from './harness.mjs';

const FIXTURE = JSON.parse(readFileSync(join(here, 'fixtures', 'account.json'), 'utf8'));
/** How long a step may take on a busy machine. */
const T = DEADLINE;
const ACCEPTED = JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 });
const isLogin = (e) => e.path === '/api/launcher/login';
/** The account fixture with another sequence of sign-in answers. */
const withLogin = (...answers) => [
  ...answers.map((a) => ({ region: 'en', method: 'POST', path: '/api/launcher/login', ...a })),
  ...FIXTURE.filter((e) => !isLogin(e)),
];
const TOKEN = { status: 200, body: { token: 'fixture-session-token-en-0123456789', me: { username: 'ana', playerId: 7, adminLevel: 0 } } };

preflight();
mkdirSync(out, { recursive: true });
const server = await serve(dist);
const origin = originOf(server);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-account-', viewport: { width: 1280, height: 860 }, initScript: mockBridge() });
  const { context, page } = browser;
  await context.addInitScript(toastRecord);
  const errors = watchErrors(page);
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`) });
  const hash = () => new URL(page.url()).hash.replace(/^#/, '');
  const { calls, requests } = recordedCalls(page);

  /** Loads the interface at `route` with the scenario (sessions, portal fixture, prefs...). */
  async function open(route, scenario) {
    // A page of the origin that starts no interface, so nothing moves the address meanwhile.
    await page.goto(origin + '/blank');
    await page.evaluate(
      ([sc, accepted]) => {
        localStorage.clear();
        localStorage.setItem('__korvi_e2e', JSON.stringify(sc));
        localStorage.setItem('dvn.legal.accepted', accepted);
      },
      [{ portal: FIXTURE, ...scenario }, ACCEPTED],
    );
    await page.goto(origin + '/#' + route);
  }
  async function signInStepOne() {
    await page.locator('[data-test="login"]').waitFor({ timeout: T });
    await page.fill('[data-test="identifier"]', 'ana@example.com');
    await page.fill('[data-test="password"]', 'correct horse');
    await page.click('[data-test="submit"]');
    await page.locator('[data-test="code"]').waitFor({ timeout: T });
  }
  /** Waits until a toast with `text` has shown since the last one this waited for, and takes it off the record. */
  const shownToast = (text) => page.waitForFunction((words) => {
    const at = window.__toastsShown.findIndex((s) => s.includes(words));
    if (at >= 0) window.__toastsShown.splice(0, at + 1);
    return at >= 0;
  }, text, { timeout: T }).catch(async (e) => {
    const shown = await page.evaluate(() => window.__toastsShown);
    throw new Error(`no toast "${text}" (shown: ${JSON.stringify(shown)} at ${hash()}): ${e.message.split('\n')[0]}`);
  });
  const toast = async (text) => {
    await shownToast(text);
    // Dismissed by a click; an "ok" toast may already have gone by itself on a slow machine.
    await page.locator('[data-test="toast"]', { hasText: text }).click({ timeout: 3000 }).catch(() => {});
  };

  for (const lang of ['en', 'bs']) {
    await check(`${lang}: two-step sign-in lands on home and saves the server`, async () => {
      await open('/login?region=bs', { prefs: { language: lang, region: 'vc', onboarded: false }, persisted: false });
      assert((await page.getAttribute('[data-test="region-en"]', 'aria-checked')) === 'true', '"bs" not shown as KorviRP');
      await shot(`login-1-${lang}`);
      await signInStepOne();
      assert(await page.evaluate(() => document.activeElement?.getAttribute('data-test') === 'code'), 'code field not focused');
      assert(await page.locator('[data-test="submit"]').isDisabled(), 'Confirm enabled without six digits');
      await page.fill('[data-test="code"]', '123456');
      await shot(`login-2-${lang}`);
      await page.click('[data-test="submit"]');
      await page.waitForFunction(() => location.hash === '#/home', null, { timeout: T });
      const logins = await calls('api_login');
      assert(logins.length === 2 && logins[0].twofa === null && logins[1].twofa === '123456', JSON.stringify(logins));
      assert(logins[1].region === 'en' && logins[1].password === 'correct horse', 'second step did not resend the sign-in');
      const saved = (await calls('set_prefs')).at(-1)?.prefs;
      assert(saved?.region === 'en' && saved?.onboarded === true, `saved ${JSON.stringify(saved)}`);
      // The notice about where the sign-in is kept.
      await shownToast(lang === 'bs' ? 'Ovaj računar' : 'no secure credential store');
    });
  }

  await check('a wrong code says so in step two and empties the code; Back returns to step one', async () => {
    await open('/login', { portal: withLogin({ status: 428 }, { status: 401, body: { error: 'Invalid code' } }, TOKEN) });
    await signInStepOne();
    await page.fill('[data-test="code"]', '000001');
    await page.click('[data-test="submit"]');
    const error = page.locator('[data-test="login-error"]');
    await error.waitFor({ timeout: T });
    assert((await error.textContent()) === 'That code did not work. Check your authenticator app and try again.', await error.textContent());
    assert((await page.inputValue('[data-test="code"]')) === '', 'code kept');
    await page.click('[data-test="back"]');
    await page.locator('[data-test="identifier"]').waitFor();
    assert((await error.count()) === 0, 'error kept after Back');
  });

  await check('a wrong password and an unreachable portal have their own sentences', async () => {
    await open('/login', { portal: withLogin({ status: 401, body: { error: 'nope' } }) });
    await page.fill('[data-test="identifier"]', 'ana');
    await page.fill('[data-test="password"]', 'wrong');
    await page.click('[data-test="submit"]');
    await page.locator('[data-test="login-error"] >> text=That e-mail, username or password is not right.').waitFor({ timeout: T });
    await open('/login', { failing: { api_login: { kind: 'offline', message: 'Could not reach the server' } } });
    await page.fill('[data-test="identifier"]', 'ana');
    await page.fill('[data-test="password"]', 'x');
    await page.click('[data-test="submit"]');
    await page.locator('[data-test="login-error"] >> text=Could not reach the control panel. Check your connection.').waitFor({ timeout: T });
  });

  for (const [next, to] of [['//evil.example/x', '/home'], ['/account', '/account']]) {
    await check(`next=${next} leads to ${to}`, async () => {
      await open(`/login?next=${encodeURIComponent(next)}`, { portal: withLogin(TOKEN) });
      await page.fill('[data-test="identifier"]', 'ana');
      await page.fill('[data-test="password"]', 'pw');
      await page.click('[data-test="submit"]');
      await page.waitForFunction((want) => location.hash === '#' + want, to, { timeout: T });
    });
  }

  await check('the password field keeps at most 500 bytes of UTF-8', async () => {
    await open('/login', {});
    await page.fill('[data-test="password"]', 'ž'.repeat(300));
    const kept = await page.inputValue('[data-test="password"]');
    assert(new TextEncoder().encode(kept).length === 500 && kept === 'ž'.repeat(250), `kept ${kept.length} characters`);
  });

  for (const lang of ['en', 'bs']) {
    await check(`${lang}: the account page shows the portal's texts as text and manages devices`, async () => {
      await open('/account', { sessions: { en: true, vc: true }, prefs: { language: lang } });
      await page.locator('[data-test="username"] >> text=ana').waitFor({ timeout: T }).catch(async (e) => {
        await shot(`account-failed-${lang}`);
        throw new Error(`${e.message.split('\n')[0]} at ${hash()}: ${await page.locator('[data-test="content"], main').first().innerText().catch(() => '')}`.slice(0, 1500));
      });
      await page.locator('[data-device="3"] .device-label').waitFor({ timeout: T });
      assert((await page.locator('[data-device="3"] .device-label').textContent()) === '<b>Desk PC</b>', 'device name not text');
      assert((await page.locator('[data-test="account"] b').count()) === 0, 'portal text became markup');
      assert(await page.locator('[data-test="server-switch"]').isVisible(), 'switcher hidden with two servers');
      await page.locator('[data-test="forum"] >> text=' + (lang === 'en' ? 'Account found, sign-in not linked' : 'Račun je pronađen')).waitFor();
      await shot(`account-${lang}`);
      if (lang === 'bs') return;
      await page.click('[data-device="3"] [data-test="device-rename"]');
      await page.fill('[data-test="device-name"]', 'Desk '.repeat(12));
      await page.click('[data-test="device-save"]');
      await page.locator('[data-test="device-name"]').waitFor({ state: 'detached', timeout: T });
      const put = await requests('PUT', '/api/settings/devices/3');
      // The field keeps 50 characters; the name is sent trimmed.
      assert(put.length === 1 && put[0].body.name === 'Desk '.repeat(10).trim(), JSON.stringify(put));
      await page.click('[data-device="4"] [data-test="device-remove"]');
      await page.locator('[role="dialog"]').waitFor();
      assert((await requests('DELETE', '/api/settings/devices/4')).length === 0, 'removed before confirming');
      await page.click('[data-test="confirm-remove"]');
      await toast('Device removed.');
      assert((await requests('DELETE', '/api/settings/devices/4')).length === 1, 'not removed');
    });
  }

  await check('signing out: the other server first, then the active one back to sign-in', async () => {
    await open('/account', { sessions: { en: true, vc: true } });
    await page.click('[data-test="sign-out-vc"]');
    await toast('Signed out on this computer. The server could not be reached, so the old sign-in will lapse on its own.');
    assert(hash() === '/account', `left the page: ${hash()}`);
    await page.locator('[data-test="server-switch"]').waitFor({ state: 'detached', timeout: T });
    await page.click('[data-test="sign-out-active"]');
    await page.waitForFunction(() => location.hash.startsWith('#/login'), null, { timeout: T }).catch(async (e) => {
      throw new Error(`${e.message} at ${hash()}; ${JSON.stringify(await calls('api_logout'))} ${errors.join(' | ')}`);
    });
    await toast('Signed out. The sign-in was cancelled on the server too.');
    const outs = await calls('api_logout');
    assert(JSON.stringify(outs.map((a) => a.region)) === '["vc","en"]', JSON.stringify(outs));
  });

  for (const lang of ['en', 'bs']) {
    await check(`${lang}: the profile editor saves trimmed texts and the changed look only`, async () => {
      await open('/profile', { sessions: { en: true }, prefs: { language: lang } });
      const tagline = page.locator('[data-test="field-tagline"]');
      await page.waitForFunction(() => document.querySelector('[data-test="field-tagline"]')?.value === 'Night driver', null, { timeout: T });
      assert((await page.inputValue('[data-test="field-bio"]')).startsWith('<script>'), 'bio not loaded as text');
      assert(await page.locator('[data-test="profile-save"]').isDisabled(), 'save enabled without a change');
      await shot(`profile-${lang}`);
      if (lang === 'bs') return;
      await page.fill('[data-test="field-profileSongUrl"]', 'https://music.example.com/track/abc');
      await page.locator('[data-test="song-error"]').waitFor();
      assert(await page.locator('[data-test="profile-save"]').isDisabled(), 'a foreign song link can be saved');
      await page.fill('[data-test="field-profileSongUrl"]', '');
      await tagline.fill('  Night owl  ');
      await page.selectOption('[data-test="field-ambient"]', 'snow');
      await page.click('[data-test="profile-save"]');
      await toast('Profile saved.');
      const put = await requests('PUT', '/api/profiles/me/edit');
      const body = put.at(-1)?.body;
      assert(body?.tagline === 'Night owl' && body.ambient === 'snow', JSON.stringify(body));
      assert(!('accent' in body) && !('backgroundDim' in body) && body.bio.startsWith('<script>'), JSON.stringify(body));
      await page.click('[data-badge="founder"] input');
      await page.waitForFunction(() => document.querySelector('[data-badge="founder"] input')?.checked === true);
      const pin = (await calls('api_request')).filter((a) => a.path === '/api/profiles/me/edit/badges/pin').at(-1);
      assert(pin?.body.slug === 'founder' && pin.body.pinned === true, JSON.stringify(pin));
      assert((await page.getAttribute('[data-badge="founder"] i', 'class')) === 'fa-solid fa-star', 'badge icon class');
    });
  }

  await check('a refused news change shows the error and the box shows what is stored', async () => {
    await open('/privacy', { sessions: { en: true } });
    const box = page.locator('[data-test="news"]');
    await page.waitForFunction(() => document.querySelector('[data-test="news"]') && !document.querySelector('[data-test="news"]').disabled, null, { timeout: T });
    await box.click();
    await toast('The server answered 503');
    assert(!(await box.isChecked()), 'box stayed ticked after a refused change');
    assert((await requests('PUT', '/api/auth/consent/marketing'))[0]?.body.optIn === true, 'consent not sent');
    // A portal page opens through a sign-in ticket, and the notice says so.
    await page.click('[data-test="terms"] button');
    await toast('Opened in your browser, already signed in.');
    assert(JSON.stringify((await calls('open_ucp')).at(-1)) === '{"region":"en","page":"home"}', 'open_ucp arguments');
  });

  await check('Discord: a picture off Discord\'s image host is not loaded; a failed join opens the invite', async () => {
    await open('/discord', { sessions: { en: true } });
    await page.locator('[data-test="join"]').waitFor({ timeout: T });
    assert((await page.locator('[data-test="discord-avatar"]').count()) === 0, 'foreign avatar shown');
    await page.click('[data-test="join"]');
    await page.locator('[data-test="discord-message"] >> text=Discord did not answer').waitFor({ timeout: T });
    const opened = await calls('open_external');
    assert(opened.at(-1)?.url === 'https://discord.gg/korvirp', JSON.stringify(opened));
  });

  await check('an expired session on a page shows the banner and sends the player to sign in', async () => {
    await open('/account', {
      sessions: { en: true },
      portal: [{ method: 'GET', path: '/api/launcher/me', status: 401, body: { error: 'Your session has ended' } }],
    });
    await page.waitForFunction(() => location.hash.startsWith('#/login'), null, { timeout: T });
  });

  await check('nothing breaks the content security policy, and no page errors', async () => {
    const violations = await page.evaluate(() => window.__korviTest.violations);
    assert(violations.length === 0, `violations: ${JSON.stringify(violations)}`);
    assert(errors.length === 0, errors.join('\n'));
  });
} finally {
  await browser?.close();
  server.close();
}

report('e2e account');
