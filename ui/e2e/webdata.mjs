// Browser test of the wiki page and the connection check page in Debian's Chromium: the built interface
// under the production content security policy, with a stand-in for the core that answers "wiki_get"
// and "connection_check" the way the core does, and records every call.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assert, check, DEADLINE, dist, launch, originOf, out, preflight, report, serve, turns, watchErrors, withBridge } from './harness.mjs';

/** The stand-in for the core. The scenario in local storage picks sessions, language and failures. */
function installCore() {
  let scenario = {};
  try {
    scenario = JSON.parse(localStorage.getItem('__korvi_webdata') || '{}') || {};
  } catch {
    scenario = {};
  }
  localStorage.setItem('dvn.legal.accepted', JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 }));
  const sessions = scenario.sessions || { en: true };
  const prefs = { language: scenario.language || 'en', region: 'en', clips: { enabled: false, seconds: 30 } };
  const kids = (prefix, n) =>
    Array.from({ length: n }, (_, i) => ({ id: `${prefix}${i}`, slug: `${prefix}/p${i}`, title: `Part ${i}` }));
  const tree = {
    tree: [
      {
        id: 1, slug: 'guides', title: 'Guides',
        children: [
          { id: 2, slug: 'guides/cars', title: 'Cars', children: kids('guides/cars', 45) },
          { id: 3, slug: 'guides/bikes', title: 'Bikes' },
        ],
      },
      { id: 4, slug: 'rules', title: 'Rules', children: [{ id: 5, slug: 'rules/short', title: 'Short rules' }] },
    ],
  };
  const cars = {
    breadcrumbs: [{ id: 1, slug: 'guides', title: 'Guides' }],
    children: [{ id: 9, slug: 'guides/cars/tuning', title: 'Tuning', summary: 'Make it fast' }],
    html:
      '<h2 id="buying">Buying</h2><p>Visit the <a href="/wiki/guides/bikes">bike guide</a> or ' +
      '<a href="https://korvi.drovanel.net/shop">the shop</a>.</p><img src="https://evil.example/x.png" onerror="window.__evil=1">' +
      '<script>window.__evil=2</script><p data-evil="1" style="color:red">Safe text</p>' +
      '<h2 id="insurance">Insurance</h2>' + '<p>Later.</p>'.repeat(80) + '<h2 id="selling">Selling</h2>' +
      '<p>Long</p>'.repeat(40),
    page: { author: 'Ana', category: null, slug: 'guides/cars', summary: 'All about cars', title: 'Cars',
      updatedAt: '2026-05-01T10:00:00Z', url: 'https://wiki.korvirp.drovanel.net/wiki/guides/cars' },
    related: [{ id: 3, slug: 'guides/bikes', title: 'Bikes', summary: null }],
    toc: [{ id: 'buying', level: 2, text: 'Buying' }, { id: 'insurance', level: 2, text: 'Insurance' },
      { id: 'selling', level: 2, text: 'Selling' }],
  };
  const shortPage = { ...cars, html: '<p>Two.</p>', page: { ...cars.page, title: 'Short rules', slug: 'rules/short' },
    breadcrumbs: [], children: [], related: [], toc: cars.toc.slice(0, 2) };
  const netcheck = scenario.netcheck || {
    checks: [
      { id: 'dns_en', target: 'play.korvirp.drovanel.net', outcome: 'ok', ms: 12, detail: '' },
      { id: 'dns_vc', target: 'voice.korvirp.drovanel.net', outcome: 'ok', ms: 9, detail: '' },
      { id: 'web', target: 'korvirp.drovanel.net', outcome: 'ok', ms: 140, detail: '' },
      { id: 'ucp', target: 'ucp.korvirp.drovanel.net', outcome: 'ok', ms: 150, detail: '' },
      { id: 'vucp', target: 'ucp-vc.korvi.drovanel.net', outcome: 'ok', ms: 160, detail: '' },
      { id: 'game_en', target: 'play.korvirp.drovanel.net:30120', outcome: 'failed', ms: null, detail: 'timed out' },
      { id: 'game_vc', target: 'voice.korvirp.drovanel.net:30150', outcome: 'failed', ms: null, detail: 'connect: connection refused' },
    ],
    verdict: 'game_blocked',
    atMs: Date.UTC(2026, 4, 1, 10, 30),
  };
  const calls = [];
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push({ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample });
  });
  const delay = (ms, v) => new Promise((resolve) => setTimeout(() => resolve(v), ms));
  let netcheckRuns = 0;
  let slowAnswers = 0;
  // With holdNetcheck the check's answer waits for the test, so its running state can be read on a
  // machine of any speed.
  let releaseNetcheck = () => {};
  const answers = {
    app_info: () => ({ version: '0.21.2', os: 'linux', arch: 'x86_64', debug: false }),
    get_prefs: () => prefs,
    session_info: () =>
      ['en', 'bs', 'vc'].map((region) => ({
        region, signedIn: !!sessions[region], username: sessions[region] ? 'ana' : '',
        issuedAtMs: sessions[region] ? 1 : 0, persisted: true, idleDays: 30, maxDays: 90,
      })),
    public_feed: () => ({}),
    server_status_all: () => ({}),
    update_state: () => ({ current: '0.21.2', phase: 'up_to_date', mandatory: false, lastCheckMs: 0, nextCheckMs: 0, waitingForGame: false }),
    api_request: (a) => (a.path === '/api/launcher/me' ? { username: 'ana', playerId: 7 } : {}),
    presence_screen: () => null,
    open_external: () => null,
    connection_check: () => {
      netcheckRuns++;
      if (scenario.netcheckFails) return Promise.reject({ kind: 'local', message: 'The check could not start' });
      if (scenario.holdNetcheck) return new Promise((resolve) => { releaseNetcheck = () => resolve(netcheck); });
      return delay(1500, netcheck);
    },
    wiki_get: (a) => {
      if (a.kind === 'tree') return tree;
      if (a.kind === 'search') {
        const results = [{ id: 2, slug: 'guides/cars', title: `Cars for ${a.arg}`, anchor: 'selling',
          snippet: 'How to <mark>sell</mark> a <b>car</b>' }];
        if (a.arg !== 'slow') return { results };
        return delay(900, { results: [{ id: 7, slug: 'rules', title: 'Slow answer' }] }).finally(() => slowAnswers++);
      }
      if (a.arg === 'guides/cars') return cars;
      if (a.arg === 'rules/short') return shortPage;
      if (a.arg === 'old/cars') return { redirect: 'guides/cars' };
      if (a.arg === 'gone') return Promise.reject({ kind: 'not_found', message: 'Not found', status: 404 });
      return { ...cars, page: { ...cars.page, title: a.arg, slug: a.arg }, toc: [], children: [], related: [] };
    },
  };
  window.__korviTest = {
    calls, violations, netcheckRuns: () => netcheckRuns, releaseNetcheck: () => releaseNetcheck(), slowAnswers: () => slowAnswers,
  };
  window.__KORVI_IPC__ = korviBridge(answers, calls, { stamp: true });
}

