// Browser test of the news, events, rules, market, leaderboards and help pages in Debian's Chromium:
// the built interface under the production policy, the mock bridge answering the backend from the
// community fixture and the public feeds from the feeds fixture.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert, check, DEADLINE, dist, here, launch, mockBridge, originOf, out, preflight, report, serve, watchErrors, recordedCalls,
  checkCleanRun, renderedFonts, frames,
} from './harness.mjs';

const PORTAL = JSON.parse(readFileSync(join(here, 'fixtures', 'community.json'), 'utf8'));
const FEEDS = JSON.parse(readFileSync(join(here, 'fixtures', 'community-feeds.json'), 'utf8'));
/** How long a step may take on a busy machine. */
const T = DEADLINE;
const ACCEPTED = JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 });

preflight();
mkdirSync(out, { recursive: true });
const server = await serve(dist);
const origin = originOf(server);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-community-', viewport: { width: 1280, height: 900 }, initScript: mockBridge() });
  const { page } = browser;
  const errors = watchErrors(page);
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`), fullPage: false });
  const { calls, requests } = recordedCalls(page);
  const text = (sel) => page.locator(sel).first().textContent({ timeout: T });
  const count = (sel) => page.locator(sel).count();

  /** Loads the interface at `route` with the scenario; `cache` fills the screen cache first. */
  async function open(route, scenario = {}, cache = {}) {
    await page.goto(origin + '/blank');
    await page.evaluate(
      ([sc, accepted, saved]) => {
        localStorage.clear();
        localStorage.setItem('__korvi_e2e', JSON.stringify(sc));
        localStorage.setItem('dvn.legal.accepted', accepted);
        for (const [k, v] of Object.entries(saved)) localStorage.setItem('dvn.cache.' + k, v);
      },
      [{ portal: PORTAL, feeds: FEEDS, sessions: { en: true }, ...scenario }, ACCEPTED, cache],
    );
    await page.goto(origin + '/#' + route);
  }
  const toast = async (words) => {
    await page.locator('[data-test="toast"]', { hasText: words }).first().waitFor({ timeout: T });
  };

  for (const lang of ['en', 'bs']) {
    const prefs = { language: lang, region: 'en' };
    await check(`${lang}: every page shows its data`, async () => {
      await open('/news', { prefs });
      await page.locator('[data-test="patch-note"]').first().waitFor({ timeout: T });
      await shot(`news-${lang}`);
      await open('/events', { prefs });
      await page.locator('[data-test="event-card"]').first().waitFor({ timeout: T });
      await shot(`events-${lang}`);
      await open('/rules', { prefs });
      await page.locator('[data-test="rule"]').first().waitFor({ timeout: T });
      if (lang === 'bs') assert(await page.locator('[data-test="rules-english"]').isVisible(), 'no English notice');
      else assert((await text('[data-test="rules-updated"]')) === 'Updated 1 April 2030.', 'subtitle');
      await shot(`rules-${lang}`);
      await open('/market', { prefs });
      await page.locator('[data-test="property-card"]').first().waitFor({ timeout: T });
      await shot(`market-${lang}`);
      await open('/leaderboards', { prefs });
      await page.locator('[data-test="board-row"]').first().waitFor({ timeout: T });
      await shot(`leaderboards-${lang}`);
      await open('/help', { prefs });
      await page.locator('[data-test="help-category"]').first().waitFor({ timeout: T });
      await shot(`help-${lang}`);
      if (lang === 'bs') assert((await text('[data-test="help-page"] h1')) === 'Centar za pomoć', 'Bosnian title');
    });
  }

  await check('news: 25 patch notes, never the 26th, no script, tones and the wiki link', async () => {
    await open('/news');
    await page.locator('[data-test="patch-note"]').first().waitFor({ timeout: T });
    assert((await count('[data-test="patch-note"]')) === 25, `${await count('[data-test="patch-note"]')} notes`);
    const all = await page.locator('[data-test="patch-notes"]').textContent();
    assert(all.includes('2.30.0') && all.includes('2.6.0') && !all.includes('2.5.0'), 'the 26th heading shows');
    assert(!all.includes('Not a note'), 'a list under a non-version heading shows');
    assert((await count('[data-test="patch-items"]')) === 1, 'only the first is open');
    const tones = await page.locator('[data-test="patch-items"] [data-tone]').evaluateAll((els) => els.map((e) => e.dataset.tone));
    assert(tones.join() === 'ok,warn,bad', tones.join());
    await page.locator('[data-test="patch-note"] button').nth(1).click();
    assert((await count('[data-test="patch-items"]')) === 2, 'second did not open');
    assert((await page.evaluate(() => window.__evil)) === undefined, 'feed script ran');
    assert(presence((await calls('presence_screen'))) === 'patch_notes', 'presence');
  });

  await check('news: posts as text, blog after news, changelog grouped by day without undated entries', async () => {
    await page.click('[data-test="tab-news"]');
    await page.locator('[data-test="news-post"]').first().waitFor({ timeout: T });
    const order = await page.locator('[data-test="news-post"], [data-test="blog-post"]').evaluateAll((els) => els.map((e) => e.dataset.test));
    assert(order.join() === 'news-post,blog-post', order.join());
    assert((await text('[data-test="news-post"]')).includes('<script>alert(1)</script>'), 'news content not shown as text');
    assert((await text('[data-test="news-post"]')).includes('Announcement'), 'no default category');
    await page.click('[data-test="tab-changelog"]');
    await page.locator('[data-test="changelog-entry"]').first().waitFor({ timeout: T });
    assert((await count('[data-test="changelog-day"]')) === 1 && (await count('[data-test="changelog-entry"]')) === 2, 'grouping');
    const req = await requests('GET', '/api/changelog');
    assert(req.length === 1 && req[0].query.limit === '80', JSON.stringify(req));
  });

  await check('events: cards, banner policy, answers from the upcoming list and the calendar', async () => {
    await open('/events');
    await page.locator('[data-test="event-card"]').first().waitFor({ timeout: T });
    const banners = await page.locator('[data-test="event-card"] img').evaluateAll((els) =>
      els.map((e) => [e.getAttribute('src'), e.getAttribute('loading'), e.getAttribute('referrerpolicy')].join(' ')));
    assert(banners.length === 1 && banners[0] === 'https://korvi.drovanel.net/banners/race.png lazy no-referrer', banners.join('|'));
    assert((await count('[data-test="card-answer"]')) === 1, 'the declined answer shows');
    assert((await count('[data-test="rsvp-declined"]')) === 1, 'Not going offered without an answer');
    assert((await text('[data-test="calendar-foot"]')).includes('you are going to 1'), await text('[data-test="calendar-foot"]'));
  });

  await check('events: answering posts once, shows the answer and reloads the feed', async () => {
    const before = (await calls('public_feed')).filter((a) => a.feed === 'events').length;
    const card = page.locator('[data-test="event-card"]', { hasText: 'Charity run' });
    await card.locator('[data-test="rsvp-interested"]').click();
    await toast('Answer saved.');
    const posts = await requests('POST', '/api/events/charity-run/rsvp');
    assert(posts.length === 1 && JSON.stringify(posts[0].body) === '{"status":"interested"}', JSON.stringify(posts));
    const after = (await calls('public_feed')).filter((a) => a.feed === 'events').length;
    assert(after > before, 'feed not reloaded');
    assert((await card.locator('[data-test="card-answer"]').count()) === 1, 'answer not shown');
  });

  await check('events: details with badges, reminders from the saved answer, no foreign banner, review', async () => {
    await page.locator('[data-test="event-card"]', { hasText: 'Street race' }).locator('[data-test="event-details-open"]').click();
    await page.locator('[data-test="event-details"]').waitFor({ timeout: T });
    await page.locator('[data-test="review"]').first().waitFor({ timeout: T });
    const d = await text('[data-test="event-details"]');
    assert(d.includes('Official') && d.includes('night race') && d.includes('5 events hosted') && d.includes('40 places'), d.slice(0, 400));
    assert((await page.locator('[data-test="event-details"] img').count()) === 0, 'foreign banner shown');
    assert(!(await page.locator('[data-test="notify-email"]').isChecked()) && (await page.locator('[data-test="notify-discord"]').isChecked()), 'reminders');
    await shot('events-details');
    await page.click('[data-test="details-going"]');
    await toast('Answer saved.');
    const posts = await requests('POST', '/api/events/street-race/rsvp');
    assert(JSON.stringify(posts.at(-1).body) === '{"status":"going","notifyEmail":false,"notifyDiscord":true}', JSON.stringify(posts.at(-1)));
    await page.locator('[data-test="review-form"] [role="radio"]').nth(3).click();
    await page.fill('[data-test="review-form"] textarea', '  Loved it  ');
    await page.click('[data-test="review-form"] button[type="submit"]');
    await toast('Thanks, your review is posted.');
    const review = await requests('POST', '/api/events/street-race/review');
    assert(JSON.stringify(review[0].body) === '{"stars":4,"body":"Loved it"}', JSON.stringify(review));
    assert((await count('[data-test="review-form"]')) === 0, 'form still shown after posting');
    await page.keyboard.press('Escape');
  });

  await check('events: the host form refuses a bad end, caps the places and opens your events', async () => {
    await page.click('[data-test="host-open"]');
    await page.locator('[data-test="host-form"]').waitFor({ timeout: T });
    const options = await page.locator('[data-test="host-category"] option').allTextContents();
    assert(options.join() === 'Racing,Social,Other', options.join());
    await page.fill('[data-test="host-title"]', ' Drift night ');
    await page.fill('[data-test="host-summary"]', 'Drifting');
    await page.fill('[data-test="host-description"]', 'Bring tyres');
    await page.fill('[data-test="host-starts"]', '2031-01-10T20:00');
    await page.fill('[data-test="host-ends"]', '2031-01-10T19:00');
    await page.fill('[data-test="host-capacity"]', '12000');
    await page.click('[data-test="host-send"]');
    assert((await text('[data-test="host-error"]')) === 'The end has to be after the start.', 'no end error');
    assert((await requests('POST', '/api/events')).length === 0, 'sent despite the error');
    await page.fill('[data-test="host-ends"]', '');
    await page.fill('[data-test="host-banner"]', 'https://korvi.drovanel.net/b.png');
    await shot('events-host');
    await page.click('[data-test="host-send"]');
    await toast('Sent.');
    const sent = await requests('POST', '/api/events');
    const body = sent[0].body;
    assert(body.capacity === 10000 && body.title === 'Drift night' && body.category === 'racing' && !('endsAt' in body) &&
      /^2031-01-10T\d\d:00:00\.000Z$/.test(body.startsAt) && body.bannerUrl === 'https://korvi.drovanel.net/b.png', JSON.stringify(body));
    await page.locator('[data-test="mine-row"]').first().waitFor({ timeout: T });
    const pills = await page.locator('[data-test="status-pill"]').evaluateAll((els) => els.map((e) => `${e.textContent.trim()}:${e.dataset.tone}`));
    assert(pills.join() === 'Waiting for review:warn,Not approved:bad', pills.join());
  });

  await check('rules: the voice server without its own rules shows the general ones with the notice; search', async () => {
    await open('/rules', { prefs: { region: 'vc' }, sessions: { en: true, vc: true } });
    await page.locator('[data-test="rule"]').first().waitFor({ timeout: T });
    assert(await page.locator('[data-test="voice-notice"]').isVisible(), 'no voice notice');
    assert((await text('[data-test="rules-count"]')) === '3 rules in 2 sections', await text('[data-test="rules-count"]'));
    await page.fill('[data-test="rules-search"]', 'police cruiser');
    assert((await count('[data-test="rule"]')) === 1 && (await count('[data-test="rules-section"]')) === 1, 'bad example not searched');
    const tone = await page.locator('[data-test="penalty"]').first().getAttribute('data-tone');
    assert(tone === 'bad', `penalty tone ${tone}`);
    await page.fill('[data-test="rules-search"]', 'zebra');
    assert((await text('[data-test="rules-none"]')) === 'No rule matches "zebra".', 'no-match line');
    const feeds = (await calls('public_feed')).filter((a) => a.feed === 'rules').map((a) => a.region);
    assert(feeds.join() === 'vc,en', feeds.join());
  });

  await check('rules: nothing to show offline gives the no-document card', async () => {
    await open('/rules', { feeds: { rules: { __error: { kind: 'offline', message: 'No connection' } } } });
    await page.locator('[data-test="rules-missing"]').waitFor({ timeout: T });
    assert((await text('[data-test="rules-missing"]')).includes('There is no connection right now.'), 'offline sentence');
  });

  await check('market: listed properties, prices and stocks', async () => {
    await open('/market');
    await page.locator('[data-test="property-card"]').first().waitFor({ timeout: T });
    const names = await page.locator('[data-test="property-card"] h3').allTextContents();
    assert(names.length === 2 && !names.some((n) => n.includes('Vinewood') || n.includes('Edge')), names.join('|'));
    assert(names[0].startsWith('Sandy garage'), 'cheapest first');
    assert((await text('[data-test="property-count"]')) === '2 of 2 listings shown.', 'count');
    assert((await text('[data-test="property-card"]:nth-child(2)')).includes('Sold by mira'), 'seller');
    await page.click('[data-test="tab-prices"]');
    await page.locator('[data-test="price-row"]').first().waitFor({ timeout: T });
    assert((await page.locator('[data-test="price-category"].current').getAttribute('data-key')) === 'store_247', 'store_247 not chosen');
    assert((await count('[data-test="price-row"]')) === 150, 'rows');
    assert((await text('[data-test="price-more"]')) === 'Showing 150 of 200. Search to find the rest.', 'more line');
    const changes = await page.locator('[data-test="price-row"] td:last-child').allTextContents();
    assert(changes[0].trim() === '-' && changes[1].trim() === '+0.46%' && changes[2].trim() === '-2.3%', changes.slice(0, 3).join('|'));
    const cats = await page.locator('[data-test="price-category"]').allTextContents();
    assert(cats.some((c) => c.includes('Night market')), cats.join('|'));
    await page.click('[data-test="price-category"][data-key="fuel"]');
    const asked = (await requests('GET', '/api/public/economy')).length;
    await page.click('[data-test="market-refresh"]');
    // The reload is asked for and its answer drawn.
    await page.waitForFunction((n) => window.__korviTest.calls.filter((c) => c.cmd === 'api_request' && c.args.path === '/api/public/economy').length > n, asked);
    await frames(page);
    assert((await page.locator('[data-test="price-category"].current').getAttribute('data-key')) === 'fuel', 'choice lost on reload');
    await page.click('[data-test="tab-stocks"]');
    const row = await page.locator('[data-test="stock-row"]').first().locator('td').allTextContents();
    assert(row[2] === '$12.50' && row[3].trim() === '+0.46%' && row[4] === '$12.00 - $13.00' && /^1\.5M$/i.test(row[5]), row.join('|'));
    assert((await page.locator('[data-test="stock-row"]').nth(1).locator('td').nth(3).textContent()).trim() === '0%', 'zero change');
    await page.click('[data-test="stocks-ucp"]');
    const ucp = await calls('open_ucp');
    assert(ucp.length === 1 && ucp[0].page === 'stocks' && ucp[0].region === 'en', JSON.stringify(ucp));
  });

  await check('leaderboards: figures, bars, the default board with units, icons and your row', async () => {
    await open('/leaderboards');
    await page.locator('[data-test="board-row"]').first().waitFor({ timeout: T });
    assert((await count('[data-test="stat-card"]')) === 8, 'eight figures');
    assert((await text('[data-test="stat-card"]:last-child')).includes('$123,456,789'), 'bank money');
    assert((await count('[data-test="activity-bar"]')) === 15, 'bars');
    const scores = await page.locator('[data-test="score"]').allTextContents();
    assert(scores.join() === '1 h,125 h,30 min', scores.join());
    assert((await text('[data-test="board-me"]')).includes('59 min'), 'own row');
    const icons = await page.locator('[data-test="board-icon"]').evaluateAll((els) => els.map((e) => e.className));
    assert(icons.join('|') === 'fa-solid fa-sack-dollar|fa-solid fa-ranking-star', icons.join('|'));
    const board = (await requests('GET')).filter((a) => a.path.startsWith('/api/rankings/board/'));
    assert(board[0].path === '/api/rankings/board/hours-week' && board[0].query.limit === '50', JSON.stringify(board));
    await page.click('[data-test="tab-seasons"]');
    await page.locator('[data-test="seasons"] li').first().waitFor({ timeout: T });
    assert((await count('[data-test="seasons"] li')) === 5, 'five places');
  });

  await check('leaderboards signed out: the sign-in card, public figures still load', async () => {
    await open('/leaderboards', { sessions: { vc: true } });
    await page.locator('[data-test="rankings-signed-out"]').waitFor({ timeout: T });
    await page.locator('[data-test="stat-card"]').first().waitFor({ timeout: T });
    assert(!(await requests('GET')).some((a) => a.path.startsWith('/api/rankings')), 'rankings asked while signed out');
  });

  await check('help: the assistant sends three earlier turns oldest first; drafts and links; ratings', async () => {
    await open('/help');
    await page.locator('[data-test="help-category"]').first().waitFor({ timeout: T });
    const cats = await page.locator('[data-test="help-category"] h2').allTextContents();
    assert(cats.join() === 'Account,In the game', cats.join());
    await page.fill('[data-test="question"]', 'a');
    assert(await page.locator('[data-test="ask-send"]').isDisabled(), 'one letter can be sent');
    for (let n = 1; n <= 5; n++) {
      await page.fill('[data-test="question"]', `Question ${n}`);
      await page.click('[data-test="ask-send"]');
      await page.locator('[data-test="turn"]').nth(n - 1).waitFor({ timeout: T });
      await page.waitForFunction(() => !document.querySelector('[data-test="question"]').disabled, null, { timeout: T });
    }
    const asks = await requests('POST', '/api/assistant/ask');
    const last = asks.at(-1).body;
    assert(last.question === 'Question 5', last.question);
    assert(last.history.map((h) => h.content).join() === 'Question 2,Answer 2,Question 3,Answer 3,Question 4,Answer 4', JSON.stringify(last.history));
    assert(last.history.map((h) => h.role).join() === 'user,assistant,user,assistant,user,assistant', 'roles');
    await page.locator('[data-test="turn"]').last().locator('[data-test="turn-ticket"]').click();
    // The support page takes the prefill from the address into its new-ticket form, then drops the query.
    await page.locator('[data-test="ticket-form"]').waitFor({ timeout: T });
    const form = await page.evaluate(() => ({
      hash: location.hash,
      category: document.querySelector('[data-test="ticket-category"]')?.value,
      subject: document.querySelector('[data-test="ticket-subject"]')?.value,
      body: document.querySelector('[data-test="ticket-description"]')?.value,
    }));
    assert(form.hash.startsWith('#/support') && form.category === 'other' && form.subject === 'Refund please' &&
      form.body === 'I was charged twice', JSON.stringify(form));
  });

  await check('help: ratings, the link mapping, search after 300 ms and slugs with capitals', async () => {
    await open('/help');
    await page.locator('[data-test="help-category"]').first().waitFor({ timeout: T });
    for (const q of ['First', 'Second']) {
      await page.fill('[data-test="question"]', q);
      await page.click('[data-test="ask-send"]');
      await page.locator('[data-test="turn"]', { hasText: q }).waitFor({ timeout: T });
    }
    // The rating buttons draw the shipped icon font, not emoji that a desktop without an emoji font
    // shows as empty boxes.
    for (const which of ['rate-up', 'rate-down']) {
      const sel = `[data-test="turn"] [data-test="${which}"]`;
      const fonts = await renderedFonts(page, sel);
      assert(fonts.length === 1 && fonts[0] === 'Font Awesome 7 Free', `${which} is drawn with ${JSON.stringify(fonts)}`);
      assert(!/\p{Extended_Pictographic}/u.test(await text(sel)), `${which} holds an emoji`);
    }
    await shot('help-rating');
    await page.locator('[data-test="turn"]', { hasText: 'First' }).locator('[data-test="rate-up"]').click();
    await page.locator('[data-test="rated"]').waitFor({ timeout: T });
    const rate = await requests('POST', '/api/assistant/rate/1');
    assert(rate.length === 1 && rate[0].body.rating === 'up', JSON.stringify(rate));
    assert((await text('[data-test="turn-link"]')).trim() === 'Open a ticket', 'capitalised link label');
    await page.click('[data-test="turn-link"]');
    await page.locator('[data-test="ticket-form"]').waitFor({ timeout: T }).catch(() => {});
    assert((await page.evaluate(() => location.hash)).startsWith('#/support') &&
      (await page.locator('[data-test="ticket-form"]').count()) === 1, 'link not mapped to the new-ticket form');
    assert((await calls('open_external')).length === 0, 'mapped link opened outside');
    await open('/help');
    await page.locator('[data-test="help-article"]').first().waitFor({ timeout: T });
    const articleAsks = async () => (await requests('GET')).filter((a) => a.path.startsWith('/api/help/') && !a.path.startsWith('/api/help/search')).length;
    const asksBefore = await articleAsks();
    await page.locator('[data-test="help-article"]', { hasText: 'Bad slug article' }).click();
    // A click is handled as it arrives; a dialog it opened would be drawn within a few frames.
    await frames(page);
    assert((await count('[data-test="article-dialog"]')) === 0, 'capital slug opened');
    await page.locator('[data-test="help-article"]', { hasText: 'Impound' }).click();
    await page.locator('[data-test="article-dialog"]', { hasText: 'Pay the fine.' }).waitFor({ timeout: T });
    // Only the good slug was asked for, though the bad one was clicked first.
    assert((await articleAsks()) === asksBefore + 1, `${(await articleAsks()) - asksBefore} article requests`);
    await page.keyboard.press('Escape');
    // Three quick letters on the page's own clock, standing still between the moves the check makes.
    await page.clock.install();
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    try {
      for (const key of ['i', 'm', 'p']) {
        await page.locator('[data-test="help-search"]').press(key);
        await page.clock.runFor(50);
      }
      await page.clock.runFor(300);
      await page.locator('[data-test="help-result"]').first().waitFor({ timeout: T });
    } finally {
      await page.clock.resume();
    }
    const searches = await requests('GET', '/api/help/search');
    assert(searches.length === 1 && searches[0].query.q === 'imp' && searches[0].query.limit === '12', JSON.stringify(searches));
  });

  await check('a stale saved copy shows with the note while the fresh one fails', async () => {
    const saved = JSON.stringify({ at: Date.now() - 3 * 3600_000, value: { properties: [{ id: 9, name: 'Saved house', type: 'house', price: 5, x: 5000, y: 5000 }] } });
    await open('/market', { failing: { api_request: { kind: 'offline', message: 'No connection' } } }, { 'en.market.properties': saved });
    await page.locator('[data-test="stale-note"]').first().waitFor({ timeout: T });
    assert((await text('[data-test="property-card"] h3')).startsWith('Saved house'), 'saved copy not shown');
    assert((await text('[data-test="stale-note"]')).includes('3 h ago'), await text('[data-test="stale-note"]'));
  });

  // Last, since the page's clock stays fixed from here on: the calendar of the fixture's month.
  await check('events: the month calendar marks days, counts this week and highlights a day for 1.4 s', async () => {
    await page.clock.setFixedTime(new Date(2030, 4, 2, 12, 0));
    await open('/events');
    await page.locator('[data-test="event-card"]').first().waitFor({ timeout: T });
    const days = page.locator('[data-test="calendar-day"]:not([disabled])');
    assert((await days.count()) === 2, `${await days.count()} days with events`);
    assert((await days.first().getAttribute('aria-label')) === '3 May: 2 events', await days.first().getAttribute('aria-label'));
    assert((await days.first().locator('.ev-dot').count()) === 2, 'dots');
    assert(await days.first().evaluate((e) => e.classList.contains('going')), 'the day you go to is not marked');
    assert((await text('[data-test="calendar-foot"]')).startsWith('3 this week'), await text('[data-test="calendar-foot"]'));
    await days.nth(1).click();
    const day = page.locator('[data-test="event-day"].highlighted');
    await day.waitFor({ timeout: DEADLINE });
    assert((await day.getAttribute('data-day')) === '2030-05-06', 'wrong day highlighted');
    await day.waitFor({ state: 'detached', timeout: DEADLINE });
  });

  await checkCleanRun(page, errors);
} finally {
  await browser?.close();
  server.close();
}

function presence(list) {
  return list.at(-1)?.screen;
}

report('community pages');
