// Browser test of the sign-in request dialog in Debian's Chromium: the built interface under the
// production content security policy, "approval:open" and "approval:closed" sent through the stand-in
// channel, and approval_decide answered from window.__approvalTest: both outcome tables, the countdown,
// Escape with and without an answer in flight, the waiting button, two requests, and backend texts
// shown as text.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assert, check, DEADLINE, checkCleanRun, dist, launch, mockBridge, originOf, out, preflight, report, serve, turns, watchErrors } from './harness.mjs';

preflight();
const server = await serve(dist);
const origin = originOf(server);
const ACCEPTED = JSON.stringify({ tos: 1, privacy: 2, software: 1, at: 1 });

// approval_decide and open_ucp answered from window.__approvalTest: `answers` is a queue of statuses
// (or {error} to fail), `hold` keeps the next answer back until release() runs.
const approvalMock = `(() => {
  const test = (window.__approvalTest = { answers: [], held: null, hold: false });
  test.release = () => { const h = test.held; test.held = null; if (h) h(); };
  const base = window.__KORVI_IPC__;
  const answers = {
    approval_decide: () => {
      const next = test.answers.shift() ?? 'approved';
      const answer = () => {
        if (typeof next === 'object') throw next.error;
        return { ok: next === 'approved', status: next, localCheck: 'unavailable' };
      };
      if (!test.hold) return answer();
      return new Promise((resolve, reject) => {
        test.held = () => { try { resolve(answer()); } catch (e) { reject(e); } };
      });
    },
    open_ucp: () => ({ signedIn: true }),
  };
  const mine = korviBridge(answers, window.__korviTest.calls);
  window.__KORVI_IPC__ = {
    invoke: (cmd, args) => (cmd in answers ? mine.invoke(cmd, args) : base.invoke(cmd, args)),
    listen: (event, handler) => base.listen(event, handler),
  };
})();`;

