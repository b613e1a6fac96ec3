// Browser test of the development hub's report chat with KorviAssist AI, the ideas board, mod requests
// and the staff page in Debian's Chromium: the built interface under the production policy, the mock
// bridge answering from the devboards fixture, the crash list answered by a stand-in, and backend
// requests held back where a test needs a request in flight.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert, check, DEADLINE, dist, fieldLook, here, launch, LAUNCHER_FIELD, mockBridge, originOf, out, preflight, recordedCalls, report, serve,
  watchErrors, withNetworkControl,
} from './harness.mjs';

const PORTAL = JSON.parse(readFileSync(join(here, 'fixtures', 'devboards.json'), 'utf8'));
/** How long a step may take on a busy machine. */
const T = DEADLINE;
const ACCEPTED = JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 });
const CRASH = 'GTA5_b2944.exe+1A2B3C';

/** Installed after the mock bridge: "crashes_recent" answers the crash list in local storage "__devboards_crashes". */
function crashList() {
  const ipc = window.__KORVI_IPC__;
  const invoke = ipc.invoke.bind(ipc);
  ipc.invoke = (cmd, args) => {
    if (cmd !== 'crashes_recent') return invoke(cmd, args);
    window.__korviTest.calls.push({ cmd, args: {} });
    return Promise.resolve(JSON.parse(localStorage.getItem('__devboards_crashes') || '[]'));
  };
}

/** The fixture with the report chat's entries replaced by `chat` and the account record by `me`. */
function portalWith({ chat = null, me = null } = {}) {
  let entries = PORTAL;
  if (chat) entries = entries.filter((e) => !e.path.startsWith('/api/bugs/chat/')).concat(chat);
  if (me) {
    entries = entries.map((e) => (e.path === '/api/launcher/me' ? { ...e, body: { ...e.body, ...me } } : e));
  }
  return entries;
}

const chatView = (id, state, messages, extra = {}) => ({
  chat: { id, state, step: 'errors', lastSeq: messages.length ? messages[messages.length - 1].seq : null, bugId: null, bugStatus: null, outcome: null, ...extra },
  messages,
  canSend: state === 'open',
});
/** A chat that is thinking when the page opens and answers on the third poll. */
const THINKING_CHAT = [
  { region: 'en', method: 'POST', path: '/api/bugs/chat/list', body: { chats: [
    { id: 30, title: 'ATM <b>twice</b>', unread: true, state: 'closed', outcome: 'reported', bugId: 12, bugStatus: 'assigned', updatedAt: '2026-12-16T10:00:00Z' },
    { id: 31, title: 'Phone will not open', unread: false, state: 'thinking', outcome: null, updatedAt: '2026-12-17T10:00:00Z' },
  ] } },
  { region: 'en', method: 'POST', path: '/api/bugs/chat/read', body: chatView(31, 'thinking', [{ seq: 1, role: 'player', text: 'My phone will not open after a restart.', images: ['p1', 'p2'] }]) },
  { region: 'en', method: 'POST', path: '/api/bugs/chat/read', body: chatView(31, 'thinking', []) },
  { region: 'en', method: 'POST', path: '/api/bugs/chat/read', body: chatView(31, 'checking', [], { step: 'reports' }) },
  { region: 'en', method: 'POST', path: '/api/bugs/chat/read', body: chatView(31, 'open', [
    { seq: 1, role: 'player', text: 'My phone will not open after a restart.', images: ['p1', 'p2'] },
    { seq: 2, role: 'assistant', text: 'Thanks. <img src=x onerror=alert(1)> Does it happen in every car?', images: [] },
  ], { bugId: 14, bugStatus: 'new' }) },
  { region: 'en', method: 'POST', path: '/api/bugs/chat/seen', body: { ok: true } },
];

