// Injected by community_window_test.py at document start of the launcher window (korvi-drive --probe):
// signs in against the portal stand-in, opens the News page (patch notes from the wiki stand-in) and
// answers an event on the Events page, reporting what it saw through korviProbe with a picture of each.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, all = P.all, waitFor = P.waitFor, shot = P.shot;

  P.run(async function (r) {
    await P.signIn('ana@example.com', 'correct horse');
    await waitFor(function () { return location.hash === '#/home'; }, 'home');

    location.hash = '#/news';
    await waitFor(function () { return q('[data-test="patch-note"]'); }, 'the patch notes');
    r.notes = all('[data-test="patch-note"]').length;
    var notes = q('[data-test="patch-notes"]').textContent;
    r.first = notes.indexOf('2.30.0') >= 0;
    r.twentySixth = notes.indexOf('2.5.0') >= 0;
    r.evil = window.__evil === undefined ? null : window.__evil;
    await shot('window-news');

    location.hash = '#/events';
    await waitFor(function () { return q('[data-test="rsvp-going"]'); }, 'the event cards');
    // The player's earlier answers come on a request of their own, beside the cards, and replace every
    // answer shown when they land: the Street race card shows its answer once they are in.
    await waitFor(function () {
      return all('[data-test="event-card"]').some(function (c) {
        return c.textContent.indexOf('Street race') >= 0 && c.querySelector('[data-test="card-answer"]');
      });
    }, 'the earlier answers').catch(function () {});
    var card = all('[data-test="event-card"]').filter(function (c) { return c.textContent.indexOf('Charity run') >= 0; })[0];
    if (!card) throw new Error('no Charity run card');
    card.querySelector('[data-test="rsvp-going"]').click();
    await waitFor(function () {
      return all('[data-test="toast"]').some(function (t) { return t.textContent.indexOf('Answer saved.') >= 0; });
    }, 'the answer saved');
    r.answered = !!card.querySelector('[data-test="card-answer"]');
    await shot('window-events');
  }, function (r) {
    var pageText = q('.cp');
    r.page = pageText ? pageText.textContent.slice(0, 400) : null;
  });
})();
