// Browser test of the vehicle pages in Debian's Chromium: the built interface under the production
// policy, the mock bridge answering from the vehicles fixture (the same file the real-window run serves
// from the portal stand-in), and the vehicle pictures drawn here and served in place of the media site.
// It walks the garage, the vehicle dialog, the build designer and the showroom in English and Bosnian,
// and checks the confirm-and-pay rules: one key per confirmation, kept for a retry, new after a changed
// price.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert, check, DEADLINE, dist, here, launch, mockBridge, originOf, out, preflight, report, serve, watchErrors, withNetworkControl, recordedCalls,
  checkCleanRun, frames, turns,
} from './harness.mjs';

const PORTAL = JSON.parse(readFileSync(join(here, 'fixtures', 'vehicles.json'), 'utf8'));
/** How long a step may take on a busy machine. */
const T = DEADLINE;
const ACCEPTED = JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 });
const MEDIA = 'https://korvi.drovanel.net/cdn/vehicles/';
const KEY_RE = /^[A-Za-z0-9_-]{8,64}$/;
/** How often the turntable turns a frame by itself (ms). */
const ROTATE_MS = 110;
const grid = { cols: 6, rows: 6, w: 320, h: 180 };
const MANIFEST = {
  version: 1,
  base: MEDIA,
  generatedAt: '2026-12-01T00:00:00Z',
  models: {
    sultan: { frames: 36, sheet: { file: 'sultan/sheet.png', ...grid }, mask: { file: 'sultan/mask.png', ...grid }, still: 'sultan/still.png', hero: 0, bodySlots: { spoiler: 3, skirts: 30 } },
    asbo: { frames: 6, sheet: { file: 'asbo/sheet.png', ...grid }, still: 'asbo/still.png' },
  },
};

/** Every api_request the page made, failed ones included (installed after the network control). */
function recordSent() {
  const ipc = window.__KORVI_IPC__;
  const invoke = ipc.invoke.bind(ipc);
  window.__sent = [];
  ipc.invoke = (cmd, args) => {
    if (cmd === 'api_request') window.__sent.push(JSON.parse(JSON.stringify(args)));
    return invoke(cmd, args);
  };
}

