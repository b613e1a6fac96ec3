// Injected by play_window_test at document start of the launcher window (korvi-drive --windows --probe):
// signs in, reads the home page and the library, then presses Play and follows the dialog until the
// player is in the city and the dialog has closed. Reports each step through korviProbe, with a
// picture of each screen.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, all = P.all, waitFor = P.waitFor, shot = P.shot;
  function text(sel) { var e = q(sel); return e ? e.textContent.replace(/\s+/g, ' ').trim() : null; }
  function stateOf(id) { var e = q('[data-test="play-step-' + id + '"]'); return e ? e.getAttribute('data-state') : null; }

  P.run(async function (r) {
    await P.signIn('ana', 'correct horse');
    await waitFor(function () { return location.hash === '#/home'; }, 'home');

    // Home: the characters of the signed-in region, the merged news and the live status.
    await waitFor(function () { return q('[data-test="jump-card"][data-kind="character"]'); }, 'a character card');
    await waitFor(function () { return all('[data-test="home-news"] li').length === 2; }, 'the news');
    await waitFor(function () { return (text('[data-test="showcase-status"]') || '').indexOf('42 playing') >= 0; }, 'the server status');
    r.jump = all('[data-test="jump-card"]').map(function (c) { return c.getAttribute('data-kind') + ':' + (c.querySelector('strong') || {}).textContent; });
    r.news = all('[data-test="home-news"] strong').map(function (e) { return e.textContent; });
    r.covers = all('[data-test="home-news"] img').map(function (e) { return e.getAttribute('src'); });
    r.showcaseStatus = text('[data-test="showcase-status"]');
    await waitFor(function () { return q('[data-test="next-event"]'); }, 'the next event');
    // The player's answer comes from a second request; give it time to arrive, then read what is shown.
    try {
      await waitFor(function () { return (text('[data-test="next-event"]') || '').indexOf('You are going') >= 0; }, 'the answer');
    } catch (e) { /* the check below reports what was shown */ }
    r.nextEvent = text('[data-test="next-event"]');
    await shot('window-home');

    // The library with the play time of the signed-in region.
    location.hash = '#/library';
    await waitFor(function () { return q('[data-test="library-pc"]'); }, 'the library');
    await waitFor(function () {
      var row = text('.pc tr[data-game="rp"]') || '';
      return row.indexOf('12 h') >= 0 && row.indexOf('Checking') < 0;
    }, 'the play time and the FiveM status');
    r.libraryRp = text('.pc tr[data-game="rp"]');
    r.libraryTitle = text('[data-test="library-count"]') || text('h1 + p') || null;
    await shot('window-library');

    // Play from the home page's showcase, through every step to the city.
    location.hash = '#/home';
    var play = await waitFor(function () { return q('[data-test="showcase-play"]'); }, 'the Play button');
    play.click();
    await waitFor(function () { return q('[data-test="play-dialog"]'); }, 'the Play dialog');
    r.title = text('[data-test="play-title"]');
    await waitFor(function () { return stateOf('start') === 'run' || stateOf('start') === 'ok' || stateOf('start') === 'fail'; }, 'the start step');
    r.steps = {};
    ['update', 'fivem', 'server', 'mods'].forEach(function (id) { r.steps[id] = stateOf(id) + ': ' + text('[data-test="play-step-' + id + '"]'); });
    await shot('window-play-starting');
    await waitFor(function () { return stateOf('start') === 'ok' || stateOf('start') === 'fail'; }, 'FiveM seen');
    r.start = stateOf('start') + ': ' + text('[data-test="play-step-start"]');
    await waitFor(function () { return stateOf('join') === 'ok' || stateOf('join') === 'fail'; }, 'the city');
    r.join = stateOf('join') + ': ' + text('[data-test="play-step-join"]');
    r.progress = text('[data-test="play-stepno"]');
    await shot('window-play-in-city');
    await waitFor(function () { return !q('[data-test="play-dialog"]'); }, 'the dialog to close');
    r.closed = true;

    // The roleplay server's page while the game runs: the characters, today's tasks, and Switch to FiveM,
    // which cannot bring a program without a window to the front.
    location.hash = '#/games/korvirp';
    await waitFor(function () { return q('[data-test="rp-characters"]') && q('[data-test="rp-tasks"]'); }, 'the characters and tasks');
    r.rpCharacters = text('[data-test="rp-characters"]');
    try {
      await waitFor(function () { return (text('[data-test="rp-tasks"]') || '').indexOf('Deliver') >= 0; }, 'the tasks');
    } catch (_) {}
    r.rpTasks = text('[data-test="rp-tasks"]');
    q('[data-test="rp-menu"]').click();
    var sw = await waitFor(function () { return q('[data-test="rp-switch"]'); }, 'Switch to FiveM');
    sw.click();
    r.switchNote = await waitFor(function () { return text('[data-test="rp-menu-note"]'); }, 'the switch note');
    await shot('window-korvirp');

    // The MTA page's Join now, through the fake mtasa: handler.
    location.hash = '#/games/mta';
    var join = await waitFor(function () { return q('[data-test="mta-join"]'); }, 'Join now');
    join.click();
    r.mtaNote = await waitFor(function () { return text('[data-test="mta-note"]'); }, 'the MTA note');
    r.mtaHeld = q('[data-test="mta-join"]').disabled;
    await shot('window-mta');
  }, function () {
    return shot('window-play-failed').catch(function () {});
  });
})();