preflight();
mkdirSync(out, { recursive: true });
const server = await serve(dist);
const origin = originOf(server);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-devboards-', viewport: { width: 1280, height: 900 }, initScript: mockBridge() });
  const { page, context } = browser;
  await context.addInitScript(crashList);
  await context.addInitScript(withNetworkControl('__devboards_net', '__devboardsNet'));
  const errors = watchErrors(page);
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`), fullPage: true });
  const { calls, requests } = recordedCalls(page);
  const text = (sel) => page.locator(sel).first().textContent({ timeout: T });
  const dialogs = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });

  async function open(route, { lang = 'en', portal = PORTAL, net = {}, crashes = [] } = {}) {
    await page.goto(origin + '/blank');
    await page.evaluate(
      ([sc, accepted, n, c]) => {
        localStorage.clear();
        localStorage.setItem('__korvi_e2e', JSON.stringify(sc));
        localStorage.setItem('__devboards_net', JSON.stringify(n));
        localStorage.setItem('__devboards_crashes', JSON.stringify(c));
        localStorage.setItem('dvn.legal.accepted', accepted);
      },
      [{ portal, sessions: { en: true }, prefs: { language: lang, region: 'en' } }, ACCEPTED, net, crashes],
    );
    await page.goto(origin + '/#' + route);
  }
  const chatBodies = async (action) => (await requests('POST', `/api/bugs/chat/${action}`)).map((a) => a.body);

  for (const lang of ['en', 'bs']) {
    await check(`${lang}: a chat that is thinking is chosen before an unread one and polled until it answers`, async () => {
      await open('/dev/report', { lang, portal: portalWith({ chat: THINKING_CHAT }) });
      await page.locator('[data-test="chat-thinking"]').waitFor({ timeout: T });
      assert((await page.locator('[data-test="chat-input"]').isDisabled()), 'the composer takes text while the assistant works');
      assert((await page.locator('[data-test="chat-message"]').count()) === 1, 'the first read was not shown');
      assert((await text('[data-test="chat-message"]')).includes(lang === 'bs' ? 'Slika: 2' : '2 pictures'), await text('[data-test="chat-message"]'));
      await shot(`report-chat-thinking-${lang}`);
      await page.locator('[data-test="chat-message"]').nth(1).waitFor({ timeout: T });
      const answer = page.locator('[data-test="chat-message"]').nth(1);
      assert((await answer.locator('[data-test="chat-text"]').textContent()).includes('<img src=x onerror=alert(1)>'), 'the answer was not shown as text');
      assert((await page.locator('[data-test="chat-thread"] img').count()) === 0, 'the answer made an element');
      assert((await page.locator('[data-test="chat-message"]').count()) === 2, 'a message was shown twice');
      assert((await page.locator('[data-test="chat-thinking"]').count()) === 0, 'still thinking after the answer');
      assert((await text('[data-test="chat-bug"]')).includes('#14'), await text('[data-test="chat-bug"]'));
      const reads = await chatBodies('read');
      assert(JSON.stringify(reads.slice(0, 4)) === JSON.stringify([
        { chatId: 31, after: 0 }, { chatId: 31, after: 1 }, { chatId: 31, after: 1 }, { chatId: 31, after: 1 },
      ]), JSON.stringify(reads));
      const seen = await chatBodies('seen');
      assert(JSON.stringify(seen) === JSON.stringify([{ chatId: 31, seq: 1 }, { chatId: 31, seq: 2 }]), JSON.stringify(seen));
      // The answer made the list reload; the unread closed chat shows its report and status.
      assert((await chatBodies('list')).length === 2, 'the list did not reload');
      const closedEntry = await page.locator('[data-test="chat-entry"]').first().textContent();
      assert(closedEntry.includes('ATM <b>twice</b>') && closedEntry.includes('#12'), closedEntry);
      await shot(`report-chat-answered-${lang}`);
    });

    await check(`${lang}: a picture is uploaded before the message that carries its id, with the technical details`, async () => {
      const now = Date.now();
      await open('/dev/report', { lang, crashes: [{ guid: 'g', atMs: now - 3_600_000, signature: CRASH, region: 'en', sent: true, attempts: 1, lastTryMs: now }] });
      await page.locator('[data-test="chat-message"]').first().waitFor({ timeout: T });
      const opened = await chatBodies('open');
      assert(JSON.stringify(opened) === JSON.stringify([{ service: 'main', lang }]), JSON.stringify(opened));
      const send = page.locator('[data-test="chat-send"]');
      assert(await send.isDisabled(), 'Send offered with nothing to send');
      await page.setInputFiles('[data-test="file-input"]', { name: 'atm.png', mimeType: 'image/png', buffer: Buffer.from('89504e470d0a1a0a', 'hex') });
      await page.fill('[data-test="chat-input"]', '  The ATM on Legion Square takes my money twice.  ');
      const title = await page.locator('[data-test="details-box"]').getAttribute('title');
      assert(title.includes('0.21.2') && title.includes('linux x86_64'), title);
      await page.press('[data-test="chat-input"]', 'Enter');
      await page.locator('[data-test="chat-thinking"]').waitFor({ timeout: T });
      const all = await page.evaluate(() => window.__korviTest.calls.map((c) => c.cmd + ' ' + (c.args.path ?? c.args.target ?? '')));
      const uploadAt = all.indexOf('api_upload bug_chat_picture');
      const sayAt = all.indexOf('api_request /api/bugs/chat/say');
      assert(uploadAt >= 0 && sayAt > uploadAt, all.join('\n'));
      const upload = (await calls('api_upload'))[0];
      assert(upload.region === 'en' && upload.id === 40 && upload.files.length === 1 && upload.files[0].name === 'atm.png', JSON.stringify(upload));
      const [say] = await chatBodies('say');
      assert(say.chatId === 40 && say.text === 'The ATM on Legion Square takes my money twice.' && say.after === 1, JSON.stringify(say));
      assert(JSON.stringify(say.imageIds) === '["pic-1"]', JSON.stringify(say.imageIds));
      assert(say.context && say.context.os === 'linux x86_64' && say.context.launcherVersion === '0.21.2' && say.context.region === 'en' && say.context.lastCrash === CRASH,
        JSON.stringify(say.context));
      assert((await page.inputValue('[data-test="chat-input"]')) === '', 'the composer kept the sent text');
      assert((await page.locator('[data-test="picked-file"]').count()) === 0, 'the composer kept the picture');
      // The next read, 1.5 s later, brings the answer.
      await page.locator('[data-test="chat-message"]').nth(2).waitFor({ timeout: T });
      assert(JSON.stringify((await chatBodies('read'))[0]) === JSON.stringify({ chatId: 40, after: 2 }), JSON.stringify(await chatBodies('read')));
      const notice = await text('[data-test="ai-notice"]');
      assert(notice.startsWith(lang === 'bs' ? 'Razgovarate' : 'You are talking to an AI'), notice);
    });

    await check(`${lang}: a vote cannot be sent twice while the first is in flight, and lands in the list and the open idea`, async () => {
      await open('/dev/ideas', { lang, net: { hold: { 'POST /api/features/5/vote': true } } });
      await page.locator('[data-test="board-row"]').first().waitFor({ timeout: T });
      const row = page.locator('[data-test="board-row"]').first();
      assert((await row.locator('[data-test="row-title"]').textContent()) === 'Radio presets for <b>police</b> cars', 'the title was not shown as text');
      await row.locator('[data-test="vote"]').evaluate((b) => {
        b.click();
        b.click();
      });
      await page.waitForFunction(() => document.querySelector('[data-test="board-row"] [data-test="vote"]').disabled, null, { timeout: T });
      assert(await row.locator('[data-test="vote"]').isDisabled(), 'the vote button stays enabled while its vote is sent');
      // The vote's answer comes now.
      await page.waitForFunction(() => window.__devboardsNet.held('POST /api/features/5/vote') >= 1);
      await page.evaluate(() => window.__devboardsNet.release('POST /api/features/5/vote'));
      await page.waitForFunction(() => document.querySelector('[data-test="board-row"] [data-test="vote-count"]').textContent.trim() === '13', null, { timeout: T });
      assert((await requests('POST', '/api/features/5/vote')).length === 1, 'the vote was sent twice');
      assert((await row.locator('[data-test="vote"]').getAttribute('aria-pressed')) === 'true', 'the vote is not shown as mine');
      // The second row keeps its own count.
      assert((await page.locator('[data-test="board-row"]').nth(1).locator('[data-test="vote-count"]').textContent()).trim() === '40', 'another idea changed');
    });

    await check(`${lang}: the idea shows no internal comment, even to developers; "Shipped in which version?" shows only for shipped but is always sent`, async () => {
      await open('/dev/ideas', { lang });
      await page.locator('[data-test="board-row"]').first().click();
      await page.locator('[data-test="board-modal"] [data-test="comments"]').waitFor({ timeout: T });
      const comments = page.locator('[data-test="board-modal"] [data-test="comment"]');
      assert((await comments.count()) === 1, `comments shown: ${await comments.count()}`);
      assert((await comments.first().locator('[data-test="comment-body"]').textContent()) === 'Yes please <script>x</script>', 'a comment was not shown as text');
      assert(!(await page.locator('[data-test="board-modal"]').textContent()).includes('radio rewrite'), 'an internal comment showed');
      assert((await page.locator('[data-test="dev-extra"]').count()) === 0, 'the version field shows for planned');
      await page.selectOption('[data-test="dev-status"]', 'shipped');
      await page.fill('[data-test="dev-extra"]', ' 0.22 ');
      await page.selectOption('[data-test="dev-status"]', 'planned');
      assert((await page.locator('[data-test="dev-extra"]').count()) === 0, 'the version field stays for planned');
      await shot(`ideas-modal-${lang}`);
      await page.click('[data-test="dev-save"]');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.args.method === 'PATCH'), null, { timeout: T });
      const [patch] = await requests('PATCH', '/api/features/5/status');
      assert(JSON.stringify(patch.body) === JSON.stringify({ status: 'planned', statusNote: 'Planned for the new year.', shippedIn: '0.22' }), JSON.stringify(patch.body));
      // A comment of one letter cannot be posted; two can.
      await page.fill('[data-test="comment-text"]', ' a ');
      assert(await page.locator('[data-test="post-comment"]').isDisabled(), 'a one-letter comment can be posted');
      await page.fill('[data-test="comment-text"]', ' +1 ');
      await page.click('[data-test="post-comment"]');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.args.path === '/api/features/5/comments'), null, { timeout: T });
      assert(JSON.stringify((await requests('POST', '/api/features/5/comments'))[0].body) === '{"body":"+1"}', 'the comment was not trimmed');
    });

    await check(`${lang}: a new idea is sent trimmed with the region's service and opens`, async () => {
      await open('/dev/ideas', { lang });
      await page.click('[data-test="suggest"]');
      await page.fill('[data-test="idea-title"]', '  Radio ');
      await page.fill('[data-test="idea-description"]', 'Presets for police radios.');
      assert(await page.locator('[data-test="send-idea"]').isDisabled(), 'a five-letter title can be sent');
      const titleLook = await fieldLook(page.locator('[data-test="idea-title"]'));
      assert(JSON.stringify(titleLook) === JSON.stringify(LAUNCHER_FIELD), `idea-title: ${JSON.stringify(titleLook)}`);
      await page.fill('[data-test="idea-title"]', '  Radio presets ');
      await page.click('[data-test="send-idea"]');
      await page.locator('[data-test="board-modal"] [data-test="comments"]').waitFor({ timeout: T });
      const [post] = await requests('POST', '/api/features');
      assert(JSON.stringify(post.body) === JSON.stringify({ title: 'Radio presets', service: 'main', area: 'other', description: 'Presets for police radios.' }), JSON.stringify(post.body));
    });

    await check(`${lang}: a mod request shows its internal comment as "Developers only"; a one-letter group cannot be sent`, async () => {
      await open('/dev/mods', { lang });
      await page.locator('[data-test="board-row"]').first().click();
      await page.locator('[data-test="board-modal"] [data-test="comments"]').waitFor({ timeout: T });
      assert((await page.locator('[data-test="board-modal"] [data-test="comment"]').count()) === 2, 'not every comment shows');
      assert((await page.locator('[data-test="board-modal"] [data-test="comment-internal"]').count()) === 1, 'the internal comment is not marked');
      assert((await text('[data-test="board-modal"] [data-test="modal-description"]')) === 'Our patrol fleet needs a <u>fast</u> car.', 'the reason was not shown as text');
      await shot(`mods-modal-${lang}`);
      await page.keyboard.press('Escape');
      await page.click('[data-test="request-mod"]');
      await page.fill('[data-test="mod-name"]', ' Sultan RS ');
      await page.selectOption('[data-test="mod-behalf"]', 'faction');
      await page.fill('[data-test="mod-group"]', ' L ');
      await page.fill('[data-test="mod-link"]', 'https://github.com/lspd/sultan-rs');
      await page.fill('[data-test="mod-reason"]', 'Our patrol fleet needs it.');
      await page.check('[data-test="mod-escrow"]');
      assert(await page.locator('[data-test="send-mod"]').isDisabled(), 'a one-letter group can be sent');
      // Every field of the form has the launcher's look, the type choice as the model.
      for (const field of ['mod-form-type', 'mod-name', 'mod-group', 'mod-link', 'mod-reason']) {
        const look = await fieldLook(page.locator(`[data-test="${field}"]`));
        assert(JSON.stringify(look) === JSON.stringify(LAUNCHER_FIELD), `${field}: ${JSON.stringify(look)}`);
      }
      await shot(`mods-form-${lang}`);
      await page.fill('[data-test="mod-group"]', ' PD ');
      await page.click('[data-test="send-mod"]');
      await page.locator('[data-test="board-modal"] [data-test="comments"]').waitFor({ timeout: T });
      const [post] = await requests('POST', '/api/mod-requests');
      assert(JSON.stringify(post.body) === JSON.stringify({
        modName: 'Sultan RS', category: 'vehicle', onBehalfOf: 'faction', behalfName: 'PD', modLink: 'https://github.com/lspd/sultan-rs', reason: 'Our patrol fleet needs it.',
      }), JSON.stringify(post.body));
    });

    await check(`${lang}: the staff page for level 1 shows the crash radar with the platform badge and no wiki editor`, async () => {
      await open('/staff', { lang });
      await page.locator('[data-test="staff"]').waitFor({ timeout: T });
      await page.evaluate(() => window.__korviTest.emit('korvichat:event', { t: 'READY', d: { user: { id: '100', username: 'ana', badges: ['platform'] } } }));
      await page.locator('[data-test="crash-radar-card"]').waitFor({ timeout: T });
      assert((await text('[data-test="staff-role"]')) === (lang === 'bs' ? 'Administrator na probi' : 'Trial Administrator'), await text('[data-test="staff-role"]'));
      assert((await text('[data-test="staff-level"] .value')) === '1', await text('[data-test="staff-level"]'));
      assert((await text('[data-test="staff-server-en"] .value')).trim().startsWith('42'), await text('[data-test="staff-server-en"]'));
      assert((await page.locator('[data-test="staff-card-wiki"]').count()) === 0, 'the wiki editor shows at level 1');
      assert((await calls('server_status_all')).length >= 1, 'the server status was not refreshed');
      await page.click('[data-test="staff-card-admin"]');
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'open_ucp'), null, { timeout: T });
      const [ucp] = await calls('open_ucp');
      assert(ucp.region === 'en' && ucp.page === 'admin', JSON.stringify(ucp));
      await shot(`staff-level1-${lang}`);
    });

    await check(`${lang}: the staff page for level 3 adds the wiki editor; without the badge there is no crash radar`, async () => {
      await open('/staff', { lang, portal: portalWith({ me: { adminLevel: 3 } }) });
      await page.locator('[data-test="staff-card-wiki"]').waitFor({ timeout: T });
      assert((await page.locator('[data-test="crash-radar-card"]').count()) === 0, 'the crash radar shows without the badge');
      assert((await text('[data-test="staff-level"] .value')) === '3', await text('[data-test="staff-level"]'));
      await shot(`staff-level3-${lang}`);
    });

    await check(`${lang}: a player who is not staff is sent home from the staff page`, async () => {
      await open('/staff', { lang, portal: portalWith({ me: { adminLevel: 0 } }) });
      await page.waitForFunction(() => location.hash === '#/home', null, { timeout: T });
      assert((await page.locator('[data-test="staff"]').count()) === 0, 'the staff page showed');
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

report('development boards');
