// Injected by account_window_test.py at document start of the launcher window (korvi-drive --probe):
// signs in with a two-step code against the portal stand-in, opens the account page and signs out,
// reporting each step through korviProbe and taking a picture of each screen.
(function () {
  'use strict';
  if (!window.korviProbe || location.hash.indexOf('#/gravlox') === 0) return;
  // The documents count as accepted, so the start-up leads to the sign-in page.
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
      await shot('window-login-1');
      type('[data-test="identifier"]', 'ana@example.com');
      type('[data-test="password"]', 'correct horse');
      await sleep(50);
      q('[data-test="submit"]').click();
      await waitFor(function () { return q('[data-test="code"]'); }, 'the code step');
      r.codeStep = true;
      await window.korviProbe.report({ step: 'code' });
      await shot('window-login-2');
      type('[data-test="code"]', '123456');
      await sleep(50);
      q('[data-test="submit"]').click();
      await waitFor(function () { return location.hash === '#/home'; }, 'home');
      r.home = true;
      await shot('window-home');
      location.hash = '#/account';
      var name = await waitFor(function () {
        var e = q('[data-test="username"]');
        return e && e.textContent.trim() ? e.textContent.trim() : null;
      }, 'the account page');
      r.accountUser = name;
      await waitFor(function () { return q('[data-device="3"]'); }, 'the devices');
      r.deviceText = q('[data-device="3"] .device-label').textContent;
      await shot('window-account');
      q('[data-test="sign-out-active"]').click();
      await waitFor(function () { return location.hash.indexOf('#/login') === 0 && q('[data-test="identifier"]'); }, 'the sign-in page again');
      r.signedOut = true;
      await shot('window-signed-out');
    } catch (e) {
      r.error = String(e && e.message || e);
    }
    r.errors = errors;
    r.violations = violations;
    r.done = true;
    await window.korviProbe.report(r);
  })();
})();
