// Injected by mods_window_test at document start of the launcher window (korvi-drive --probe): signs in,
// opens the mods page, installs a pack from the file-host stand-in while watching its progress, and
// reports each step through korviProbe with a picture of each screen.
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
  function text(sel) { var e = q(sel); return e ? e.textContent.trim() : null; }
  async function waitFor(fn, what, ms) {
    var end = Date.now() + (ms || 20000);
    for (;;) {
      var v = fn();
      if (v) return v;
      if (Date.now() > end) throw new Error('waited in vain for ' + what + ' at ' + location.hash);
      await sleep(25);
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
      type('[data-test="identifier"]', 'ana');
      type('[data-test="password"]', 'correct horse');
      await sleep(50);
      q('[data-test="submit"]').click();
      await waitFor(function () { return location.hash === '#/home'; }, 'home');
      location.hash = '#/mods';
      await waitFor(function () { return q('[data-test="mods-grid"]'); }, 'the mods grid');
      r.count = text('[data-test="mods-count"]');
      r.requiredOn = text('[data-mod="skies"] [data-test="required-on"]');
      await shot('window-mods');
      q('[data-mod="sounds"] [data-test="install"]').click();
      var line = await waitFor(function () { return text('[data-test="mods-progress"]'); }, 'the download progress');
      r.progress = line;
      await shot('window-mods-downloading');
      await waitFor(function () { return !q('[data-test="mods-progress"]') && text('[data-mod="sounds"] [data-test="state"]') === 'Installed'; },
        'the installed state', 30000);
      r.state = text('[data-mod="sounds"] [data-test="state"]');
      r.countAfter = text('[data-test="mods-count"]');
      r.error = text('[data-test="mods-error"]') || undefined;
      await shot('window-mods-installed');
    } catch (e) {
      r.error = String(e && e.message || e);
    }
    r.errors = errors;
    r.violations = violations;
    r.done = true;
    await window.korviProbe.report(r);
  })();
})();
