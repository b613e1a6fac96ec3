// Injected by community_window_test.py at document start of the launcher window (korvi-drive --probe):
// signs in against the portal stand-in, opens the News page (patch notes from the wiki stand-in) and
// answers an event on the Events page, reporting what it saw through korviProbe with a picture of each.
(function () {
  'use strict';
  if (!window.korviProbe || location.hash.indexOf('#/gravlox') === 0) return;
  try {
    localStorage.setItem('dvn.legal.accepted', JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 }));
  } catch (_) {}

  var errors = [];
  window.addEventListener('error', function (e) { errors.push(String(e.message)); });
  window.addEventListener('unhandledrejection', function (e) { errors.push('rejection: ' + String(e.reason && e.reason.message || e.reason)); });
  var violations = [];
  document.addEventListener('securitypolicyviolation', function (e) { violations.push(e.violatedDirective + ' ' + e.blockedURI); });

  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function q(sel) { return document.querySelector(sel); }
  function all(sel) { return Array.prototype.slice.call(document.querySelectorAll(sel)); }
  async function waitFor(fn, what, ms) {
    var end = Date.now() + (ms || 15000);
    for (;;) {
      var v = fn();
      if (v) return v;
      if (Date.now() > end) throw new Error('waited in vain for ' + what + ' at ' + location.hash);
      await sleep(50);
    }
  }
  function type(sel, value) {
    var el = q(sel);
    if (!el) throw new Error('no ' + sel);
    el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }
  async function shot(name) {
    await document.fonts.ready;
    await sleep(300);
    return window.korviProbe.shot(name);
  }

  (async function () {
    var r = {};
    try {
      await waitFor(function () { return location.hash.indexOf('#/login') === 0 && q('[data-test="identifier"]'); }, 'the sign-in page');
      type('[data-test="identifier"]', 'ana@example.com');
      type('[data-test="password"]', 'correct horse');
      await sleep(50);
      q('[data-test="submit"]').click();
      await waitFor(function () { return location.hash === '#/home'; }, 'home');

      location.hash = '#/news';
      await waitFor(function () { return q('[data-test="patch-note"]'); }, 'the patch notes', 20000);
      r.notes = all('[data-test="patch-note"]').length;
      var notes = q('[data-test="patch-notes"]').textContent;
      r.first = notes.indexOf('2.30.0') >= 0;
      r.twentySixth = notes.indexOf('2.5.0') >= 0;
      r.evil = window.__evil === undefined ? null : window.__evil;
      await shot('window-news');

      location.hash = '#/events';
      await waitFor(function () { return q('[data-test="rsvp-going"]'); }, 'the event cards', 20000);
      var card = all('[data-test="event-card"]').filter(function (c) { return c.textContent.indexOf('Charity run') >= 0; })[0];
      if (!card) throw new Error('no Charity run card');
      card.querySelector('[data-test="rsvp-going"]').click();
      await waitFor(function () {
        return all('[data-test="toast"]').some(function (t) { return t.textContent.indexOf('Answer saved.') >= 0; });
      }, 'the answer saved', 15000);
      r.answered = !!card.querySelector('[data-test="card-answer"]');
      await shot('window-events');
    } catch (e) {
      r.error = String(e && e.message || e);
      var pageText = q('.cp');
      r.page = pageText ? pageText.textContent.slice(0, 400) : null;
    }
    r.errors = errors;
    r.violations = violations;
    r.done = true;
    await window.korviProbe.report(r);
  })();
})();