preflight();
mkdirSync(out, { recursive: true });
const server = await serve(dist);
const origin = originOf(server);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-vehicles-', viewport: { width: 1280, height: 900 }, initScript: mockBridge() });
  const { page, context } = browser;
  await context.addInitScript(withNetworkControl('__veh_e2e', '__net'));
  await context.addInitScript({ content: `(${recordSent})();` });
  const errors = watchErrors(page);
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`), fullPage: true });
  const { calls } = recordedCalls(page);
  const text = (sel) => page.locator(sel).first().textContent({ timeout: T });
  const sent = (method, path) => page.evaluate(([m, p]) => window.__sent.filter((a) => a.method === m && a.path === p), [method, path]);

  // The pictures: a 6 x 6 sheet of a turning car, its paint mask and a still, drawn once in the page.
  await page.goto(origin + '/blank');
  const art = await page.evaluate(({ cols, rows, w, h }) => {
    function sheet(maskOnly) {
      const c = document.createElement('canvas');
      c.width = cols * w;
      c.height = rows * h;
      const x = c.getContext('2d');
      for (let f = 0; f < cols * rows; f++) {
        const ox = (f % cols) * w;
        const oy = Math.floor(f / cols) * h;
        const a = (f / (cols * rows)) * Math.PI * 2;
        const len = 70 + 60 * Math.abs(Math.cos(a));
        x.fillStyle = maskOnly ? '#ffffff' : '#8a8f98';
        x.beginPath();
        x.ellipse(ox + w / 2, oy + h * 0.58, len, 30, 0, 0, Math.PI * 2);
        x.fill();
        if (!maskOnly) {
          x.fillStyle = '#1b1c1f';
          x.beginPath();
          x.arc(ox + w / 2 - len * 0.6, oy + h * 0.72, 14, 0, Math.PI * 2);
          x.arc(ox + w / 2 + len * 0.6, oy + h * 0.72, 14, 0, Math.PI * 2);
          x.fill();
          x.fillStyle = '#e8e8e8';
          x.font = 'bold 22px sans-serif';
          x.fillText(String(f), ox + 10, oy + 28);
        }
      }
      return c.toDataURL('image/png').split(',')[1];
    }
    const still = document.createElement('canvas');
    still.width = 320;
    still.height = 180;
    const s = still.getContext('2d');
    s.fillStyle = '#3a3f48';
    s.fillRect(0, 0, 320, 180);
    s.fillStyle = '#c9ced6';
    s.beginPath();
    s.ellipse(160, 110, 110, 32, 0, 0, Math.PI * 2);
    s.fill();
    return { sheet: sheet(false), mask: sheet(true), still: still.toDataURL('image/png').split(',')[1] };
  }, grid);
  const png = (b64) => ({ status: 200, contentType: 'image/png', body: Buffer.from(b64, 'base64') });
  const mediaHits = [];
  await context.route(/^https:\/\/korvi\.drovanel\.net\/cdn\/vehicles\//, (route) => {
    const url = route.request().url();
    mediaHits.push(url);
    route.fulfill(png(url.endsWith('mask.png') ? art.mask : url.endsWith('sheet.png') ? art.sheet : art.still));
  });
  await context.route(/^https:\/\/ucp\.korvi\.drovanel\.net\/images\/vehicles\//, (route) => route.fulfill(png(art.still)));
  const foreign = [];
  page.on('request', (r) => {
    if (/evil\.example/.test(r.url())) foreign.push(r.url());
  });

  /** Loads the interface at `route`; `net` sets the network, `chosen` the character. */
  async function open(route, scenario = {}, { net = {}, chosen = 11 } = {}) {
    await page.goto(origin + '/blank');
    await page.evaluate(
      ([sc, accepted, n, who]) => {
        localStorage.clear();
        localStorage.setItem('__korvi_e2e', JSON.stringify(sc));
        localStorage.setItem('__veh_e2e', JSON.stringify(n));
        localStorage.setItem('dvn.legal.accepted', accepted);
        if (who !== null) localStorage.setItem('dvn.character.en', String(who));
      },
      [{ portal: PORTAL, sessions: { en: true }, feeds: { vehicle_media: MANIFEST }, ...scenario }, ACCEPTED, net, chosen],
    );
    await page.goto(origin + '/#' + route);
  }
  const openVehicle = async (id) => {
    await page.locator(`[data-test="vehicle"][data-vehicle="${id}"]`).click({ timeout: T });
    await page.locator('[data-test="vehicle-dialog"]').waitFor({ timeout: T });
  };
  const closeDialog = async () => {
    await page.keyboard.press('Escape');
    await page.locator('[data-test="vehicle-dialog"]').waitFor({ state: 'detached', timeout: T });
  };
  const dtab = (key) => page.click(`[data-test="dtab-${key}"]`);

  for (const lang of ['en', 'bs']) {
    const prefs = { language: lang, region: 'en' };
    const L = (en, bs) => (lang === 'en' ? en : bs);

    await check(`${lang}: the garage: figures, tabs, bars and pictures`, async () => {
      await open('/vehicles', { prefs });
      await page.locator('[data-test="vehicle"]').nth(3).waitFor({ timeout: T });
      assert((await text('[data-test="fig-count"]')) === '4', await text('[data-test="fig-count"]'));
      assert((await text('[data-test="fig-value"]')).replace(/\D/g, '') === '156000', await text('[data-test="fig-value"]'));
      assert((await text('[data-test="fig-attention"]')) === '3', 'need attention: ' + (await text('[data-test="fig-attention"]')));
      assert(await page.locator('[data-test="vtab-stolen"]').count() === 1, 'no Stolen tab with a stolen vehicle');
      const first = page.locator('[data-test="vehicle"][data-vehicle="501"]');
      assert((await first.locator('[data-test="bar-fuel"]').getAttribute('data-tone')) === 'low', 'fuel 22 is low');
      assert((await first.locator('[data-test="bar-body"]').getAttribute('data-tone')) === 'mid', 'body 40 is mid');
      assert((await first.locator('[data-test="bar-engine"]').getAttribute('data-tone')) === 'high', 'engine 95 is high');
      const banshee = page.locator('[data-test="vehicle"][data-vehicle="502"]');
      assert((await banshee.textContent()).includes('Banshee <b>900</b>') && (await banshee.locator('b').count()) === 0, 'a name was read as markup');
      assert(await page.locator('[data-test="vehicle"][data-vehicle="504"] [data-test="tt-none"]').count() === 1, 'an add-on model got a picture');
      await page.locator('[data-test="vehicle"][data-vehicle="501"] [data-test="tt-still"]').waitFor({ timeout: T });
      assert((await page.locator('[data-test="vehicle"][data-vehicle="501"] [data-test="tt-still"]').getAttribute('src')) === MEDIA + 'sultan/still.png', 'the still of the manifest');
      assert((await page.locator('[data-test="vehicle"][data-vehicle="502"] [data-test="tt-still"]').getAttribute('src')) === 'https://ucp.korvi.drovanel.net/images/vehicles/banshee.webp', 'the portal still');
      await shot(`vehicles-garage-${lang}`);
      await page.click('[data-test="vtab-orders"]');
      await page.locator('[data-test="order"]').first().waitFor({ timeout: T });
      assert(await page.locator('[data-test="order"]').count() === 2 && (await text('[data-test="vtab-orders"] .pill')) === '1', 'a delivered order is counted');
      assert(await page.locator('[data-test="cancel-order"]').count() === 1, 'a delivered order can be cancelled');
      await shot(`vehicles-orders-${lang}`);
      await page.click('[data-test="vtab-bookings"]');
      assert(await page.locator('[data-test="booking"]').count() === 2, 'bookings');
      await page.click('[data-test="vtab-stolen"]');
      assert(await page.locator('[data-test="vehicle"]').count() === 1, 'the stolen tab');
    });

    await check(`${lang}: the vehicle dialog, tab by tab`, async () => {
      await open('/vehicles', { prefs });
      await openVehicle(501);
      await page.locator('[data-test="vehicle-dialog"] [data-test="turntable"][data-ready="yes"]').waitFor({ timeout: T });
      await shot(`vehicles-dialog-overview-${lang}`);
      await dtab('insurance');
      await page.locator('[data-test="quote"]').nth(1).waitFor({ timeout: T });
      const refused = await page.locator('[data-test="quote"]').nth(1).textContent();
      assert(refused.includes(L('That insurer will not cover this vehicle or driver. Too many <b>claims</b>.', 'Taj osiguravač neće osigurati ovo vozilo ili vozača. Too many <b>claims</b>.')), refused);
      assert(await page.locator('[data-test="quote"] b').count() === 0, 'a reason was read as markup');
      assert(await page.locator('[data-test="quote"]').nth(1).locator('[data-test="choose"]').isDisabled(), 'an ineligible insurer can be chosen');
      await shot(`vehicles-dialog-insurance-${lang}`);
      await dtab('finance');
      await page.locator('[data-test="extra-amount"]').waitFor({ timeout: T });
      await shot(`vehicles-dialog-finance-${lang}`);
      await dtab('keys');
      const options = await page.locator('[data-test="lend-to"] option').allTextContents();
      assert(options.length === 2 && options[1] === 'Maja <i>Begić</i>', 'only contacts without a key: ' + JSON.stringify(options));
      await shot(`vehicles-dialog-keys-${lang}`);
      await dtab('logbook');
      assert((await text('[data-test="history"]')).includes('Bought at <b>PDM</b>'), 'the logbook as text');
      await shot(`vehicles-dialog-logbook-${lang}`);
      await dtab('tow');
      assert(await page.locator('[data-test="tow-garage"] input').nth(1).isDisabled(), 'a closed garage can be picked');
      assert(await page.locator('[data-test="tow"]').isDisabled(), 'tow without a garage');
      await shot(`vehicles-dialog-tow-${lang}`);
    });

    await check(`${lang}: the older garage on a server without the garage route`, async () => {
      await open('/vehicles', { prefs }, { chosen: 12 });
      await page.locator('[data-test="vehicles-legacy"]').waitFor({ timeout: T });
      await page.locator('[data-test="legacy-vehicle"]').nth(1).waitFor({ timeout: T });
      await page.click('[data-test="legacy-out"]');
      await page.waitForFunction(() => document.querySelectorAll('[data-test="legacy-vehicle"]').length === 1, null, { timeout: T });
      assert((await text('[data-test="legacy-vehicle"]')).includes('OLD 9'), 'the game server\'s status was not merged in');
      await page.click('[data-test="legacy-all"]');
      await shot(`vehicles-legacy-${lang}`);
      await page.click('[data-test="legacy-insurance"]');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'open_ucp'), null, { timeout: T });
      assert((await calls('open_ucp'))[0].page === 'insurance', 'the insurance page of the control panel');
    });

    await check(`${lang}: the build designer and the showroom`, async () => {
      await open('/vehicles/11/501/build', { prefs });
      await page.locator('[data-test="pick-body-spoiler"]').waitFor({ timeout: T });
      await page.selectOption('[data-test="pick-body-spoiler"]', '2');
      await page.selectOption('[data-test="pick-perf-engine"]', '3');
      await page.selectOption('[data-test="pick-turbo"]', 'fit');
      await page.locator('[data-test="illegal"]').waitFor({ timeout: T });
      await page.locator('[data-test="turntable"][data-ready="yes"]').waitFor({ timeout: T });
      await shot(`vehicles-designer-${lang}`);
      await open('/showroom', { prefs });
      await page.locator('[data-test="model"]').nth(4).waitFor({ timeout: T });
      assert((await text('[data-test="cat-standard"]')).startsWith(L('Everyday', 'Svakodnevna')), await text('[data-test="cat-standard"]'));
      assert((await text('[data-test="cat-scooter"]')).startsWith('scooter'), 'an unknown category as it is');
      await shot(`vehicles-showroom-${lang}`);
      await page.click('[data-test="model"][data-model="asbo"]');
      await page.locator('[data-test="quote"]').waitFor({ timeout: T });
      await shot(`vehicles-showroom-model-${lang}`);
    });
  }

  await check('insuring: add-ons already included are not sent; a failure to reach the server keeps the key for the retry', async () => {
    await open('/vehicles');
    await openVehicle(501);
    await dtab('insurance');
    await page.locator('[data-test="quote"]').first().waitFor({ timeout: T });
    await page.click('[data-addon="windscreen"]');
    await page.click('[data-addon="courtesy_car"]');
    await page.waitForFunction(() => document.querySelector('[data-test="quote"]')?.textContent.includes('235'), null, { timeout: T });
    await page.locator('[data-test="quote"]').first().locator('[data-test="choose"]').click();
    await page.locator('[data-test="confirm-pay"]').waitFor({ timeout: T });
    assert((await text('[data-test="cp-confirm"]')).trim() === 'Pay the first month', await text('[data-test="cp-confirm"]'));
    await shot('vehicles-insure-confirm-en');
    await page.evaluate(() => (window.__net.offline = true));
    await page.click('[data-test="cp-confirm"]');
    await page.locator('[data-test="cp-error"]').waitFor({ timeout: T });
    assert((await text('[data-test="cp-error"]')) === 'Could not reach the server', await text('[data-test="cp-error"]'));
    await page.evaluate(() => {
      window.__net.offline = false;
      window.__net.hold = { 'POST /api/launcher/vehicles/11/vehicles/501/insurance': true };
    });
    // Both clicks land while the first payment is on its way; then its answer comes.
    await page.locator('[data-test="cp-confirm"]').dblclick();
    await page.waitForFunction(() => window.__net.held('POST /api/launcher/vehicles/11/vehicles/501/insurance') >= 1);
    await page.evaluate(() => window.__net.release('POST /api/launcher/vehicles/11/vehicles/501/insurance'));
    await page.locator('[data-test="confirm-pay"]').waitFor({ state: 'detached', timeout: T });
    await page.getByText('Insured with Vardel Mutual.').waitFor({ timeout: T });
    const posts = await sent('POST', '/api/launcher/vehicles/11/vehicles/501/insurance');
    assert(posts.length === 2, 'a double click sent twice, or the retry was never sent: ' + posts.length);
    const [a, b] = posts.map((p) => p.body);
    assert(a.requestKey === b.requestKey && KEY_RE.test(a.requestKey), 'the retry used another key: ' + JSON.stringify(posts));
    assert(JSON.stringify(b) === JSON.stringify({ companyId: 4, addons: ['courtesy_car'], requestKey: a.requestKey, confirmTotal: 235 }), JSON.stringify(b));
    const insQueries = (await sent('GET', '/api/launcher/vehicles/11/vehicles/501/insurance')).map((x) => x.query);
    assert(JSON.stringify(insQueries.at(-1)) === '{"addons":"windscreen,courtesy_car"}' || JSON.stringify(insQueries.at(-2)) === '{"addons":"windscreen,courtesy_car"}', JSON.stringify(insQueries));
    assert(insQueries[0] === null, 'the first quotes carried add-ons: ' + JSON.stringify(insQueries));
  });

  await check('renewing: a refused switch shows the policy as it was; a replayed renewal says nothing was charged twice', async () => {
    await open('/vehicles');
    await openVehicle(502);
    await dtab('insurance');
    await page.locator('[data-test="policy"]').waitFor({ timeout: T });
    await page.click('[data-test="auto-renew"]');
    await page.locator('[data-test="detail-notice"]', { hasText: 'There is no policy on this vehicle.' }).waitFor({ timeout: T });
    await page.waitForFunction(() => document.querySelector('[data-test="auto-renew"]')?.checked === false, null, { timeout: T });
    assert(JSON.stringify((await sent('POST', '/api/launcher/vehicles/11/vehicles/502/insurance/autorenew'))[0].body) === '{"on":true}', 'the switch body');
    await page.click('[data-test="renew"]');
    await page.locator('[data-test="confirm-pay"]').waitFor({ timeout: T });
    await page.click('[data-test="cp-confirm"]');
    await page.getByText('That had already gone through; nothing was charged twice.').waitFor({ timeout: T });
    const body = (await sent('POST', '/api/launcher/vehicles/11/vehicles/502/insurance/renew'))[0].body;
    assert(Object.keys(body).join() === 'requestKey,confirmTotal' && body.confirmTotal === 300 && KEY_RE.test(body.requestKey), JSON.stringify(body));
  });

  await check('early payments: the bounds, the start value below 500, and the arrears sentence', async () => {
    await open('/vehicles');
    await openVehicle(501);
    await dtab('finance');
    const amount = page.locator('[data-test="extra-amount"]');
    assert((await amount.inputValue()) === '500', 'start ' + (await amount.inputValue()));
    for (const [v, ok] of [['99', false], ['5000', false], ['4999', true], ['100', true]]) {
      await amount.fill(v);
      assert((await page.locator('[data-test="extra-pay"]').isEnabled()) === ok, `Pay with ${v}`);
    }
    await page.click('[data-test="extra-pay"]');
    await page.locator('[data-test="confirm-pay"]').waitFor({ timeout: T });
    await page.click('[data-test="cp-confirm"]');
    await page.locator('[data-test="confirm-pay"]').waitFor({ state: 'detached', timeout: T });
    const body = (await sent('POST', '/api/launcher/vehicles/11/vehicles/501/finance')).at(-1).body;
    assert(body.kind === 'overpay' && body.amount === 100 && body.confirmTotal === 100 && KEY_RE.test(body.requestKey), JSON.stringify(body));
    await closeDialog();
    await openVehicle(502);
    await dtab('finance');
    assert((await page.locator('[data-test="extra-amount"]').inputValue()) === '299', 'the start value of a 300 balance');
    await closeDialog();
    await openVehicle(503);
    await dtab('finance');
    await page.locator('[data-test="extra-none"]').waitFor({ timeout: T });
    assert((await text('[data-test="extra-none"]')) === 'Not while there are arrears, or when less than $100 is left.', await text('[data-test="extra-none"]'));
    assert(await page.locator('[data-test="clear-arrears"]').isEnabled(), 'arrears cannot be cleared');
    await dtab('tow');
    const why = await text('[data-test="tow-refusal"]');
    assert(/^A tow was booked for this vehicle a moment ago\. Try again later\. \d+ min left\.$/.test(why), why);
    await dtab('overview');
    assert(await page.locator('[data-test="design"]').count() === 0, 'an impounded vehicle offers the designer');
    await page.locator('[data-test="impound"]').waitFor({ timeout: T });
    await closeDialog();
    await openVehicle(504);
    await page.locator('[data-test="lost"]').waitFor({ timeout: T });
    await dtab('insurance');
    await page.locator('[data-test="quote"]').first().waitFor({ timeout: T });
    assert(await page.locator('[data-test="choose"]').first().isDisabled(), 'a stolen vehicle can be insured');
  });

  await check('cancelling an order refunds half of it and sends only the key', async () => {
    await open('/vehicles');
    await page.locator('[data-test="vehicle"]').first().waitFor({ timeout: T });
    await page.click('[data-test="vtab-orders"]');
    await page.click('[data-test="cancel-order"]');
    await page.locator('[data-test="confirm-pay"][data-mode="cancel"]').waitFor({ timeout: T });
    assert((await text('[data-test="cp-total"]')).includes('$500'), await text('[data-test="cp-total"]'));
    assert((await text('[data-test="cancel-note"]')) === 'The factory keeps half: $500 goes back to the bank. This cannot be undone.', await text('[data-test="cancel-note"]'));
    assert((await text('[data-test="cp-confirm"]')).trim() === 'Cancel it', 'the cancel button');
    await page.click('[data-test="cp-confirm"]');
    await page.getByText('Cancelled. $500 refunded.').waitFor({ timeout: T });
    const body = (await sent('POST', '/api/launcher/vehicles/11/orders/71/cancel'))[0].body;
    assert(Object.keys(body).join() === 'requestKey' && KEY_RE.test(body.requestKey), JSON.stringify(body));
    await page.click('[data-test="vtab-bookings"]');
    await page.locator('[data-test="cancel-booking"]').first().click();
    assert((await text('[data-test="cancel-note"]')) === 'The NPC mod bay refunds it in full.', await text('[data-test="cancel-note"]'));
    assert((await text('[data-test="cp-total"]')).includes('$1,250'), await text('[data-test="cp-total"]'));
  });

  await check('a build of 41 changes cannot be priced; 40 can', async () => {
    await open('/vehicles/11/502/build');
    await page.locator('[data-test="pick-body-part45"]').waitFor({ timeout: T });
    assert(await page.locator('[data-test="pick-body-part01"] option').count() === 14, 'Keep, Stock and 12 styles without slots');
    assert(await page.locator('[data-test="price"]').isDisabled(), 'an empty build can be priced');
    for (let i = 1; i <= 41; i++) await page.selectOption(`[data-test="pick-body-part${String(i).padStart(2, '0')}"]`, '1');
    assert((await text('[data-test="change-count"]')) === '41', await text('[data-test="change-count"]'));
    await page.locator('[data-test="too-many"]').waitFor({ timeout: T });
    assert(await page.locator('[data-test="price"]').isDisabled(), '41 changes can be priced');
    await shot('vehicles-designer-41-en');
    await page.selectOption('[data-test="pick-body-part41"]', '');
    assert(await page.locator('[data-test="price"]').isEnabled(), '40 changes cannot be priced');
    assert((await sent('POST', '/api/launcher/vehicles/11/vehicles/502/build/quote')).length === 0, 'something was priced');
  });

  await check('a build booked at a workshop: the estimate, the flags, the note trimmed, then back to the garage', async () => {
    await open('/vehicles/11/501/build');
    await page.locator('[data-test="pick-body-spoiler"]').waitFor({ timeout: T });
    assert((await page.locator('[data-test="venue"]').inputValue()) === 'w:-7', 'the workshop with a mechanic on duty is not picked');
    assert(await page.locator('[data-test="pick-body-roof"]').count() === 0, 'a part without a slot is offered');
    assert(await page.locator('[data-test="pick-body-skirts"] option').count() === 26, 'at most 24 styles');
    await page.selectOption('[data-test="pick-body-spoiler"]', '2');
    await page.selectOption('[data-test="pick-perf-engine"]', '3');
    await page.selectOption('[data-test="pick-turbo"]', 'fit');
    assert((await text('[data-test="illegal"]')) === 'Police flag 2 of these on a vehicle check.', await text('[data-test="illegal"]'));
    assert((await text('[data-test="estimate"]')) === '$8,300', await text('[data-test="estimate"]'));
    await page.selectOption('[data-test="venue"]', 'npc');
    assert((await text('[data-test="estimate"]')) === '$9,545', 'with the markup: ' + (await text('[data-test="estimate"]')));
    await page.selectOption('[data-test="venue"]', 'w:-7');
    await page.click('[data-test="price"]');
    await page.locator('[data-test="confirm-pay"][data-mode="later"]').waitFor({ timeout: T });
    assert((await text('[data-test="cp-confirm"]')).trim() === 'Book it', await text('[data-test="cp-confirm"]'));
    await page.fill('[data-test="build-note"]', '  Keep the old exhaust, please.  ');
    await shot('vehicles-designer-book-en');
    await page.click('[data-test="cp-confirm"]');
    await page.waitForFunction(() => location.hash === '#/vehicles', null, { timeout: T });
    const quote = (await sent('POST', '/api/launcher/vehicles/11/vehicles/501/build/quote'))[0].body;
    const book = (await sent('POST', '/api/launcher/vehicles/11/vehicles/501/build/book'))[0].body;
    const items = [
      { modType: 'performance', modValue: { modName: 'engine', level: 3 } },
      { modType: 'turbo', modValue: { enabled: true } },
      { modType: 'body', modValue: { modName: 'spoiler', level: 1 } },
    ];
    assert(JSON.stringify(quote) === JSON.stringify({ venue: { kind: 'workshop', siteKey: -7 }, items }), JSON.stringify(quote));
    assert(JSON.stringify(book) === JSON.stringify({ venue: { kind: 'workshop', siteKey: -7 }, items, requestKey: book.requestKey, confirmTotal: 800, note: 'Keep the old exhaust, please.' }), JSON.stringify(book));
  });

  await check('buying: a changed price makes a new key and says so; the order goes through on the second confirmation', async () => {
    await open('/showroom');
    await page.locator('[data-test="model"]').first().waitFor({ timeout: T });
    await page.selectOption('[data-test="sort"]', 'price_desc');
    assert((await page.locator('[data-test="model"]').first().getAttribute('data-model')) === 'zentorno', 'price, high to low');
    await page.fill('[data-test="search"]', 'MUL');
    await page.waitForFunction(() => document.querySelectorAll('[data-test="model"]').length === 1, null, { timeout: T });
    await page.fill('[data-test="search"]', '');
    await page.click('[data-test="model"][data-model="asbo"]');
    await page.locator('[data-test="quote"]').waitFor({ timeout: T });
    assert((await page.locator('[data-test="buyer"]').inputValue()) === '11', 'a blocked character was picked');
    assert((await text('[data-test="seats"]')) === '4', 'the compacts row of the ratings');
    await page.click('[data-test="review"]');
    await page.locator('[data-test="confirm-pay"]').waitFor({ timeout: T });
    await page.click('[data-test="cp-confirm"]');
    await page.locator('[data-test="cp-error"]', { hasText: 'The price changed to $9,500. Check the total and confirm again.' }).waitFor({ timeout: T });
    assert((await text('[data-test="cp-total"]')).includes('$9,500'), await text('[data-test="cp-total"]'));
    await shot('vehicles-showroom-price-changed-en');
    await page.click('[data-test="cp-confirm"]');
    await page.getByText('Ordered. Order #77 is being built.').waitFor({ timeout: T });
    const buys = (await sent('POST', '/api/launcher/vehicles/11/buy')).map((x) => x.body);
    assert(buys.length === 2 && buys[0].requestKey !== buys[1].requestKey && buys.every((b) => KEY_RE.test(b.requestKey)), JSON.stringify(buys));
    assert(buys[0].confirmTotal === 9250 && buys[1].confirmTotal === 9500, JSON.stringify(buys));
    assert(JSON.stringify(buys[1].delivery) === '{"kind":"dealership"}' && buys[1].model === 'asbo', JSON.stringify(buys[1]));
  });

  // From here on the page's clock runs as usual until a check stops it to move it by hand.
  await page.clock.install();
  await check('the turntable turns 100 px worth of frames for a drag, then stays put', async () => {
    await open('/showroom');
    await page.click('[data-test="model"][data-model="sultan"]');
    const box = page.locator('[data-test="model-dialog"] [data-test="turntable"]');
    await box.locator('canvas').waitFor({ timeout: T });
    await page.waitForFunction(() => document.querySelector('[data-test="model-dialog"] [data-test="turntable"]')?.dataset.ready === 'yes', null, { timeout: T });
    const before = await box.getAttribute('data-frame');
    await page.waitForFunction((f) => document.querySelector('[data-test="model-dialog"] [data-test="turntable"]')?.dataset.frame !== f, before, { timeout: T });
    const r = await box.locator('canvas').boundingBox();
    // The page's clock stands still from the drag on and moves only as far as the check moves it.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    let want;
    try {
      await page.mouse.move(r.x + r.width / 2, r.y + r.height / 2);
      await page.mouse.down();
      const start = Number(await box.getAttribute('data-frame'));
      await page.mouse.move(r.x + r.width / 2 - 50, r.y + r.height / 2);
      await page.mouse.move(r.x + r.width / 2 - 100, r.y + r.height / 2);
      await page.mouse.up();
      const step = Math.max(4, (r.width * 1.4) / 36);
      want = (start + Math.trunc(100 / step)) % 36;
      assert(Number(await box.getAttribute('data-frame')) === want, `frame ${await box.getAttribute('data-frame')}, wanted ${want}`);
      // Ten turns' worth of the page's time after the drag.
      await page.clock.runFor(10 * ROTATE_MS);
      await turns(page);
      assert(Number(await box.getAttribute('data-frame')) === want, 'it kept turning after the drag');
    } finally {
      await page.clock.resume();
    }
    await box.locator('canvas').press('ArrowLeft');
    assert(Number(await box.getAttribute('data-frame')) === (want + 1) % 36, 'the left arrow');
    await box.screenshot({ path: join(out, 'vehicles-turntable-dragged.png') });
    assert(mediaHits.some((u) => u === MEDIA + 'sultan/sheet.png') && mediaHits.some((u) => u === MEDIA + 'sultan/mask.png'), JSON.stringify(mediaHits));
  });

  await check('with reduced motion the turntable stays on its first frame until it is turned', async () => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    try {
      await open('/showroom');
      await page.click('[data-test="model"][data-model="sultan"]');
      const box = page.locator('[data-test="model-dialog"] [data-test="turntable"]');
      await page.waitForFunction(() => document.querySelector('[data-test="model-dialog"] [data-test="turntable"]')?.dataset.ready === 'yes', null, { timeout: T });
      // Ten turns' worth of the page's time, the clock standing still in between.
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
      try {
        await page.clock.runFor(10 * ROTATE_MS);
        await turns(page);
      } finally {
        await page.clock.resume();
      }
      assert((await box.getAttribute('data-frame')) === '0', 'it turned by itself: ' + (await box.getAttribute('data-frame')));
      await box.locator('canvas').press('ArrowRight');
      assert((await box.getAttribute('data-frame')) === '35', 'the right arrow from the first frame');
    } finally {
      await page.emulateMedia({ reducedMotion: null });
    }
  });

  await check('a hostile manifest never reaches an image address', async () => {
    const hostile = { ...MANIFEST, base: 'https://evil.example/cdn/vehicles/' };
    await open('/showroom', { feeds: { vehicle_media: hostile } });
    await page.locator('[data-test="model"]').first().waitFor({ timeout: T });
    // The still picture has loaded (or failed), so the card's pictures have been asked for.
    await page.waitForFunction(() => document.querySelector('[data-test="model"][data-model="sultan"] [data-test="tt-still"]')?.complete === true);
    await frames(page);
    const src = await page.locator('[data-test="model"][data-model="sultan"] [data-test="tt-still"]').getAttribute('src');
    assert(src === 'https://ucp.korvi.drovanel.net/images/vehicles/sultan.webp', src);
    assert(foreign.length === 0, JSON.stringify(foreign));
  });

  await checkCleanRun(page, errors);
} finally {
  await browser?.close();
  server.close();
}

report('vehicle pages');
