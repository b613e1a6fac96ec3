// Browser test of the money page in Debian's Chromium: the built interface under the production policy,
// the mock bridge answering from the money fixture. It walks every tab in English and Bosnian, drops a
// late transactions answer after a character switch, and shows the saved first page while offline.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert, check, DEADLINE, dist, frames, here, launch, mockBridge, originOf, out, preflight, report, serve, watchErrors, withNetworkControl, recordedCalls,
  checkCleanRun,
} from './harness.mjs';

const PORTAL = JSON.parse(readFileSync(join(here, 'fixtures', 'money.json'), 'utf8'));
/** How long a step may take on a busy machine. */
const T = DEADLINE;
const ACCEPTED = JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 });

preflight();
mkdirSync(out, { recursive: true });
const server = await serve(dist);
const origin = originOf(server);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-money-', viewport: { width: 1280, height: 900 }, initScript: mockBridge() });
  const { page, context } = browser;
  await context.addInitScript(withNetworkControl('__money_e2e', '__net'));
  const errors = watchErrors(page);
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`), fullPage: true });
  const { calls, requests } = recordedCalls(page);
  const text = (sel) => page.locator(sel).first().textContent({ timeout: T });
  const rowTitles = () => page.locator('[data-test="tx-row"] .grow').evaluateAll((els) => els.map((e) => e.firstChild.textContent.trim()));
  const waitRows = (first) =>
    page.waitForFunction((f) => document.querySelector('[data-test="tx-row"] .grow')?.firstChild?.textContent.trim() === f, first, { timeout: T });

  /** Loads the interface at `route`; `cache` fills the screen cache first, `net` the network, `chosen` the character. */
  async function open(route, scenario = {}, { cache = {}, net = {}, chosen = null } = {}) {
    await page.goto(origin + '/blank');
    await page.evaluate(
      ([sc, accepted, saved, n, who]) => {
        localStorage.clear();
        localStorage.setItem('__korvi_e2e', JSON.stringify(sc));
        localStorage.setItem('__money_e2e', JSON.stringify(n));
        localStorage.setItem('dvn.legal.accepted', accepted);
        if (who !== null) localStorage.setItem('dvn.character.en', String(who));
        for (const [k, v] of Object.entries(saved)) localStorage.setItem('dvn.cache.' + k, JSON.stringify(v));
      },
      [{ portal: PORTAL, sessions: { en: true }, ...scenario }, ACCEPTED, cache, net, chosen],
    );
    await page.goto(origin + '/#' + route);
  }
  const tab = async (key) => {
    await page.click(`[data-test="mtab-${key}"]`);
  };

  for (const lang of ['en', 'bs']) {
    const prefs = { language: lang, region: 'en' };
    const L = (en, bs) => (lang === 'en' ? en : bs);

    await check(`${lang}: figures, the main account's pages and the other account's rows`, async () => {
      await open('/money', { prefs });
      await waitRows('Wage from <b>LSPD</b>');
      await page.waitForFunction(() => document.querySelector('[data-test="fig-bills"]')?.textContent.includes('55'), null, { timeout: T });
      assert((await text('[data-test="fig-cash"]')).includes('1') && (await text('[data-test="fig-main"]')).includes('9'), 'figures');
      assert((await text('[data-test="fig-fines"]')).replace(/\D/g, '') === '300', await text('[data-test="fig-fines"]'));
      assert((await rowTitles()).length === 2, JSON.stringify(await rowTitles()));
      assert((await requests('GET', '/api/bank/accounts')).length === 1, 'the bank accounts were asked for more than once on opening');
      assert((await text('[data-test="tx-page"]')).trim() === L('Page 1 of 3', 'Stranica 1 od 3'), await text('[data-test="tx-page"]'));
      assert(await page.locator('[data-test="transactions"] b').count() === 0, 'a description was read as markup');
      await shot(`money-accounts-${lang}`);
      await page.click('[data-test="tx-older"]');
      await waitRows('Rent');
      assert((await text('[data-test="tx-page"]')).includes('2'), 'page 2');
      await page.click('[data-test="dir-out"]');
      await waitRows(L('Atm withdrawal', 'Atm withdrawal'));
      const outs = (await requests('GET', '/api/bank/transactions/11')).map((a) => a.query);
      assert(JSON.stringify(outs.at(-1)) === '{"page":"1","direction":"out"}', JSON.stringify(outs));

      await page.click('[data-test="account-other"]');
      await page.waitForFunction(() => document.querySelectorAll('[data-test="tx-row"]').length === 1, null, { timeout: T });
      const savings = await requests('GET', '/api/game/characters/11/bank/accounts/1102/transactions');
      assert(savings.length === 1 && JSON.stringify(savings[0].query) === '{"limit":"50"}', JSON.stringify(savings));
      await page.click('[data-test="dir-all"]');
      await page.waitForFunction(() => document.querySelectorAll('[data-test="tx-row"]').length === 2, null, { timeout: T });
      assert((await requests('GET', '/api/game/characters/11/bank/accounts/1102/transactions')).length === 1, 'the local filter asked again');
      await page.click('[data-test="tx-more"]');
      await page.waitForFunction(() => document.querySelectorAll('[data-test="tx-row"]').length === 3, null, { timeout: T });
      const more = await requests('GET', '/api/game/characters/11/bank/accounts/1102/transactions');
      assert(JSON.stringify(more.at(-1).query) === '{"limit":"50","before":"70"}', JSON.stringify(more));
      assert(await page.locator('[data-test="tx-more"]').count() === 0, '"Show older" stays after the last page');
    });

    await check(`${lang}: fines, bills, investments, credit and insurance`, async () => {
      await open('/money', { prefs });
      await waitRows('Wage from <b>LSPD</b>');
      await tab('fines');
      await page.locator('[data-test="fine"]').nth(1).waitFor({ timeout: T });
      assert(await page.locator('[data-test="court-thread"]').count() === 1, 'a forum link off the forum was shown');
      assert(await page.locator('[data-test="fine"] i').count() === 0, 'a reason was read as markup');
      await shot(`money-fines-${lang}`);
      await page.click('[data-test="court-thread"]');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'open_external'), null, { timeout: T });
      const ext = await calls('open_external');
      assert(ext[0].url === 'https://forum.korvi.drovanel.net/t/court-77', JSON.stringify(ext));

      await tab('bills');
      await page.locator('[data-test="autopay"]').waitFor({ timeout: T });
      assert((await text('[data-test="autopay"]')).startsWith(L('Autopay is on, from Current account', 'Automatsko plaćanje je uključeno, sa Current account')), await text('[data-test="autopay"]'));
      await shot(`money-bills-${lang}`);

      await tab('investments');
      await page.locator('[data-test="holding"]').waitFor({ timeout: T });
      assert(await page.locator('[data-test="holding"]').count() === 1, 'another character\'s holding counted');
      assert((await text('[data-test="holding"]')).includes('+20.0%'), await text('[data-test="holding"]'));
      await shot(`money-investments-${lang}`);

      await tab('credit');
      await page.locator('[data-test="sparkline"]').waitFor({ timeout: T });
      const points = await page.locator('[data-test="sparkline"] polyline').getAttribute('points');
      assert(points === '0.0,38.0 100.0,18.0 200.0,2.0', points);
      assert((await text('[data-test="credit-band"]')).trim() === L('Very good', 'Vrlo dobar'), await text('[data-test="credit-band"]'));
      await shot(`money-credit-${lang}`);

      await tab('insurance');
      await page.locator('[data-test="policy"]').waitFor({ timeout: T });
      assert((await text('[data-test="policy"]')).includes('Sultan, KRV 11'), await text('[data-test="policy"]'));
      await shot(`money-insurance-${lang}`);

      await page.click('[data-test="banking"]');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'open_ucp'), null, { timeout: T });
    });

    await check(`${lang}: the second character: missing parts and a credit history of one score`, async () => {
      await open('/money', { prefs }, { chosen: 12 });
      await waitRows('Fish sold');
      await page.locator('[data-test="bank-missing"]').waitFor({ timeout: T });
      assert((await text('[data-test="cards"]')).includes(L('Not available yet.', 'Još nije dostupno.')), await text('[data-test="cards"]'));
      await tab('bills');
      await page.locator('[data-test="unavailable"]').waitFor({ timeout: T });
      await tab('credit');
      await page.locator('[data-test="credit-band"]').waitFor({ timeout: T });
      assert(await page.locator('[data-test="sparkline"]').count() === 0, 'one score drew a sparkline');
      await tab('insurance');
      await page.getByText(L('No insurance policies.', 'Nema polica osiguranja.')).waitFor({ timeout: T });
    });

    await check(`${lang}: no characters yet`, async () => {
      const none = [...PORTAL.filter((e) => e.path !== '/api/characters'), { method: 'GET', path: '/api/characters', body: { characters: [] } }];
      await open('/money', { prefs, portal: none });
      await page.locator('[data-test="no-characters"]').waitFor({ timeout: T });
      // The top bar's points balance belongs to the account, not to a character.
      const sources = (await requests('GET')).filter((a) => a.path !== '/api/game/kp');
      assert(sources.every((a) => !a.path.startsWith('/api/game/') && !a.path.startsWith('/api/bank/transactions')), 'a character source loaded without a character');
    });

    await check(`${lang}: a late transactions answer after a character switch is dropped`, async () => {
      await open('/money', { prefs }, { chosen: 11, net: { hold: { 'GET /api/bank/transactions/11': true } } });
      await page.locator('[data-character="12"]').click({ timeout: T });
      await waitRows('Fish sold');
      // The first character's answer arrives now, and is drawn.
      await page.waitForFunction(() => window.__net.held('GET /api/bank/transactions/11') >= 1);
      const late = await page.evaluate(() => window.__net.release('GET /api/bank/transactions/11'));
      await page.waitForFunction((n) => window.__net.answered.length >= n, late);
      await frames(page);
      const titles = await rowTitles();
      assert(JSON.stringify(titles) === '["Fish sold"]', JSON.stringify(titles));
      assert((await requests('GET', '/api/bank/transactions/11')).length >= 1, 'the first request was never sent');
    });

    await check(`${lang}: offline, the saved first page shows with its note; page 2 shows the error and no rows`, async () => {
      const yesterday = Date.now() - 26 * 3600_000;
      const saved = { rows: [{ id: '1', title: 'Saved wage', amount: 10, at: '2026-12-01T00:00:00Z', counterparty: '', balanceAfter: null }], totalPages: 2 };
      await open('/money', { prefs }, {
        cache: {
          'en.user.tx.11': { at: yesterday, value: saved },
          'en.user.characters': { at: yesterday, value: { characters: [{ id: 11, first_name: 'Ana', last_name: 'Kos' }] } },
        },
        net: { offline: true },
      });
      await waitRows('Saved wage');
      const note = page.locator('[data-test="transactions"] [data-test="stale-note"]');
      assert((await note.getAttribute('class')).includes('warning'), 'the note does not warn');
      assert((await note.textContent()).includes(L('Showing what was saved yesterday', 'jučer')), await note.textContent());
      await shot(`money-offline-${lang}`);
      await page.click('[data-test="tx-older"]');
      await page.waitForFunction(() => document.querySelectorAll('[data-test="tx-row"]').length === 0, null, { timeout: T });
      assert((await note.getAttribute('class')).includes('error'), 'page 2 offline did not show the error');
    });
  }

  await checkCleanRun(page, errors);
} finally {
  await browser?.close();
  server.close();
}

report('money page');
