// Injected by update_bar_window_test at document start of the launcher window (korvi-drive --probe):
// signs in, opens the settings, waits for the first check to find nothing, presses "Check now" and reads the
// update bar's countdown twice, taking a picture of each state.
(function () {
  'use strict';
  if (!window.korviProbe || location.hash.indexOf('#/gravlox') === 0) return;
  try {
    localStorage.setItem('dvn.legal.accepted', JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 }));
  } catch (_) {}

  var errors = [];
  window.addEventListener('error', function (e) { errors.push(String(e.message)); });
  window.addEventListener('unhandledrejection', function (e) { errors.push('rejection: ' + String(e.reason && e.reason.message || e.reason)); });

  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function q(sel) { return document.querySelector(sel); }
  function text(sel) { var el = q(sel); return el ? el.textContent.trim() : null; }
  async function waitFor(fn, what, ms) {
    var end = Date.now() + (ms || 20000);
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
  var ready = /^Update 0\.22\.0 is ready\. The launcher restarts to install it in (\d+) s\.$/;

  (async function () {
    var r = {};
    try {
      await waitFor(function () { return location.hash.indexOf('#/login') === 0 && q('[data-test="identifier"]'); }, 'the sign-in page');
      type('[data-test="identifier"]', 'ana@example.com');
      type('[data-test="password"]', 'correct horse');
      await sleep(50);
      q('[data-test="submit"]').click();
      await waitFor(function () { return location.hash === '#/home'; }, 'home');
      location.hash = '#/settings';
      await waitFor(function () { return q('[data-test="check-now"]'); }, 'the settings page');
      await waitFor(function () { return text('[data-test="update-pill"]') === 'Up to date'; }, 'the first check', 30000);
      r.barBefore = q('[data-test="update-bar"]') !== null;
      await shot('window-update-none');
      q('[data-test="check-now"]').click();
      var first = await waitFor(function () { var t = text('[data-test="update-bar-text"]'); return t && ready.test(t) ? t : null; },
        'the ready bar', 30000);
      r.first = first;
      var bar = q('[data-test="update-bar"]');
      r.role = bar.getAttribute('role');
      r.must = bar.classList.contains('must');
      await sleep(2200);
      r.second = text('[data-test="update-bar-text"]');
      await shot('window-update-ready');
    } catch (e) {
      r.error = String(e && e.message || e);
    }
    r.errors = errors;
    r.done = true;
    await window.korviProbe.report(r);
  })();
})();
