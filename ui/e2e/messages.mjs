// Browser test of the messages page in Debian's Chromium: the built interface under the production
// policy, the mock bridge answering from the messages fixture, and Playwright's clock for the polls.
// It walks every tab in English and Bosnian, proves that nothing polls while the window is hidden, that
// a poll keeps the older messages loaded, the 24-person limit of a new group, and the stop at the first
// failed add.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert, check, DEADLINE, dist, here, launch, mockBridge, originOf, out, preflight, report, serve, watchErrors, recordedCalls,
  checkCleanRun, fieldLook, LAUNCHER_FIELD, turns,
} from './harness.mjs';

const PORTAL = JSON.parse(readFileSync(join(here, 'fixtures', 'messages.json'), 'utf8'));
/** How long a step may take on a busy machine. */
const T = DEADLINE;
const ACCEPTED = JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 });

/** Installed first: the page's visibility follows window.__hidden, as a minimised window would. */
function visibility() {
  window.__hidden = false;
  Object.defineProperty(Document.prototype, 'visibilityState', { configurable: true, get: () => (window.__hidden ? 'hidden' : 'visible') });
  Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => window.__hidden });
}

preflight();
mkdirSync(out, { recursive: true });
const server = await serve(dist);
const origin = originOf(server);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-messages-', viewport: { width: 1280, height: 900 }, initScript: mockBridge() });
  const { page, context } = browser;
  await context.addInitScript(visibility);
  const errors = watchErrors(page);
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`), fullPage: true });
  const { calls, requests } = recordedCalls(page);
  const text = (sel) => page.locator(sel).first().textContent({ timeout: T });
  const count = (sel) => page.locator(sel).count();
  const waitCount = (sel, n) => page.waitForFunction(([s, k]) => document.querySelectorAll(s).length === k, [sel, n], { timeout: T });

  /**
   * Where the check boxes of `sel` and their friends' names are drawn: a name is on one line, beside its
   * box (right of it, the box's middle within the name's height), and every friend has a row of its own.
   */
  async function assertFriendRows(sel) {
    const rows = await page.locator(sel).evaluateAll((boxes) => boxes.map((box) => {
      const row = box.closest('label');
      const name = document.createRange();
      name.selectNodeContents(row);
      name.setStartAfter(box);
      const lines = [...name.getClientRects()].filter((r) => r.width > 0);
      const b = box.getBoundingClientRect();
      const r = row.getBoundingClientRect();
      return {
        name: name.toString().trim(), lines: new Set(lines.map((x) => Math.round(x.top))).size,
        nameTop: Math.min(...lines.map((x) => x.top)), nameBottom: Math.max(...lines.map((x) => x.bottom)),
        nameLeft: Math.min(...lines.map((x) => x.left)), boxMiddle: (b.top + b.bottom) / 2, boxRight: b.right, top: r.top, bottom: r.bottom,
      };
    }));
    assert(rows.length > 1, `${rows.length} friends`);
    rows.forEach((row, i) => {
      const where = `${sel} ${row.name}: ${JSON.stringify(row)}`;
      assert(row.name && row.lines === 1, `the name is not on one line: ${where}`);
      assert(row.boxMiddle > row.nameTop && row.boxMiddle < row.nameBottom && row.nameLeft >= row.boxRight, `the box is not beside its name: ${where}`);
      assert(i === 0 || row.top >= rows[i - 1].bottom - 0.5, `two friends share a row: ${where}`);
    });
  }
  /** The element of `sel` has the launcher's field look and fills the width of its label. */
  async function assertLauncherField(sel) {
    const look = await fieldLook(page.locator(sel));
    assert(JSON.stringify(look) === JSON.stringify(LAUNCHER_FIELD), `${sel}: ${JSON.stringify(look)}`);
    const [own, label] = await page.locator(sel).evaluate((el) => [el.getBoundingClientRect().width, el.closest('label').getBoundingClientRect().width]);
    assert(own >= label - 1, `${sel} is ${own}px wide in a ${label}px field`);
  }

  async function open(route, scenario = {}) {
    await page.goto(origin + '/blank');
    await page.evaluate(
      ([sc, accepted]) => {
        localStorage.clear();
        localStorage.setItem('__korvi_e2e', JSON.stringify(sc));
        localStorage.setItem('dvn.legal.accepted', accepted);
      },
      [{ portal: PORTAL, sessions: { en: true }, ...scenario }, ACCEPTED],
    );
    await page.goto(origin + '/#' + route);
  }

  await page.clock.install();

  for (const lang of ['en', 'bs']) {
    const prefs = { language: lang, region: 'en' };
    const L = (en, bs) => (lang === 'en' ? en : bs);

    await check(`${lang}: the inbox, its badges, a thread read and a reply`, async () => {
      await open('/messages', { prefs });
      await page.locator('[data-test="inbox-thread"]').nth(1).waitFor({ timeout: T });
      await page.waitForFunction(() => document.querySelectorAll('[data-test="badge"]').length === 4, null, { timeout: T });
      const badges = await page.locator('[data-test="badge"]').allTextContents();
      assert(JSON.stringify(badges) === '["2","2","4","3"]', JSON.stringify(badges));
      assert(await count('[data-test="inbox-thread"] b') === 0, 'a subject was read as markup');
      await page.click('[data-test="inbox-thread"]');
      await page.locator('[data-test="inbox-message"]').nth(1).waitFor({ timeout: T });
      assert(await count('[data-test="inbox-message"] script') === 0, 'a message was read as markup');
      await waitCount('[data-test="inbox-thread"] [data-test="unread-dot"]', 0);
      await page.fill('[data-test="inbox-reply"]', 'x'.repeat(1200));
      assert((await page.inputValue('[data-test="inbox-reply"]')).length === 1000, 'the reply is not cut to 1000');
      await page.fill('[data-test="inbox-reply"]', '  Thank you  ');
      await shot(`messages-inbox-${lang}`);
      await page.click('[data-test="inbox-send"]');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.args?.path === '/api/inbox/reply/1'), null, { timeout: T });
      const sent = await requests('POST', '/api/inbox/reply/1');
      assert(JSON.stringify(sent[0].body) === '{"message":"Thank you"}', JSON.stringify(sent));
      await page.locator('[data-test="inbox-thread"]').nth(1).click();
      await page.locator('[data-test="replies-off"]').waitFor({ timeout: T });
      await page.click('[data-test="open-panel"]');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'open_external'), null, { timeout: T });
      assert((await calls('open_external'))[0].url === 'https://ucp.korvi.drovanel.net/inbox', JSON.stringify(await calls('open_external')));
    });

    await check(`${lang}: notifications with filters, icons and unread dots`, async () => {
      await open('/messages', { prefs });
      await page.click('[data-test="msgtab-alerts"]');
      await waitCount('[data-test="notification"]', 3);
      const icons = await page.locator('[data-test="notification"] [data-icon]').evaluateAll((els) => els.map((e) => e.dataset.icon));
      assert(JSON.stringify(icons) === '["shield","lifering","bell"]', JSON.stringify(icons));
      assert(await count('[data-test="notification"] [data-test="unread-dot"]') === 2, 'unread dots');
      assert((await text('[data-test="filter-security"]')).includes('(1)'), await text('[data-test="filter-security"]'));
      await shot(`messages-notifications-${lang}`);
      await page.click('[data-test="filter-security"]');
      await waitCount('[data-test="notification"]', 1);
      await page.click('[data-test="mark-all"]');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.args?.path === '/api/notifications/read'), null, { timeout: T });
      assert(JSON.stringify((await requests('POST', '/api/notifications/read'))[0].body) === '{"all":true}', 'mark all body');
    });

    await check(`${lang}: direct messages: older pages survive a poll, nothing polls while hidden`, async () => {
      await open('/messages', { prefs });
      await page.click('[data-test="msgtab-dms"]');
      await page.click('[data-test="dm-conversation"]');
      await waitCount('[data-test="dm-message"]', 2);
      assert((await text('[data-test="dm-title"]')).trim() === 'ben', await text('[data-test="dm-title"]'));
      await page.click('[data-test="dm-older"]');
      await waitCount('[data-test="dm-message"]', 4);
      assert(await count('[data-test="dm-older"]') === 0, 'older pages after the last');
      await page.clock.runFor(15_500);
      await waitCount('[data-test="dm-message"]', 5);
      const shownTexts = await page.locator('[data-test="dm-message"] .selectable').allTextContents();
      assert(JSON.stringify(shownTexts) === '["older one","older two","are you on?","yes","great, see you"]', JSON.stringify(shownTexts));
      const own = await page.locator('[data-test="dm-message"].mine').allTextContents();
      assert(own.length === 2 && own.every((x) => x.includes(L('Read', 'Pročitano'))), JSON.stringify(own));
      await shot(`messages-dms-${lang}`);

      await page.evaluate(() => {
        window.__hidden = true;
      });
      const before = (await requests('GET')).filter((a) => a.path.startsWith('/api/messages')).length;
      await page.clock.runFor(125_000);
      // Every poll due in that time has had its turn, and whatever it set off has run.
      await turns(page);
      const whileHidden = (await requests('GET')).filter((a) => a.path.startsWith('/api/messages')).length;
      assert(whileHidden === before, `${whileHidden - before} requests while hidden`);
      await page.evaluate(() => {
        window.__hidden = false;
      });
      await page.clock.runFor(15_500);
      await page.waitForFunction((n) => window.__korviTest.calls.filter((c) => c.args?.path?.startsWith('/api/messages') && c.args.method === 'GET').length > n, before, { timeout: T });

      await page.waitForFunction(() => !document.querySelector('[data-test="msgtab-dms"] [data-test="badge"]'), null, { timeout: T });

      const searches = () => requests('GET', '/api/messages/search-players');
      await page.fill('[data-test="dm-search"]', 'c');
      await page.clock.runFor(400);
      await turns(page);
      assert((await searches()).length === 0, 'one letter was searched');
      await page.fill('[data-test="dm-search"]', '');
      await page.type('[data-test="dm-search"]', 'car');
      await page.clock.runFor(400);
      await page.locator('[data-test="dm-result"]').waitFor({ timeout: T });
      // The one search of all, made after the one letter had long had its turn.
      const asked = await searches();
      assert(asked.length === 1 && asked[0].query.q === 'car', JSON.stringify(asked));
      await page.click('[data-test="dm-result"]');
      await page.waitForFunction(() => document.querySelector('[data-test="dm-title"]')?.textContent.trim() === 'cara', null, { timeout: T });
      await page.click('[data-test="dm-conversation"]');
      await waitCount('[data-test="dm-message"]', 3);

      await page.fill('[data-test="dm-draft"]', '  on my way  ');
      await page.press('[data-test="dm-draft"]', 'Enter');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.args?.path === '/api/messages/send'), null, { timeout: T });
      const sent = await requests('POST', '/api/messages/send');
      assert(sent.length === 1 && JSON.stringify(sent[0].body) === '{"recipientId":21,"message":"on my way"}', JSON.stringify(sent));
    });

    await check(`${lang}: a "dm" query opens that conversation; a bad one opens the inbox`, async () => {
      await open(`/messages?dm=123&name=${'a'.repeat(60)}`, { prefs });
      await page.locator('[data-test="dm-title"]').waitFor({ timeout: T });
      assert((await text('[data-test="dm-title"]')).trim() === 'a'.repeat(40), await text('[data-test="dm-title"]'));
      await page.getByText(L('Say hello.', 'Pozdravite se.')).waitFor({ timeout: T });
      for (const bad of ['0', 'abc', '1.5']) {
        await open(`/messages?dm=${bad}`, { prefs });
        await page.locator('[data-test="msgtab-inbox"][aria-selected="true"]').waitFor({ timeout: T });
      }
    });

    await check(`${lang}: groups: a new group of 24 at most, and adding stops at the first failure`, async () => {
      await open('/messages', { prefs });
      await page.click('[data-test="msgtab-groups"]');
      await page.click('[data-test="group"]');
      await page.locator('[data-test="group-message"]').waitFor({ timeout: T });
      assert((await text('[data-test="group-title"]')).trim() === 'Night shift', 'group title');
      await shot(`messages-groups-${lang}`);
      await page.fill('[data-test="group-draft"]', 'hello all');
      await page.click('[data-test="group-send"]');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.args?.path === '/api/groups/5/send'), null, { timeout: T });

      await page.click('[data-test="group-new"]');
      await waitCount('[data-test="group-friend"]', 30);
      await page.fill('[data-test="group-name"]', 'Crew');
      await assertFriendRows('[data-test="group-friend"]');
      await assertLauncherField('[data-test="group-name"]');
      const boxes = page.locator('[data-test="group-friend"]');
      for (let i = 0; i < 24; i++) await boxes.nth(i).check();
      assert(await boxes.nth(24).isDisabled(), 'the 25th box is not disabled');
      assert((await text('[data-test="group-limit"]')).trim() === L('Up to 24 people.', 'Najviše 24 osobe.'), 'limit note');
      await shot(`messages-new-group-${lang}`);
      await page.click('[data-test="group-create"]');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.args?.path === '/api/groups' && c.args.method === 'POST'), null, { timeout: T });
      const made = (await requests('POST', '/api/groups'))[0].body;
      assert(made.name === 'Crew' && made.memberIds.length === 24 && made.memberIds[23] === 124, JSON.stringify(made));

      await page.locator('[data-test="group-title"]').waitFor({ timeout: T });
      await page.click('[data-test="group-add"]');
      await waitCount('[data-test="add-friend"]', 30);
      await assertFriendRows('[data-test="add-friend"]');
      await shot(`messages-add-people-${lang}`);
      for (let i = 0; i < 3; i++) await page.locator('[data-test="add-friend"]').nth(i).check();
      const groupLoads = (await requests('GET', '/api/groups/5')).length;
      await page.click('[data-test="add-confirm"]');
      await page.locator('[data-test="add-error"]').waitFor({ timeout: T });
      const adds = await requests('POST', '/api/groups/5/members');
      assert(JSON.stringify(adds.map((a) => a.body.playerId)) === '[101,102]', JSON.stringify(adds));
      await page.waitForFunction((n) => window.__korviTest.calls.filter((c) => c.args?.path === '/api/groups/5' && c.args.method === 'GET').length > n, groupLoads, { timeout: T });
    });
  }

  await checkCleanRun(page, errors);
} finally {
  await browser?.close();
  server.close();
}

report('messages page');
