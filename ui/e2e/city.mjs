// Browser test of the city pages (overview, characters with the character dialog, standing and tasks,
// properties, inventory and in-game settings) in Debian's Chromium: the built interface under the
// production policy, the mock bridge answering from the city fixture, the same file the real-window
// run serves from the portal stand-in.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert, check, DEADLINE, dist, frames, here, launch, mockBridge, originOf, out, preflight, report, serve, watchErrors, withNetworkControl, recordedCalls,
  checkCleanRun,
} from './harness.mjs';

const PORTAL = JSON.parse(readFileSync(join(here, 'fixtures', 'city.json'), 'utf8'));
/** How long a step may take on a busy machine. */
const T = DEADLINE;
const ACCEPTED = JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 });

preflight();
mkdirSync(out, { recursive: true });
const server = await serve(dist);
const origin = originOf(server);
let browser;
try {
  browser = await launch({ profilePrefix: 'korvi-e2e-city-', viewport: { width: 1280, height: 900 }, initScript: mockBridge() });
  const { page, context } = browser;
  await context.addInitScript(withNetworkControl('__city_e2e', '__city'));
  const errors = watchErrors(page);
  const shot = (name) => page.screenshot({ path: join(out, `${name}.png`), fullPage: true });
  const { calls, requests } = recordedCalls(page);
  const text = (sel) => page.locator(sel).first().textContent({ timeout: T });

  /** Loads the interface at `route` with the scenario; `cache` fills the screen cache first, `net` the network. */
  async function open(route, scenario = {}, cache = {}, net = {}) {
    await page.goto(origin + '/blank');
    await page.evaluate(
      ([sc, accepted, saved, n]) => {
        localStorage.clear();
        localStorage.setItem('__korvi_e2e', JSON.stringify(sc));
        localStorage.setItem('__city_e2e', JSON.stringify(n));
        localStorage.setItem('dvn.legal.accepted', accepted);
        for (const [k, v] of Object.entries(saved)) localStorage.setItem('dvn.cache.' + k, JSON.stringify(v));
      },
      [{ portal: PORTAL, sessions: { en: true }, ...scenario }, ACCEPTED, cache, net],
    );
    await page.goto(origin + '/#' + route);
  }

  for (const lang of ['en', 'bs']) {
    const prefs = { language: lang, region: 'en' };
    const yesterday = Date.now() - 26 * 3600_000;
    await check(`${lang}: the overview shows its saved copy while offline, then the fresh answer`, async () => {
      const cache = { 'en.user.overview': { at: yesterday, value: { username: 'cached-ana', twoFactorEnabled: true, discord: { linked: true } } } };
      await open('/overview', { prefs }, cache, { offline: true });
      const note = page.locator('[data-test="stale-note"]');
      await note.waitFor({ timeout: T });
      assert((await note.getAttribute('class')).includes('warning'), 'the note does not warn');
      assert((await text('[data-test="username"]')) === 'cached-ana', 'not the saved copy');
      assert((await note.textContent()).includes(lang === 'en' ? 'Showing what was saved yesterday' : 'jučer'), await note.textContent());
      await shot(`city-overview-offline-${lang}`);
      await page.evaluate(() => (window.__city.offline = false));
      await note.locator('button').click();
      await page.locator('[data-test="username"]', { hasText: /^ana$/ }).waitFor({ timeout: T });
      await note.waitFor({ state: 'detached', timeout: T });
      const prompts = await page.locator('[data-test^="prompt-"]').evaluateAll((els) => els.map((e) => e.dataset.test));
      assert(JSON.stringify(prompts) === JSON.stringify(['prompt-2fa', 'prompt-discord', 'prompt-warnings']), JSON.stringify(prompts));
      assert((await text('[data-test="fig-points"] .value')) === '120', 'points are not 100 + 20 + "x" as 0');
      assert((await page.locator('[data-test="xp-bar"] > span').evaluate((e) => e.style.width)) === '100%', 'the bar is not clamped');
      assert((await text('[data-test="news-content"]')) === '<b>Snow</b> is here. Drive slowly.', 'news not shown as text');
      const outs = await page.locator('[data-test="bank-card"] .line').evaluateAll((els) => els.map((e) => e.dataset.out));
      assert(JSON.stringify(outs) === '["true","false","true"]', JSON.stringify(outs));
      await shot(`city-overview-${lang}`);
    });

    await check(`${lang}: the characters page and the dialog save the story with the right body`, async () => {
      await open('/characters', { prefs });
      await page.locator('[data-test="character-card"][data-character="11"]').click({ timeout: T });
      await page.locator('[data-test="profile"] [data-test="language"]').first().waitFor({ timeout: T });
      assert((await page.locator('[data-test="language"]').allTextContents()).join('|').includes(lang === 'en' ? 'GermanLearning' : 'GermanUči'), 'languages');
      await shot(`city-characters-${lang}`);
      await page.click('[data-test="tab-story"]');
      const story = page.locator('[data-test="story-text"]');
      await story.waitFor({ timeout: T });
      assert((await story.inputValue()) === 'Ana grew up in <b>Vardel</b>.', await story.inputValue());
      assert(await page.locator('[data-test="story-save"]').isDisabled(), 'Save enabled with nothing changed');
      await story.fill('Ana grew up in Vardel and joined the police.');
      await page.fill('[data-test="trait-input"]', 'calm');
      await page.press('[data-test="trait-input"]', 'Enter');
      await page.fill('[data-test="trait-input"]', 'Brave');
      await page.press('[data-test="trait-input"]', 'Enter');
      await page.click('[data-test="story-save"]');
      await page.locator('[data-test="story-saved"]').waitFor({ timeout: T });
      const puts = await requests('PUT', '/api/characters/11');
      assert(puts.length === 1, `${puts.length} saves`);
      const body = puts[0].body;
      assert(JSON.stringify(Object.keys(body)) === '["character_story","character_description","traits"]', JSON.stringify(body));
      assert(body.character_story === 'Ana grew up in Vardel and joined the police.' && body.character_description === 'A patient officer.', JSON.stringify(body));
      assert(JSON.stringify(body.traits) === '["Calm","Stubborn","Brave"]', JSON.stringify(body.traits));
      assert((await requests('GET', '/api/characters/11/edit-history')).length >= 2, 'the history did not reload');
      await shot(`city-character-story-${lang}`);
    });
  }

  await check("switching from character A to B with A's answers late keeps B's dialog and saves B's story", async () => {
    await open('/characters', { prefs: { language: 'en', region: 'en' } }, {}, {
      hold: { 'GET /api/characters/11': true, 'GET /api/characters/11/edit-history': true, 'GET /api/profiles/me/edit': 0 },
    });
    await page.locator('[data-test="character-card"][data-character="11"]').click({ timeout: T });
    await page.click('[data-test="tab-story"]');
    await page.keyboard.press('Escape');
    await page.locator('[data-test="character-card"][data-character="12"]').click({ timeout: T });
    await page.click('[data-test="tab-story"]');
    const story = page.locator('[data-test="story-text"]');
    await page.waitForFunction(() => document.querySelector('[data-test="story-text"]')?.value === 'Ben drives a taxi.', null, { timeout: T });
    // A's answers arrive now, and are drawn.
    const late = await page.evaluate(() => window.__city.release('GET /api/characters/11') + window.__city.release('GET /api/characters/11/edit-history'));
    assert(late >= 1, "A's answers were not held");
    await page.waitForFunction((n) => window.__city.answered.filter((r) => r.startsWith('GET /api/characters/11')).length >= n, late);
    await frames(page);
    assert((await story.inputValue()) === 'Ben drives a taxi.', `shows ${await story.inputValue()}`);
    assert((await page.locator('[data-test="character-dialog"]').getAttribute('data-character')) === '12', 'not B');
    await story.fill('Ben drives a taxi at night.');
    await page.click('[data-test="story-save"]');
    await page.locator('[data-test="story-saved"]').waitFor({ timeout: T });
    assert((await requests('PUT', '/api/characters/11')).length === 0, "a save went to A");
    const put = (await requests('PUT', '/api/characters/12'))[0]?.body;
    assert(put?.character_story === 'Ben drives a taxi at night.' && put?.character_description === 'Night owl.', JSON.stringify(put));
    assert(JSON.stringify(put.traits) === '["Chatty"]', JSON.stringify(put.traits));
  });

  await check('the dialog tabs load their sources; work answers an invitation, chat logs ask for the scene only when ticked', async () => {
    await open('/characters', { prefs: { language: 'en', region: 'en' } });
    await page.locator('[data-test="character-card"][data-character="11"]').click({ timeout: T });
    await page.click('[data-test="tab-licences"]');
    await page.locator('[data-test="licence"]').first().waitFor({ timeout: T });
    assert((await page.locator('[data-test="licence"]').allTextContents()).join('|') === 'Car (class C)|TaxiSuspended', 'licences');
    await page.click('[data-test="tab-work"]');
    await page.locator('[data-test="work"] >> text=Vardel Cabs').waitFor({ timeout: T });
    await page.click('[data-test="tab-chatlogs"]');
    await page.locator('[data-test="chat-line"]').first().waitFor({ timeout: T });
    assert((await page.locator('[data-test="chat-line"]').first().textContent()).includes('<script>x</script> Hello'), 'chat line not text');
    await page.check('[data-test="chat-scene"]');
    await page.locator('[data-test="chat-line"] >> text=Scene line').waitFor({ timeout: T });
    const logs = (await requests('GET', '/api/chat-logs/11')).map((a) => JSON.stringify(a.query));
    assert(JSON.stringify(logs) === JSON.stringify(['{"date":"2026-12-15"}', '{"date":"2026-12-15","scene":"1"}']), JSON.stringify(logs));
    await page.click('[data-test="tab-work"]');
    assert((await requests('GET', '/api/factions')).length === 2, 'factions not reloaded on each visit');
    await page.keyboard.press('Escape');
    await page.locator('[data-test="character-card"][data-character="12"]').click({ timeout: T });
    await page.click('[data-test="tab-work"]');
    await page.locator('[data-test="invitation"] button').first().click({ timeout: T });
    await page.locator('[data-test="toast"]', { hasText: 'Invitation accepted.' }).waitFor({ timeout: T });
    const answered = await requests('POST', '/api/factions/me/invitations/31/respond');
    assert(answered.length === 1 && answered[0].body.action === 'accept', JSON.stringify(answered));
  });

  for (const lang of ['en', 'bs']) {
    const prefs = { language: lang, region: 'en' };
    await check(`${lang}: standing and tasks, properties and inventory`, async () => {
      await open('/progress', { prefs });
      await page.locator('[data-test="task"]').first().waitFor({ timeout: T });
      assert((await page.locator('[data-test="task"]').first().textContent()).includes('5 / 5'), 'task count');
      assert((await page.locator('[data-test="column"]').count()) === 30, 'chart columns');
      assert((await page.locator('[data-test="rung"][data-current="true"]').textContent()).includes('Regular'), 'current rung');
      await page.locator('[data-test="acknowledge"]').click();
      await page.waitForFunction(() => window.__korviTest.calls.some((c) => c.args?.path === '/api/standing/me/acknowledge/5'), null, { timeout: T });
      await shot(`city-progress-${lang}`);

      await open('/properties', { prefs });
      await page.locator('[data-test="property"]').first().waitFor({ timeout: T });
      await page.waitForFunction(() => document.querySelector('[data-test="rent-due"] .value')?.textContent === '$1,050' || document.querySelector('[data-test="rent-due"] .value')?.textContent?.includes('1.050'), null, { timeout: T });
      await shot(`city-properties-${lang}`);
      await page.click('[data-test="ptab-renting"]');
      await page.locator('[data-test="tenancy"] [data-test="assets-status"][data-tone="bad"]').waitFor({ timeout: T });
      await page.click('[data-character="12"]');
      await page.locator('[data-test="unavailable"]').waitFor({ timeout: T });

      await open('/inventory', { prefs });
      await page.locator('[data-test="item"]').first().waitFor({ timeout: T });
      await page.click('[data-test="view-grid"]');
      const phone = page.locator('[data-test="cell"][title^="Phone"]');
      assert((await phone.getAttribute('data-col')) === '3' && (await phone.getAttribute('data-row')) === '1', 'phone not clamped into the grid');
      assert((await page.evaluate(() => localStorage.getItem('dvn.inventory.view'))) === 'grid', 'view not stored');
      await page.fill('[data-test="item-search"]', 'AMMO');
      assert((await page.locator('[data-test="cell"].dim').count()) === 2, 'search does not dim the others');
      await shot(`city-inventory-${lang}`);
    });

    await check(`${lang}: the in-game settings send exactly the two changed keys`, async () => {
      await open('/game-settings', { prefs });
      await page.locator('[data-field="chatBoldText"]').waitFor({ timeout: T });
      assert((await page.locator('[data-field="chatEmoticons"]').count()) === 0, 'a field without its key shows');
      assert((await page.locator('[data-field="hideStaffRank"]').count()) === 0, 'a staff field shows to a player');
      assert((await page.inputValue('#gs-chatColorIc')) === '#ffffff', 'colour not normalised');
      assert((await page.locator('[data-test="game-running"]').count()) === 0, 'the game warning shows with no game');
      await page.evaluate(() => window.__korviTest.emit('game:state', { running: true }));
      await page.locator('[data-test="game-running"]').waitFor({ timeout: T });
      const save = page.locator('[data-test="settings-save"]');
      assert(await save.isDisabled(), 'Save enabled with nothing changed');
      await page.click('#gs-chatBoldText');
      await page.selectOption('#gs-pmMode', 'friends');
      assert((await save.textContent()).trim() === (lang === 'en' ? 'Save 2 changes' : 'Sačuvaj izmjene (2)'), await save.textContent());
      await page.click('[data-test="settings-undo"]');
      assert(await save.isDisabled(), 'Undo left changes');
      await page.click('#gs-chatBoldText');
      await page.selectOption('#gs-pmMode', 'friends');
      await shot(`city-game-settings-${lang}`);
      await save.click();
      await page.locator('[data-test="settings-saved"]').waitFor({ timeout: T });
      const puts = await requests('PUT', '/api/settings');
      assert(puts.length === 1 && JSON.stringify(puts[0].body) === '{"chatBoldText":false,"pmMode":"friends"}', JSON.stringify(puts));
      assert(await save.isDisabled(), 'the answer did not become the baseline');
    });
  }

  await checkCleanRun(page, errors);
} finally {
  await browser?.close();
  server.close();
}

report('city pages');
