// Browser test of the support pages (the ticket list and new-ticket form, one ticket with its reply
// form and rating, the FiveM logs dialog, appeals) and of the development hub (sign-in card, bug list
// with following, one report with the developers' panel) in Debian's Chromium: the built interface under the
// production policy, the mock bridge answering from the support fixture, and the log commands answered
// by a stand-in that records their calls.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert, check, DEADLINE, dist, here, launch, mockBridge, originOf, out, preflight, report, serve, watchErrors, recordedCalls, turns,
} from './harness.mjs';

const PORTAL = JSON.parse(readFileSync(join(here, 'fixtures', 'support.json'), 'utf8'));
/** How long a step may take on a busy machine. */
const T = DEADLINE;
const ACCEPTED = JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 });
const DAY = 24 * 3600_000;

/** Installed after the mock bridge: "logs_*" and "open_logs_folder" answer from local storage "__logs_e2e". */
function logCommands() {
  let setup = {};
  try {
    setup = JSON.parse(localStorage.getItem('__logs_e2e') || '{}') || {};
  } catch {
    setup = {};
  }
  const ipc = window.__KORVI_IPC__;
  const invoke = ipc.invoke.bind(ipc);
  const answers = {
    logs_list: () => setup.list,
    logs_preview: (a) =>
      a.names.map((name) => ({ name, bytes: name === 'CitizenFX_log_2026-12-17.log' ? 1572864 : 2048, truncated: name === 'CitizenFX_log_2026-12-17.log', preview: `<script>alert(1)</script> tail of ${name}` })),
    logs_attach: (a) => ({ attached: a.names.length }),
    open_logs_folder: () => null,
  };
  ipc.invoke = (cmd, args) => {
    if (!(cmd in answers)) return invoke(cmd, args);
    window.__korviTest.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
    const failure = (setup.failing || {})[cmd];
    return failure ? Promise.reject(failure) : Promise.resolve(answers[cmd](args ?? {}));
  };
}

