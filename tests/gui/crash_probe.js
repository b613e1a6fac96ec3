// Injected by crash_window_test at document start of the launcher window (korvi-drive --windows --probe):
// waits for the "FiveM crashed" dialog, reads it, presses "Send report" and reads it again once the report
// went out, taking a picture of each state.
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
  function text(sel) { var el = q(sel); return el ? el.textContent.replace(/\s+/g, ' ').trim() : null; }
  async function waitFor(fn, what, ms) {
    var end = Date.now() + (ms || 20000);
    for (;;) {
      var v = fn();
      if (v) return v;
      if (Date.now() > end) throw new Error('waited in vain for ' + what + ' at ' + location.hash);
      await sleep(50);
    }
  }
  async function shot(name) {
    await document.fonts.ready;
    await sleep(300);
    return window.korviProbe.shot(name);
  }

  (async function () {
    var r = {};
    try {
      await waitFor(function () { return q('[data-test="crash-dialog"]'); }, 'the crash dialog', 90000);
      r.leadBefore = text('[data-test="crash-lead"]');
      r.signature = text('[data-test="crash-signature"]');
      r.server = text('[data-test="crash-server"]');
      r.hadSend = q('[data-test="crash-send"]') !== null;
      await shot('window-crash-dialog');
      q('[data-test="crash-send"]').click();
      await waitFor(function () { return q('[data-test="crash-close"]'); }, 'the sent dialog', 30000);
      r.leadAfter = text('[data-test="crash-lead"]');
      await shot('window-crash-sent');
    } catch (e) {
      r.error = String(e && e.message || e);
    }
    r.errors = errors;
    r.done = true;
    await window.korviProbe.report(r);
  })();
})();