let browser;
try {
  browser = await launch({
    profilePrefix: 'korvi-e2e-approvals-',
    viewport: { width: 1180, height: 760 },
    initScript: { content: `${mockBridge().content}\n${approvalMock}` },
  });
  const { page } = browser;
  const consoleErrors = watchErrors(page);
  mkdirSync(out, { recursive: true });
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`) });
  const emit = (name, payload) => page.evaluate(([n, p]) => window.__korviTest.emit(n, p), [name, payload]);
  const calls = (cmd) => page.evaluate((c) => window.__korviTest.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
  const text = (sel) => page.locator(sel).first().textContent().then((s) => s?.replace(/\s+/g, ' ').trim());
  const dialog = '[data-test="approval-dialog"]';
  let serial = 0;
  const request = (extra = {}) => {
    serial += 1;
    const id = `req${serial}`.padEnd(24, 'Q');
    return {
      id, region: 'en', source: 'game', browser: null, ip: null, location: null, newDevice: false,
      at: Date.now() - 20_000, deadline: Date.now() + 95_000, options: [17, 42, 88], ...extra,
    };
  };
  const open = async (r) => {
    await emit('approval:open', r);
    await page.locator(dialog).waitFor({ timeout: DEADLINE });
    return r;
  };
  const resultTitle = () => text('[data-test="approval-result-title"]');

  // The page's clock runs as usual until a check pauses it to move the countdown on by hand.
  await page.clock.install();
  // A page of the origin that starts no interface, so nothing moves the address meanwhile.
  await page.goto(origin + '/blank');
  await page.evaluate((accepted) => {
    localStorage.clear();
    localStorage.setItem('__korvi_e2e', JSON.stringify({ sessions: { en: true, vc: true } }));
    localStorage.setItem('dvn.legal.accepted', accepted);
    localStorage.setItem('dvn.lastVersion', '0.21.2');
  }, ACCEPTED);
  await page.goto(origin + '/#/home');
  await page.reload();
  await page.locator('[data-test="content"]').waitFor({ timeout: DEADLINE });
  await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'approval_hello_status'), null, { timeout: DEADLINE });

  await check('two requests: the first shows with its facts, three numbers and "1 more waiting"', async () => {
    const first = await open(request({ location: '<b>Sarajevo</b>, BA', newDevice: true }));
    await emit('approval:open', request({ region: 'vc', source: 'ucp', browser: 'Firefox on Linux', ip: '203.0.113.9' }));
    assert((await text('[data-test="approval-server"]')) === 'KorviRP', await text('[data-test="approval-server"]'));
    assert((await text('[data-test="approval-title"]')) === 'Is this you signing in?', 'title');
    assert((await text('[data-test="approval-lead"]'))?.startsWith('Someone is signing in to the game with your password.'), 'lead');
    assert((await page.locator('[data-test="approval-new-device"]').count()) === 1, 'new device tag');
    assert((await text('[data-test="approval-where"]')) === '<b>Sarajevo</b>, BA', 'the location is shown as text');
    assert((await page.locator('[data-test="approval-where"] b').count()) === 0, 'no markup from the backend');
    assert((await text('[data-test="approval-address"]')) === '-', 'no address');
    assert((await text('[data-test="approval-device"]')) === 'FiveM', 'a game sign-in without a browser');
    assert(/, (just now|\d+ min ago)$/.test((await text('[data-test="approval-started"]')) ?? ''), await text('[data-test="approval-started"]'));
    const numbers = await page.locator('[data-test="approval-number"]').allTextContents();
    assert(numbers.map((n) => n.trim()).join(',') === '17,42,88', numbers.join(','));
    assert((await text('[data-test="approval-waiting"]')) === '1 more waiting', await text('[data-test="approval-waiting"]'));
    assert(/^1:3\d$/.test((await text('[data-test="approval-countdown"]')) ?? ''), await text('[data-test="approval-countdown"]'));
    assert(!(await page.locator('[data-test="approval-countdown"]').getAttribute('class')).includes('low'), 'not low yet');
    assert((await text('[data-test="approval-warning"]'))?.startsWith('Only approve a sign-in you are making yourself right now.'), 'warning');
    await shot('approval-request');

    await page.locator('[data-test="approval-number"]', { hasText: '42' }).click();
    await page.locator('[data-test="approval-result-title"]').waitFor({ timeout: DEADLINE });
    assert((await resultTitle()) === 'Approved', await resultTitle());
    assert((await text('[data-test="approval-result-text"]')) === 'The sign-in carries on by itself on that screen.', 'approved text');
    const sent = await calls('approval_decide');
    assert(JSON.stringify(sent) === JSON.stringify([{ region: 'en', id: first.id, decision: 'approve', number: 42, notMe: null }]), JSON.stringify(sent));
    assert((await page.locator('[data-test="approval-password"]').count()) === 0, 'no password button after an approval');
    assert((await text('[data-test="approval-next"]')) === 'Next request', 'next request offered');
    await shot('approval-approved');
    await page.locator('[data-test="approval-next"]').click();
    assert((await text('[data-test="approval-server"]')) === 'Vardel Voice', 'the second request');
    assert((await text('[data-test="approval-device"]')) === 'Firefox on Linux', 'its browser');
    assert((await text('[data-test="approval-address"]')) === '203.0.113.9', 'its address');
    assert((await page.locator('[data-test="approval-waiting"]').count()) === 0, 'nothing more waiting');
  });

  await check('"This wasn\'t me" blocks and offers the password change; Close ends the dialog', async () => {
    await page.evaluate(() => window.__approvalTest.answers.push('denied'));
    await page.locator('[data-test="approval-not-me"]').click();
    await page.locator('[data-test="approval-result-title"]').waitFor({ timeout: DEADLINE });
    assert((await resultTitle()) === 'Blocked and flagged', await resultTitle());
    const sent = (await calls('approval_decide')).at(-1);
    assert(sent.decision === 'deny' && sent.notMe === true && sent.number === null && sent.region === 'vc', JSON.stringify(sent));
    await shot('approval-blocked');
    await page.locator('[data-test="approval-password"]').click();
    await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'open_ucp'));
    const ucp = await calls('open_ucp');
    assert(JSON.stringify(ucp) === JSON.stringify([{ region: 'vc', page: 'settings' }]), JSON.stringify(ucp));
    assert((await text('[data-test="approval-next"]')) === 'Close', 'close when nothing waits');
    await page.locator('[data-test="approval-next"]').click();
    await page.locator(dialog).waitFor({ state: 'detached', timeout: DEADLINE });
  });

  await check('the other outcomes of an answer: denied, wrong number, ran out, closed', async () => {
    const rows = [
      ['denied', 'approval-deny', 'Denied', false],
      ['wrong_number', 'approval-number', 'Wrong number, sign-in blocked', true],
      ['expired', 'approval-number', 'This request ran out', false],
      ['used_elsewhere', 'approval-deny', 'This request is closed', false],
    ];
    for (const [status, button, title, password] of rows) {
      await page.evaluate((s) => window.__approvalTest.answers.push(s), status);
      await open(request());
      await page.locator(`[data-test="${button}"]`).first().click();
      await page.locator('[data-test="approval-result-title"]').waitFor({ timeout: DEADLINE });
      assert((await resultTitle()) === title, `${status}: ${await resultTitle()}`);
      assert((await page.locator('[data-test="approval-password"]').count()) === (password ? 1 : 0), `${status}: password button`);
      if (status === 'wrong_number') await shot('approval-wrong-number');
      await page.keyboard.press('Escape');
      await page.locator(dialog).waitFor({ state: 'detached', timeout: DEADLINE });
    }
  });

  await check('closed elsewhere while shown: each not-mine outcome', async () => {
    const rows = [
      ['expired', 'This request ran out'],
      ['cancelled', 'Cancelled on the sign-in screen'],
      ['used', 'Approved on another launcher'],
      ['wrong_number', 'Blocked on another launcher'],
      ['closed', 'This request is closed'],
    ];
    for (const [status, title] of rows) {
      const r = await open(request());
      await emit('approval:closed', { id: r.id, region: r.region, status });
      await page.locator('[data-test="approval-result-title"]').waitFor({ timeout: DEADLINE });
      assert((await resultTitle()) === title, `${status}: ${await resultTitle()}`);
      if (status === 'cancelled') await shot('approval-cancelled');
      await page.locator('[data-test="approval-next"]').click();
      await page.locator(dialog).waitFor({ state: 'detached', timeout: DEADLINE });
    }
  });

  await check('the countdown is low from 20 s and reads 0:00 at the deadline; the request stays until the core closes it', async () => {
    // The page's clock stands still for this check and moves only as far as the check moves it.
    const now = (await page.evaluate(() => Date.now())) + 1000;
    await page.clock.pauseAt(now);
    try {
      const r = await open(request({ at: now - 20_000, deadline: now + 2_400 }));
      const countdown = '[data-test="approval-countdown"]';
      assert((await page.locator(countdown).getAttribute('class')).includes('low'), 'low');
      // The countdown ticks once a second from the request's arrival: its third tick is the first past the deadline.
      await page.clock.runFor(3_000);
      await page.waitForFunction((sel) => document.querySelector(sel)?.textContent?.trim() === '0:00', countdown);
      // Two ticks of the countdown past the deadline, and what they set off.
      await page.clock.runFor(2_000);
      await turns(page);
      assert((await text(countdown)) === '0:00', await text(countdown));
      assert((await page.locator('[data-test="approval-title"]').count()) === 1, 'still the request');
      await shot('approval-countdown-zero');
      await emit('approval:closed', { id: r.id, region: r.region, status: 'expired' });
      await page.locator('[data-test="approval-next"]').click();
    } finally {
      await page.clock.resume();
    }
  });

  await check('Escape hides the request behind the waiting button; Escape does nothing while an answer is on its way', async () => {
    await open(request());
    await page.keyboard.press('Escape');
    await page.locator(dialog).waitFor({ state: 'detached', timeout: DEADLINE });
    await page.locator('[data-test="approval-reveal"]').waitFor({ timeout: DEADLINE });
    assert((await text('[data-test="approval-reveal"]')) === 'Sign-in request waiting', 'waiting button');
    await shot('approval-waiting-button');
    await page.locator('[data-test="approval-reveal"]').click();
    await page.locator(dialog).waitFor({ timeout: DEADLINE });
    await page.locator('[data-test="approval-later"]').click();
    await page.locator('[data-test="approval-reveal"]').click();

    await page.evaluate(() => {
      window.__approvalTest.hold = true;
    });
    await page.locator('[data-test="approval-number"]').first().click();
    await page.locator('[data-test="approval-hello"]').waitFor({ timeout: DEADLINE });
    assert((await text('[data-test="approval-hello"]')) === 'Sending...', await text('[data-test="approval-hello"]'));
    assert(await page.locator('[data-test="approval-deny"]').isDisabled(), 'answers disabled while in flight');
    await page.keyboard.press('Escape');
    // The key is handled as it arrives; what it changed is in the page once the queued work has run.
    await turns(page);
    assert((await page.locator(dialog).count()) === 1, 'Escape during an answer does nothing');
    await page.evaluate(() => {
      window.__approvalTest.hold = false;
      window.__approvalTest.release();
    });
    await page.locator('[data-test="approval-result-title"]').waitFor({ timeout: DEADLINE });
    await page.keyboard.press('Escape');
    await page.locator(dialog).waitFor({ state: 'detached', timeout: DEADLINE });
    assert((await page.locator('[data-test="approval-reveal"]').count()) === 0, 'nothing waits after the result is dismissed');
  });

  await check('a failed answer shows its sentence; the request closed meanwhile turns into "This request is closed"', async () => {
    const r = await open(request());
    await page.evaluate(() => window.__approvalTest.answers.push({ error: { kind: 'invalid', message: 'Pick one of the three numbers' } }));
    await page.locator('[data-test="approval-number"]').first().click();
    await page.locator('[data-test="approval-error"]').waitFor({ timeout: DEADLINE });
    assert((await text('[data-test="approval-error"]')) === 'Pick one of the three numbers', await text('[data-test="approval-error"]'));
    await emit('approval:closed', { id: r.id, region: r.region, status: 'used' });
    await page.locator('[data-test="approval-result-title"]').waitFor({ timeout: DEADLINE });
    await page.locator('[data-test="approval-next"]').click();
    const second = await open(request());
    await page.evaluate(() => {
      window.__approvalTest.answers.push({ error: { kind: 'not_found', message: 'That sign-in request is no longer open' } });
      window.__approvalTest.hold = true;
    });
    await page.locator('[data-test="approval-number"]').first().click();
    await emit('approval:closed', { id: second.id, region: second.region, status: 'expired' });
    await page.evaluate(() => {
      window.__approvalTest.hold = false;
      window.__approvalTest.release();
    });
    await page.locator('[data-test="approval-result-title"]').waitFor({ timeout: DEADLINE });
    assert((await resultTitle()) === 'This request is closed', await resultTitle());
    assert((await text('[data-test="approval-error"]')) === 'That sign-in request is no longer open', 'error shown');
    await page.locator('[data-test="approval-next"]').click();
  });

  await checkCleanRun(page, consoleErrors);
} finally {
  await browser?.close();
  server.close();
}
report('e2e approvals');