preflight();
mkdirSync(out, { recursive: true });
const server = await serve(dist);
const origin = originOf(server);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-support-', viewport: { width: 1280, height: 900 }, initScript: mockBridge() });
  const { page, context } = browser;
  await context.addInitScript(logCommands);
  const errors = watchErrors(page);
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`), fullPage: true });
  const { calls, requests } = recordedCalls(page);
  const text = (sel) => page.locator(sel).first().textContent({ timeout: T });
  const dialogs = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });

  async function open(route, scenario = {}, logs = {}, stored = {}) {
    await page.goto(origin + '/blank');
    await page.evaluate(
      ([sc, accepted, l, saved]) => {
        localStorage.clear();
        localStorage.setItem('__korvi_e2e', JSON.stringify(sc));
        localStorage.setItem('__logs_e2e', JSON.stringify(l));
        localStorage.setItem('dvn.legal.accepted', accepted);
        for (const [k, v] of Object.entries(saved)) localStorage.setItem(k, JSON.stringify(v));
      },
      [{ portal: PORTAL, sessions: { en: true }, ...scenario }, ACCEPTED, logs, stored],
    );
    await page.goto(origin + '/#' + route);
  }

  const now = Date.now();
  const LOGS = {
    supported: true,
    found: true,
    files: [
      { name: 'CitizenFX_log_2026-12-15.log', size: 4096, modifiedMs: now - 2 * DAY },
      { name: 'CitizenFX_log_2026-12-17.log', size: 3145728, modifiedMs: now - 3600_000 },
      { name: 'CitizenFX_log_2026-12-16.log', size: 2048, modifiedMs: now - DAY },
      { name: 'CitizenFX_log_2026-12-14.log', size: 1024, modifiedMs: now - 3 * DAY },
    ],
    crashDumps: 2,
    newestCrashMs: null,
  };

  for (const lang of ['en', 'bs']) {
    const prefs = { language: lang, region: 'en' };

    await check(`${lang}: the ticket list splits open and closed tickets and asks for a rating`, async () => {
      await open('/support', { prefs });
      await page.locator('[data-test="ticket-row"]').first().waitFor({ timeout: T });
      assert((await page.locator('[data-test="ticket-row"]').count()) === 1, 'one open ticket expected');
      assert((await text('[data-test="tab-open"]')).includes('1'), 'no open count');
      await page.click('[data-test="tab-closed"]');
      const rows = page.locator('[data-test="ticket-row"]');
      assert((await rows.count()) === 2, 'two closed tickets expected');
      assert((await rows.nth(0).locator('[data-test="rate-us"]').count()) === 1, 'the closed ticket without a rating does not ask for one');
      assert((await rows.nth(1).textContent()).includes('★★★★'), 'the rated ticket shows no stars');
      assert((await rows.nth(1).textContent()).includes('<b>Bold</b>'), 'a subject was not shown as text');
      await shot(`support-list-${lang}`);
    });

    await check(`${lang}: a refund ticket sends its amount as a number and opens the new ticket`, async () => {
      await open('/support', { prefs });
      await page.click('[data-test="new-ticket"]');
      await page.selectOption('[data-test="ticket-category"]', 'refund');
      await page.locator('[data-test="refund-character"] option[value="5"]').waitFor({ state: 'attached', timeout: T });
      const send = page.locator('[data-test="send-ticket"]');
      await page.fill('[data-test="ticket-subject"]', '     a');
      await page.fill('[data-test="ticket-description"]', 'My Sultan vanished from the Pillbox garage after the restart.');
      await page.fill('[data-test="refund-amount"]', '12,500.50$');
      assert(await send.isDisabled(), 'sent without a character and with a blank subject');
      await page.selectOption('[data-test="refund-character"]', '5');
      assert(await send.isDisabled(), 'a subject of spaces and one letter was accepted');
      await page.fill('[data-test="ticket-subject"]', '  Lost my car in the garage ');
      await page.selectOption('[data-test="refund-currency"]', 'USD');
      await shot(`support-new-refund-${lang}`);
      await send.click();
      await page.locator('[data-test="support-ticket"] [data-test="ticket-subject"]').waitFor({ timeout: T });
      const posts = await requests('POST', '/api/support');
      assert(posts.length === 1, `posts: ${posts.length}`);
      const body = posts[0].body;
      assert(body.refundAmount === 12500.5 && body.refundCharacterId === 5 && body.subject === 'Lost my car in the garage', JSON.stringify(body));
      assert(body.refundDestination === 'bank' && body.refundCurrency === 'USD' && !('refundReference' in body), JSON.stringify(body));
      assert(page.url().endsWith('#/support/41'), page.url());
      assert((await requests('GET', '/api/support/refund-meta')).length === 1, 'refund-meta asked more than once');
    });

    await check(`${lang}: a "new=1" link opens the form filled in and drops its query`, async () => {
      await open(`/support?new=1&category=account&subject=${encodeURIComponent('FiveM closed while I was joining')}&body=x`, { prefs });
      await page.locator('[data-test="ticket-form"]').waitFor({ timeout: T });
      assert((await page.inputValue('[data-test="ticket-category"]')) === 'account', 'category not taken');
      assert((await page.inputValue('[data-test="ticket-subject"]')) === 'FiveM closed while I was joining', 'subject not taken');
      await page.waitForFunction(() => location.hash === '#/support', null, { timeout: T });
    });

    await check(`${lang}: one ticket shows its conversation as text, and a reply with files goes up with its message`, async () => {
      await open('/support/41', { prefs });
      await page.locator('[data-test="ticket-event"]').first().waitFor({ timeout: T });
      const events = page.locator('[data-test="ticket-event"]');
      assert((await events.count()) === 2, 'the empty "submitted" event was shown');
      assert((await events.nth(0).textContent()).includes('<img src=x onerror=alert(1)>'), 'staff content not shown as text');
      assert((await events.nth(1).textContent()).includes('moved to queue'), 'unknown event label');
      assert((await page.locator('[data-test="sla"]').count()) === 1, 'no reply-by time');
      assert((await text('[data-test="attachments"]')).includes('200 KB'), 'no attachment size');
      await shot(`support-ticket-${lang}`);

      const send = page.locator('[data-test="send-reply"]');
      assert(await send.isDisabled(), 'an empty reply can be sent');
      await page.fill('[data-test="reply-text"]', 'r'.repeat(1200));
      assert(!(await send.isDisabled()), 'a long reply without files cannot be sent');
      await page.setInputFiles('[data-test="file-input"]', { name: 'plate.png', mimeType: 'image/png', buffer: Buffer.from('89504e470d0a1a0a', 'hex') });
      await page.locator('[data-test="reply-over"]').waitFor({ timeout: T });
      assert(await send.isDisabled(), 'a reply over 1,000 characters can be sent with files');
      assert((await page.inputValue('[data-test="reply-text"]')).length === 1200, 'the reply was cut');
      await page.fill('[data-test="reply-text"]', '  The plate is KRV 123  ');
      await send.click();
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'api_upload'), null, { timeout: T });
      const uploads = await calls('api_upload');
      assert(uploads.length === 1 && uploads[0].target === 'support_attach' && uploads[0].id === 41, JSON.stringify(uploads));
      assert(uploads[0].message === 'The plate is KRV 123' && uploads[0].files[0].name === 'plate.png', JSON.stringify(uploads[0]));
      await page.waitForFunction(() => document.querySelector('[data-test="reply-text"]')?.value === '', null, { timeout: T });
      assert((await requests('POST', '/api/support/41/reply')).length === 0, 'a reply with files also went as a plain reply');

      await page.fill('[data-test="reply-text"]', ' Thanks ');
      await send.click();
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'api_request' && c.args.path === '/api/support/41/reply'), null, { timeout: T });
      const replies = await requests('POST', '/api/support/41/reply');
      assert(JSON.stringify(replies[0].body) === '{"message":"Thanks"}', JSON.stringify(replies));
    });

    await check(`${lang}: the logs dialog preselects the newest file, allows three, and asks consent again after a change`, async () => {
      await open('/support/41', { prefs }, { list: LOGS });
      await page.click('[data-test="attach-logs"]');
      await page.locator('[data-test="log-file"]').first().waitFor({ timeout: T });
      const boxes = page.locator('[data-test="log-file"] input');
      const checked = async () => (await Promise.all([0, 1, 2, 3].map((i) => boxes.nth(i).isChecked())));
      assert(JSON.stringify(await checked()) === '[false,true,false,false]', `preselected: ${await checked()}`);
      assert((await text('[data-test="crash-dumps"]')).includes('2'), 'no crash-dump sentence');
      await boxes.nth(0).check();
      await boxes.nth(2).check();
      assert(await boxes.nth(3).isDisabled(), 'a fourth file can be chosen');
      await boxes.nth(2).uncheck();
      assert(!(await boxes.nth(3).isDisabled()), 'unticking did not free the others');
      await page.click('[data-test="logs-preview"]');
      await page.locator('[data-test="log-preview"]').first().waitFor({ timeout: T });
      const previews = page.locator('[data-test="log-preview"]');
      assert((await previews.count()) === 2, 'two previews expected');
      const first = await previews.nth(0).textContent();
      assert(first.includes(lang === 'en' ? 'last part only' : 'samo posljednji dio') && first.includes('<script>alert(1)</script>'), first);
      const attach = page.locator('[data-test="logs-attach"]');
      assert(await attach.isDisabled(), 'attach without consent');
      await page.check('[data-test="logs-consent"]');
      await shot(`support-logs-${lang}`);
      await boxes.nth(3).check();
      assert(!(await page.isChecked('[data-test="logs-consent"]')), 'the consent outlived a change of files');
      assert((await previews.count()) === 0, 'the previews outlived a change of files');
      await page.check('[data-test="logs-consent"]');
      await page.fill('[data-test="logs-note"]', '  crashed at the bank  ');
      await attach.click();
      await page.locator('[data-test="logs-dialog"]').waitFor({ state: 'detached', timeout: T });
      const attached = await calls('logs_attach');
      assert(attached.length === 1 && attached[0].ticketId === 41 && attached[0].region === 'en', JSON.stringify(attached));
      assert(attached[0].names.length === 3 && attached[0].message === 'crashed at the bank', JSON.stringify(attached[0]));
      const toast = await text('.toast');
      assert(toast.includes('3'), toast);
    });

    await check(`${lang}: the logs dialog says when logs are not supported, and shows the command's failure`, async () => {
      await open('/support/41', { prefs }, { list: { supported: false, found: false, files: [], crashDumps: 0 } });
      await page.click('[data-test="attach-logs"]');
      await page.locator('[data-test="logs-unsupported"]').waitFor({ timeout: T });
      await open('/support/41', { prefs }, { failing: { logs_list: { kind: 'local', message: 'Could not open the folder' } } });
      await page.click('[data-test="attach-logs"]');
      const error = await text('[data-test="logs-error"]');
      assert(error === (lang === 'en' ? 'Could not open the folder' : 'Nije moguće otvoriti mapu'), error);
    });

    await check(`${lang}: an appeal with evidence is sent, comes back not upheld, and goes to senior staff`, async () => {
      await open('/appeals', { prefs });
      await page.locator('[data-test="punishment"]').first().waitFor({ timeout: T });
      assert((await text('[data-test="appealed"]')).includes('A-0009'), 'the appealed punishment shows no case number');
      await page.click('[data-test="appeal"]');
      const send = page.locator('[data-test="send-appeal"]');
      await page.fill('[data-test="appeal-statement"]', `  ${'s'.repeat(49)}   `);
      assert(await send.isDisabled(), 'a statement of 49 characters can be sent');
      await page.fill('[data-test="appeal-statement"]', ' I was defending myself after being shot first at the pier, clip attached. ');
      await page.setInputFiles('[data-test="appeal-form"] [data-test="file-input"]', { name: 'clip.png', mimeType: 'image/png', buffer: Buffer.from('89504e470d0a1a0a', 'hex') });
      await shot(`support-appeal-form-${lang}`);
      await send.click();
      await page.locator('[data-test="escalate-form"]').waitFor({ timeout: T });
      const posts = await requests('POST', '/api/appeals');
      assert(posts.length === 1, `posts: ${posts.length}`);
      assert(JSON.stringify(posts[0].body) === JSON.stringify({
        actionType: 'ban', actionRefId: 'b-77', actionSummary: '3 day ban for RDM', actionAdminUsername: 'mod_sara',
        actionReason: 'Random deathmatch at the pier', actionIssuedAt: '2026-12-10T18:00:00Z',
        statement: 'I was defending myself after being shot first at the pier, clip attached.',
      }), JSON.stringify(posts[0].body));
      const uploads = await calls('api_upload');
      assert(uploads.length === 1 && uploads[0].target === 'appeal_attach' && uploads[0].id === 12 && uploads[0].message === 'Evidence', JSON.stringify(uploads));
      assert((await text('.toast')).includes('A-0012'), await text('.toast'));
      assert(page.url().endsWith('#/appeals/12'), page.url());
      assert((await page.locator('[data-test="reply-form"]').count()) === 0, 'a rejected appeal takes replies');
      const escalate = page.locator('[data-test="escalate"]');
      await page.fill('[data-test="escalate-text"]', `${'e'.repeat(49)}      `);
      assert(await escalate.isDisabled(), 'a review request of 49 characters can be sent');
      await page.fill('[data-test="escalate-text"]', ' The clip shows the full fight from the first shot onwards. ');
      await shot(`support-appeal-${lang}`);
      await escalate.click();
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'api_request' && c.args.path === '/api/appeals/12/escalate'), null, { timeout: T });
      const sent = await requests('POST', '/api/appeals/12/escalate');
      assert(sent[0].body.message === 'The clip shows the full fight from the first shot onwards.', JSON.stringify(sent[0].body));
    });

    await check(`${lang}: an appeal whose evidence fails to upload says so`, async () => {
      await open('/appeals', { prefs, failing: { api_upload: { kind: 'server', message: 'Could not reach the server' } } });
      await page.click('[data-test="appeal"]');
      await page.fill('[data-test="appeal-statement"]', 'I was defending myself after being shot first at the pier, clip attached.');
      await page.setInputFiles('[data-test="appeal-form"] [data-test="file-input"]', { name: 'clip.png', mimeType: 'image/png', buffer: Buffer.from('89504e470d0a1a0a', 'hex') });
      await page.click('[data-test="send-appeal"]');
      await page.locator('[data-test="escalate-form"]').waitFor({ timeout: T });
      const toast = await text('.toast');
      assert(toast.includes(lang === 'en' ? 'the evidence did not upload' : 'dokazi nisu otpremljeni'), toast);
    });

    await check(`${lang}: a closed ticket without a rating takes one`, async () => {
      await open('/support/40', { prefs });
      await page.locator('[data-test="rating-form"]').waitFor({ timeout: T });
      assert((await page.locator('[data-test="reply-form"]').count()) === 0, 'a closed ticket offers replies');
      const send = page.locator('[data-test="send-rating"]');
      assert(await send.isDisabled(), 'rating sent without stars');
      await page.click('[data-star="4"]');
      await send.click();
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'api_request' && c.args.path === '/api/support/40/feedback'), null, { timeout: T });
      const sent = await requests('POST', '/api/support/40/feedback');
      assert(JSON.stringify(sent[0].body) === '{"rating":4}', JSON.stringify(sent));
    });
  }

  for (const lang of ['en', 'bs']) {
    const L = (en, bs) => (lang === 'en' ? en : bs);
    await check(`${lang}: with "vc" chosen and no "en" session the hub asks to sign in to "en"`, async () => {
      await open('/dev/bugs', { prefs: { language: lang, region: 'vc' }, sessions: { vc: true } });
      await page.locator('[data-test="dev-signin"]').waitFor({ timeout: T });
      const href = await page.getAttribute('[data-test="dev-signin-button"]', 'href');
      assert(href.includes('/login?') && href.includes('region=en') && /next=(%2F|\/)dev(%2F|\/)bugs/.test(href), href);
      const hub = (await calls('api_request')).filter((a) => a.path.startsWith('/api/bugs'));
      assert(hub.length === 0, JSON.stringify(hub));
    });

    await check(`${lang}: with "vc" chosen the bug list comes from "en"; following is checked and a deleted report drops out`, async () => {
      const follows = { 'dvn.bugs.follow': { 12: { title: 'ATM takes money twice', status: 'new', updatedAt: '2026-12-10T10:00:00Z', changed: false }, 99: { title: 'Gone', status: 'new', updatedAt: null, changed: false } } };
      await open('/dev/bugs', { prefs: { language: lang, region: 'vc' }, sessions: { en: true, vc: true } }, {}, follows);
      await page.locator('[data-test="bug-row"]').first().waitFor({ timeout: T });
      const hub = (await calls('api_request')).filter((a) => a.path.startsWith('/api/bugs'));
      assert(hub.length > 0 && hub.every((a) => a.region === 'en'), JSON.stringify(hub.map((a) => a.region)));
      assert((await page.locator('[data-test="bug-row"]').first().textContent()).includes('<b>twice</b>'), 'a title was not shown as text');
      assert((await text('[data-test="bug-figures"]')).includes('41'), 'no figures');
      await page.waitForFunction(() => (JSON.parse(localStorage.getItem('dvn.bugs.follow') || '{}')['12'] || {}).changed === true, null, { timeout: T });
      const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('dvn.bugs.follow')));
      assert(!('99' in saved) && saved['12'].status === 'assigned', JSON.stringify(saved));
      assert((await text('.toast')).length > 0, 'no change notice');
      await page.click('[data-test="bugs-tab-following"]');
      await page.locator('[data-test="followed-updated"]').waitFor({ timeout: T });
      assert((await page.locator('[data-test="followed-row"]').count()) === 1, 'the deleted report is still listed');
      await shot(`dev-bugs-following-${lang}`);
      await page.click('[data-test="bugs-tab-all"]');
      await page.locator('[data-test="follow"]').nth(1).click();
      const after = await page.evaluate(() => JSON.parse(localStorage.getItem('dvn.bugs.follow')));
      assert('15' in after && after['15'].changed === false, JSON.stringify(after));
      await shot(`dev-bugs-${lang}`);
    });

    await check(`${lang}: a developer marks a report as fixed after reading what it pays; opening it marks it seen`, async () => {
      const follows = { 'dvn.bugs.follow': { 12: { title: 'ATM', status: 'new', updatedAt: null, changed: true } } };
      await open('/dev/bugs/12', { prefs: { language: lang, region: 'en' } }, {}, follows);
      await page.locator('[data-test="dev-panel"]').waitFor({ timeout: T });
      const comments = page.locator('[data-test="comment"]');
      assert((await comments.count()) === 2, 'the internal comment is hidden from a developer');
      assert((await comments.nth(0).textContent()).includes('<script>x</script>'), 'a comment was not shown as text');
      await page.locator('[data-test="screenshot"] img').waitFor({ timeout: T });
      const images = await calls('api_image');
      assert(images.length === 1 && images[0].path === '/api/bugs/12/attachments/atm.png', JSON.stringify(images));
      const seen = await page.evaluate(() => JSON.parse(localStorage.getItem('dvn.bugs.follow'))['12']);
      assert(seen.changed === false && seen.status === 'assigned', JSON.stringify(seen));
      await page.locator('[data-test="fix-panel"]').waitFor({ timeout: T });
      assert((await text('[data-test="ai-check"]')).includes('<i>per</i>'), 'a verdict was not shown as text');
      assert((await page.locator('[data-test="retry-fix"]').count()) === 0, 'a new fix is offered while one is proposed');
      await shot(`dev-bug-detail-${lang}`);
      await page.click('[data-test="read-change"]');
      const patch = await text('[data-test="patch"]');
      assert(patch.includes('pay.lua') && patch.includes('local function pay(amount)') && patch.includes('+  if total <= 0 then') && !patch.includes('@@'), patch);
      await page.keyboard.press('Escape');
      await page.click('[data-test="approve"]');
      await page.click('[data-test="confirm-approve"]');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'api_request' && c.args.path === '/api/bugs/12/fix'), null, { timeout: T });
      const fix = await requests('POST', '/api/bugs/12/fix');
      assert(JSON.stringify(fix[0].body) === '{"action":"approve","fixId":5}', JSON.stringify(fix));
      await page.click('[data-test="mark-fixed"]');
      const pays = await text('[data-test="fix-points"]');
      assert(pays.includes('100') && pays.includes('lucky_luka'), pays);
      await page.click('[data-test="confirm-fixed"]');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'api_request' && c.args.path === '/api/bugs/12/resolve'), null, { timeout: T });
      const resolved = await requests('POST', '/api/bugs/12/resolve');
      assert(resolved.length === 1 && resolved[0].region === 'en', JSON.stringify(resolved));
    });

    await check(`${lang}: "I have this too" adds the player's +1 and takes it back, showing the portal's counts`, async () => {
      await open('/dev/bugs/12', { prefs: { language: lang, region: 'vc' }, sessions: { en: true, vc: true } });
      const button = page.locator('[data-test="confirm"]');
      const count = () => text('[data-test="confirm-card"] strong');
      await button.waitFor({ timeout: T });
      assert((await count()) === '3' && (await button.textContent()).trim() === L('I have this too', 'I ja imam ovo'), await button.textContent());
      await button.click();
      await page.waitForFunction(() => document.querySelector('[data-test="confirm-card"] strong')?.textContent === '4', null, { timeout: T });
      assert((await button.textContent()).trim() === L('Remove my +1', 'Ukloni moj +1'), await button.textContent());
      await button.click();
      await page.waitForFunction(() => document.querySelector('[data-test="confirm-card"] strong')?.textContent === '3', null, { timeout: T });
      assert((await button.textContent()).trim() === L('I have this too', 'I ja imam ovo'), await button.textContent());
      const sent = (await calls('api_request')).filter((a) => a.path === '/api/bugs/12/confirm').map((a) => `${a.region} ${a.method}`);
      assert(JSON.stringify(sent) === '["en POST","en DELETE"]', JSON.stringify(sent));
    });

    await check(`${lang}: a developer posts a comment for developers only; it goes trimmed and the comments reload`, async () => {
      await open('/dev/bugs/12', { prefs: { language: lang, region: 'en' } });
      await page.locator('[data-test="comment"]').first().waitFor({ timeout: T });
      const post = page.locator('[data-test="post-comment"]');
      assert(await post.isDisabled(), 'an empty comment can be posted');
      await page.fill('[data-test="comment-text"]', '   a   ');
      assert(await post.isDisabled(), 'a comment of one letter can be posted');
      await page.fill('[data-test="comment-text"]', '  Happens at the Legion ATM only  ');
      await page.check('[data-test="comment-internal"]');
      await post.click();
      await page.waitForFunction(() => document.querySelectorAll('[data-test="comment"]').length === 3, null, { timeout: T });
      const posted = await requests('POST', '/api/bugs/12/comments');
      assert(posted.length === 1 && posted[0].region === 'en', JSON.stringify(posted));
      assert(JSON.stringify(posted[0].body) === '{"body":"Happens at the Legion ATM only","isInternal":true}', JSON.stringify(posted[0].body));
      assert((await page.inputValue('[data-test="comment-text"]')) === '', 'the comment field kept the text');
      assert((await requests('GET', '/api/bugs/12/comments')).length === 2, 'the comments were not reloaded');
      const last = await page.locator('[data-test="comment"]').nth(2).textContent();
      assert(last.includes(L('Developers only', 'Samo za programere')), last);
    });

    await check(`${lang}: the reporter adds screenshots one upload at a time and cannot +1 their own report`, async () => {
      await open('/dev/bugs/15', { prefs: { language: lang, region: 'en' } });
      await page.locator('[data-test="upload-shots"]').waitFor({ timeout: T });
      assert((await page.locator('[data-test="confirm"]').count()) === 0, 'the reporter is offered a +1');
      assert((await page.locator('[data-test="dev-panel"]').count()) === 0, 'a player sees the developers\' panel');
      const png = (name) => ({ name, mimeType: 'image/png', buffer: Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex') });
      await page.setInputFiles('[data-test="screenshots"] [data-test="file-input"]', [png('door.png'), png('map.png')]);
      await page.click('[data-test="upload-shots"]');
      await page.waitForFunction(() => window.__korviTest.calls.filter((c) => c.cmd === 'api_upload').length === 2, null, { timeout: T });
      const uploads = await calls('api_upload');
      assert(uploads.every((u) => u.region === 'en' && u.target === 'bug_screenshot' && u.id === 15 && u.files.length === 1), JSON.stringify(uploads));
      assert(JSON.stringify(uploads.map((u) => u.files[0].name)) === '["door.png","map.png"]', JSON.stringify(uploads.map((u) => u.files[0].name)));
      await page.waitForFunction(() => document.querySelector('.toast')?.textContent?.length > 0, null, { timeout: T });
      assert((await text('.toast')).includes(L('Screenshots added.', 'Snimke ekrana su dodane.')), await text('.toast'));
      await page.waitForFunction(() => window.__korviTest.calls.filter((c) => c.cmd === 'api_request' && c.args.path === '/api/bugs/15').length === 2, null, { timeout: T });
      assert(await page.locator('[data-test="upload-shots"]').isDisabled(), 'the picked files stayed after the upload');
    });
  }

  for (const lang of ['en', 'bs']) {
    await check(`${lang}: triage runs a bulk status change one report after another and stops at the first failure`, async () => {
      await open('/dev/triage', { prefs: { language: lang, region: 'en' } });
      await page.locator('[data-test="triage-row"]').first().waitFor({ timeout: T });
      assert((await text('[data-test="triage-tab-unassigned"]')).includes('(1)'), await text('[data-test="triage-tab-unassigned"]'));
      assert((await text('[data-test="triage-tab-mine"]')).includes('(1)'), await text('[data-test="triage-tab-mine"]'));
      const boxes = page.locator('[data-test="triage-row"] input[type="checkbox"]');
      for (const i of [0, 1, 2]) await boxes.nth(i).check();
      await shot(`dev-triage-${lang}`);
      await page.selectOption('[data-test="bulk-status"]', 'triaged');
      await page.locator('[data-test="triage-error"]').waitFor({ timeout: T });
      const patches = (await calls('api_request')).filter((a) => a.method === 'PATCH').map((a) => a.path);
      assert(JSON.stringify(patches) === '["/api/bugs/21/status","/api/bugs/22/status"]', JSON.stringify(patches));
      assert((await page.locator('[data-test="triage-bulk"]').count()) === 1, 'the picks were cleared after a failure');
    });
  }

  // The list in pages of 50 up to 100, and the search: from here on the page's clock moves only when the
  // test moves it.
  const row = (id) => ({ id, title: `Report ${id}`, status: 'new', severity: 'low', server: 'main', component: 'ui', createdAt: '2026-12-15T10:00:00Z' });
  const rows = (n) => Array.from({ length: n }, (_, i) => row(100 + i));
  const atm = PORTAL.find((e) => e.method === 'GET' && e.path === '/api/bugs').body.bugs[0];
  const LISTS = PORTAL.filter((e) => !(e.method === 'GET' && e.path === '/api/bugs')).concat([
    { region: 'en', method: 'GET', path: '/api/bugs', query: { limit: '50' }, body: { bugs: rows(50) } },
    { region: 'en', method: 'GET', path: '/api/bugs', query: { limit: '100' }, body: { bugs: rows(100) } },
    { region: 'en', method: 'GET', path: '/api/bugs', query: { limit: '50', q: 'atm' }, body: { bugs: [atm] } },
  ]);
  await page.clock.install();
  for (const lang of ['en', 'bs']) {
    await check(`${lang}: "Show more" asks for 50 more up to 100, and the search runs 350 ms after the last key`, async () => {
      await open('/dev/bugs', { portal: LISTS, prefs: { language: lang, region: 'en' } });
      const shown = page.locator('[data-test="bug-row"]');
      await page.waitForFunction(() => document.querySelectorAll('[data-test="bug-row"]').length === 50, null, { timeout: T });
      await page.click('[data-test="show-more"]');
      await page.waitForFunction(() => document.querySelectorAll('[data-test="bug-row"]').length === 100, null, { timeout: T });
      assert((await page.locator('[data-test="show-more"]').count()) === 0, '"Show more" offered past 100');
      const lists = async () => (await requests('GET', '/api/bugs')).map((a) => a.query);
      assert(JSON.stringify(await lists()) === '[{"limit":"50"},{"limit":"100"}]', JSON.stringify(await lists()));

      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
      for (const key of ['a', 't']) {
        await page.type('[data-test="bug-search"]', key);
        await page.clock.runFor(300);
      }
      await page.type('[data-test="bug-search"]', 'm');
      await page.clock.runFor(349);
      await turns(page);
      assert((await lists()).length === 2, `searched before the pause: ${JSON.stringify(await lists())}`);
      await page.clock.runFor(1);
      await page.waitForFunction(() => document.querySelectorAll('[data-test="bug-row"]').length === 1, null, { timeout: T });
      assert(JSON.stringify((await lists()).slice(2)) === '[{"limit":"50","q":"atm"}]', JSON.stringify(await lists()));
      assert((await shown.first().textContent()).includes('#12'), await shown.first().textContent());
      await page.clock.resume();
    });
  }

  await check('no console errors, no dialogs and no policy violations', async () => {
    const violations = await page.evaluate(() => window.__korviTest.violations);
    assert(violations.length === 0, JSON.stringify(violations));
    assert(dialogs.length === 0, dialogs.join('\n'));
    const real = errors.filter((e) => !/Failed to load resource/.test(e));
    assert(real.length === 0, real.join('\n'));
  });
} finally {
  await browser?.close();
  server.close();
}

report('support pages');