preflight();
mkdirSync(out, { recursive: true });
const server = await serve(dist);
const origin = originOf(server);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-webdata-', viewport: { width: 1280, height: 860 }, initScript: withBridge(installCore) });
  const { page } = browser;
  const errors = watchErrors(page);
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`) });
  const hashPath = () => decodeURIComponent(new URL(page.url()).hash.replace(/^#/, ''));
  const calls = (cmd) => page.evaluate((c) => window.__korviTest.calls.filter((x) => x.cmd === c), cmd);
  page.on('console', (m) => {
    if (m.type() === 'error') console.log('console at ' + hashPath() + ': ' + m.text().slice(0, 160));
  });
  async function open(hash, scenario = {}) {
    await page.goto(origin + '/blank');
    await page.evaluate((sc) => {
      localStorage.clear();
      localStorage.setItem('__korvi_webdata', JSON.stringify(sc));
      localStorage.setItem('dvn.legal.accepted', JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 }));
    }, scenario);
    // The first load's start-up redirect can arrive late on a busy machine and move the address on
    // before the reload; then the page is opened again.
    for (let tries = 0; tries < 3; tries++) {
      await page.goto(origin + '/#' + hash);
      await page.reload();
      if ((await page.evaluate(() => location.hash)) === '#' + hash) break;
    }
  }

  await check('the wiki home shows one card per root and the tree', async () => {
    await open('/wiki/');
    await page.locator('[data-test="wiki-home-card"]').first().waitFor({ timeout: DEADLINE });
    assert((await page.locator('[data-test="wiki-home-card"]').count()) === 2, 'two root cards');
    const first = await page.locator('[data-test="wiki-home-card"]').first().textContent();
    assert(first.includes('Guides') && first.includes('2 pages'), `card reads ${first}`);
    assert((await page.locator('[data-test="wiki-root"]').count()) === 2, 'two roots in the tree');
    const tree = await calls('wiki_get');
    assert(JSON.stringify(tree[0].args) === JSON.stringify({ kind: 'tree', arg: null, lang: null }), JSON.stringify(tree[0]));
    await shot('wiki-home');
  });

  // From here on the page's clock runs as usual until a check stops it to move it by hand; the calls'
  // times are the page's.
  await page.clock.install();

  await check('one letter shows the tree; three quick letters send one search 300 ms after the last key', async () => {
    const search = page.locator('[data-test="wiki-search"]');
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    try {
      await search.fill('s');
      await page.clock.runFor(400);
      await turns(page);
      assert(await page.locator('[data-test="wiki-tree"]').isVisible(), 'tree not shown for one letter');
      await page.evaluate(() => window.__korviTest.calls.splice(0));
      for (const key of ['e', 'l']) {
        await search.press(key);
        await page.clock.runFor(60);
      }
      await search.press('l');
      const typed = await page.evaluate(() => Date.now());
      await page.clock.runFor(400);
      await page.locator('[data-test="wiki-hit"]').first().waitFor();
      const searches = await calls('wiki_get');
      assert(searches.length === 1, `${searches.length} searches`);
      assert(JSON.stringify(searches[0].args) === JSON.stringify({ kind: 'search', arg: 'sell', lang: 'en' }), JSON.stringify(searches[0].args));
      assert(searches[0].at - typed >= 250, `searched ${searches[0].at - typed} ms after the last key`);
      assert((await page.locator('.wiki-hit-snippet mark').textContent()) === 'sell', 'highlight');
      assert((await page.locator('[data-test="wiki-results"] h2').textContent()).trim() === '1 results', 'results head');
    } finally {
      await page.clock.resume();
    }
    await shot('wiki-search');
  });

  await check('choosing a hit opens its page and scrolls to the anchor', async () => {
    await page.locator('[data-test="wiki-hit"]').first().click();
    await page.locator('[data-test="wiki-article"]').waitFor();
    assert(hashPath() === '/wiki/guides/cars', `at ${hashPath()}`);
    assert((await page.locator('[data-test="wiki-search"]').inputValue()) === '', 'search not emptied');
    await page.waitForFunction(() => {
      const top = document.getElementById('rt-selling')?.getBoundingClientRect().top;
      return typeof top === 'number' && top >= 0 && top < 300;
    }, null, { timeout: DEADLINE });
  });

  await check('a page shows its parts, rich text without scripts, and opens wiki links inside', async () => {
    assert((await page.locator('[data-test="wiki-title"]').textContent()) === 'Cars', 'title');
    const updated = await page.locator('[data-test="wiki-updated"]').textContent();
    assert(updated.startsWith('Updated ') && updated.endsWith(', Ana') && updated.includes('2026'), updated);
    assert((await page.locator('[data-test="wiki-toc"] .wiki-toc-entry').count()) === 3, 'toc with three entries');
    assert((await page.locator('.wiki-crumbs a').allTextContents()).join('|') === 'Wiki|Guides', 'crumbs');
    assert((await page.locator('[data-evil]').count()) === 0, 'attribute kept');
    assert((await page.locator('.rich-text script, .rich-text img').count()) === 0, 'script or foreign image kept');
    assert((await page.evaluate(() => window.__evil)) === undefined, 'page script ran');
    const branch = page.locator('[data-test="wiki-branch"] li');
    assert((await branch.count()) === 41, `${await branch.count()} branch rows`);
    assert((await page.locator('[data-test="wiki-more"]').textContent()).trim() === '5 more on that page', 'more link');
    await shot('wiki-page');
    await page.evaluate(() => window.__korviTest.calls.splice(0));
    await page.locator('.rich-text a', { hasText: 'the shop' }).click();
    const opened = await calls('open_external');
    assert(opened.length === 1 && opened[0].args.url === 'https://korvi.drovanel.net/shop', JSON.stringify(opened));
    await page.locator('.rich-text a', { hasText: 'bike guide' }).click();
    await page.waitForFunction(() => location.hash === '#/wiki/guides/bikes');
    assert((await calls('open_external')).length === 1, 'a wiki link went to the browser');
  });

  await check('two table-of-contents entries show no list', async () => {
    await open('/wiki/rules/short');
    await page.locator('[data-test="wiki-article"]').waitFor({ timeout: DEADLINE });
    assert((await page.locator('[data-test="wiki-toc"]').count()) === 0, 'toc shown');
  });

  await check('a moved page leads to its new slug without a history entry', async () => {
    await open('/wiki/rules/short');
    await page.locator('[data-test="wiki-article"]').waitFor({ timeout: DEADLINE });
    await page.evaluate(() => { location.hash = '#/wiki/old/cars'; });
    await page.waitForFunction(() => location.hash === '#/wiki/guides/cars');
    await page.locator('[data-test="wiki-title"]', { hasText: 'Cars' }).waitFor();
    await page.goBack();
    await page.waitForFunction(() => location.hash === '#/wiki/rules/short');
  });

  await check('a missing page shows the not-found card with a way home', async () => {
    await open('/wiki/gone');
    await page.locator('[data-test="wiki-not-found"]').waitFor({ timeout: DEADLINE }).catch(async (e) => {
      await shot('debug-notfound');
      throw new Error(e.message + ' at ' + hashPath() + ' ' + (await page.locator('[data-test="wiki-content"]').innerHTML().catch(() => '?')).slice(0, 500));
    });
    await page.locator('[data-test="wiki-not-found"] button').click();
    await page.waitForFunction(() => location.hash === '#/wiki');
  });

  await check('a slow first search does not replace the later one', async () => {
    await open('/wiki');
    const search = page.locator('[data-test="wiki-search"]');
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    try {
      await search.fill('slow');
      await page.clock.runFor(450);
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.cmd === 'wiki_get' && c.args.arg === 'slow'));
      await search.fill('fast');
      await page.clock.runFor(300);
      await page.locator('[data-test="wiki-hit"]', { hasText: 'Cars for fast' }).waitFor();
      // The slow answer arrives now, and whatever it sets off runs.
      await page.clock.runFor(900);
      await page.waitForFunction(() => window.__korviTest.slowAnswers() === 1);
      await turns(page);
    } finally {
      await page.clock.resume();
    }
    const titles = await page.locator('.wiki-hit-title').allTextContents();
    assert(JSON.stringify(titles) === JSON.stringify(['Cars for fast']), titles.join('|'));
  });

  await check('Bosnian players get the wiki in Bosnian with the note', async () => {
    await open('/wiki', { language: 'bs' });
    await page.locator('[data-test="wiki-bs-note"]').waitFor({ timeout: DEADLINE });
    assert((await page.locator('[data-test="wiki-search"]').getAttribute('placeholder')) === 'Pretraži wiki', 'placeholder');
    await page.locator('[data-test="wiki-search"]').fill('auto');
    await page.locator('[data-test="wiki-hit"]').first().waitFor();
    const searches = await calls('wiki_get');
    assert(searches.some((c) => c.args.kind === 'search' && c.args.lang === 'bs'), 'search without lang bs');
    await shot('wiki-bs');
  });

  await check('the connection check runs on opening and explains its verdict', async () => {
    await open('/connection', { holdNetcheck: true });
    await page.locator('[data-test="run-check"][disabled]').waitFor({ timeout: DEADLINE });
    assert((await page.locator('.netcheck-row[data-icon="spinner"]').count()) === 7, 'seven spinners while running');
    await page.evaluate(() => window.__korviTest.releaseNetcheck());
    await page.locator('[data-test="verdict"]').waitFor();
    assert((await page.locator('[data-test="verdict"]').getAttribute('data-verdict')) === 'game_blocked', 'verdict');
    const notice = await page.locator('[data-test="verdict"]').textContent();
    assert(notice.includes('The website works but the game servers do not answer') && notice.includes('Checked '), notice);
    const msTexts = await page.locator('[data-test="row-ms"]').allTextContents();
    assert(JSON.stringify(msTexts) === JSON.stringify(['12 ms', '9 ms', '140 ms', '150 ms', '160 ms', '-', '-']), msTexts.join('|'));
    const line = await page.locator('.netcheck-row[data-id="game_en"] [data-test="row-line"]').textContent();
    assert(line === 'play.korvirp.drovanel.net:30120, timed out', line);
    await shot('connection');
  });

  await check('the ticket carries the report for support staff', async () => {
    // The support page takes the report from the address into its new-ticket form, then drops the query.
    await page.locator('[data-test="open-ticket"]').click();
    await page.locator('[data-test="ticket-form"]').waitFor();
    const category = await page.locator('[data-test="ticket-category"]').inputValue();
    const subject = await page.locator('[data-test="ticket-subject"]').inputValue();
    assert(category === 'other' && subject === 'Connection problem', `${category} | ${subject}`);
    const body = await page.locator('[data-test="ticket-description"]').inputValue();
    assert(body.startsWith('I cannot connect. The launcher connection check says:\n\ndns_en: ok 12 ms\n'), body);
    assert(body.includes('\ngame_en: failed (timed out)\n') && body.endsWith('\n\nverdict: game_blocked\nlauncher 0.21.2'), body);
  });

  await check('without a session the card asks to sign in; a failed check shows a toast and default rows', async () => {
    await open('/connection', { sessions: { vc: true }, netcheckFails: true });
    await page.locator('[data-test="sign-in-ticket"]').waitFor({ timeout: DEADLINE }).catch(async (e) => {
      await shot('debug-signin');
      throw new Error(e.message + ' at ' + hashPath());
    });
    await page.locator('[data-test="toast"]').waitFor();
    assert((await page.locator('[data-test="toast"]').textContent()).includes('The check could not start'), 'toast');
    assert((await page.locator('[data-test="verdict"]').count()) === 0, 'a verdict without a result');
    const msTexts = await page.locator('[data-test="row-ms"]').allTextContents();
    assert(msTexts.every((t) => t === '-'), msTexts.join('|'));
    const line = await page.locator('.netcheck-row[data-id="vucp"] [data-test="row-line"]').textContent();
    assert(line === 'ucp-vc.korvi.drovanel.net', line);
  });

  await check('the connection check in Bosnian', async () => {
    await open('/connection', { language: 'bs' });
    await page.locator('[data-test="verdict"]').waitFor({ timeout: DEADLINE });
    assert((await page.locator('.netcheck-head h1').textContent()) === 'Provjera veze', 'title');
    await shot('connection-bs');
  });

  await check('nothing breaks the content security policy and no page errors', async () => {
    const violations = await page.evaluate(() => window.__korviTest.violations);
    assert(violations.length === 0, `violations: ${JSON.stringify(violations)}`);
    assert(errors.length === 0, errors.join('\n'));
  });
} finally {
  await browser?.close();
  server.close();
}

report('webdata');
