// Injected by city_window_test.py at document start of the launcher window (korvi-drive --probe):
// signs in against the portal stand-in, walks the city pages, saves a character's story and two
// in-game settings, reporting what each page showed and taking a picture of each screen.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, all = P.all, waitFor = P.waitFor, type = P.type, sleep = P.sleep, shot = P.shot, text = P.text;

  function go(hash) {
    location.hash = hash;
  }

  P.run(async function (r) {
    await P.signIn('ana@example.com', 'correct horse');
    await waitFor(function () { return location.hash === '#/home'; }, 'home');

    go('#/overview');
    r.overviewUser = await waitFor(function () {
      var t = text('[data-test="username"]');
      return t && q('[data-test="fig-points"]') && q('[data-test="news-content"]') ? t : null;
    }, 'the overview');
    // The figure settles once the points answer has come in.
    await waitFor(function () { return text('[data-test="fig-points"] .value') === '120'; }, 'the points').catch(function () {});
    r.points = text('[data-test="fig-points"] .value');
    r.news = text('[data-test="news-content"]');
    await shot('window-city-overview');

    go('#/characters');
    await waitFor(function () { return q('[data-test="character-card"][data-character="11"]'); }, 'the character cards');
    await shot('window-city-characters');
    q('[data-test="character-card"][data-character="11"]').click();
    await waitFor(function () { return q('[data-test="profile"] [data-test="language"]'); }, 'the profile');
    q('[data-test="tab-story"]').click();
    await waitFor(function () {
      var s = q('[data-test="story-text"]');
      return s && s.value;
    }, 'the story');
    type('[data-test="story-text"]', 'Ana grew up in Vardel and joined the police.');
    type('[data-test="trait-input"]', 'Brave');
    q('[data-test="trait-input"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await sleep(50);
    q('[data-test="story-save"]').click();
    await waitFor(function () { return q('[data-test="story-saved"]'); }, 'the story saved');
    r.storySaved = true;
    await shot('window-city-character-story');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await waitFor(function () { return !q('[data-test="character-dialog"]'); }, 'the dialog closed');

    go('#/progress');
    await waitFor(function () { return q('[data-test="task"]'); }, 'the daily tasks');
    r.task = text('[data-test="task"]');
    r.columns = all('[data-test="column"]').length;
    await shot('window-city-progress');

    go('#/properties');
    await waitFor(function () { return q('[data-test="property"]'); }, 'the properties');
    // The figure settles once the chosen character's own property has come in too.
    await waitFor(function () { return text('[data-test="rent-due"] .value') === '$1,050'; }, 'the rent due').catch(function () {});
    r.rentDue = text('[data-test="rent-due"] .value');
    await shot('window-city-properties');

    go('#/inventory');
    await waitFor(function () { return q('[data-test="item"]'); }, 'the inventory');
    r.items = all('[data-test="item"]').length;
    await shot('window-city-inventory');

    go('#/game-settings');
    await waitFor(function () { return q('#gs-chatBoldText') && q('#gs-pmMode'); }, 'the in-game settings');
    q('#gs-chatBoldText').click();
    var mode = q('#gs-pmMode');
    mode.value = 'friends';
    mode.dispatchEvent(new Event('change', { bubbles: true }));
    await sleep(50);
    r.saveLabel = text('[data-test="settings-save"]');
    q('[data-test="settings-save"]').click();
    await waitFor(function () { return q('[data-test="settings-saved"]') || q('[data-test="settings-error"]'); }, 'the settings saved');
    r.settingsError = text('[data-test="settings-error"]');
    r.settingsSaved = !!q('[data-test="settings-saved"]');
    await shot('window-city-game-settings');
  });
})();
