// Injected by update_bar_window_test at document start of the launcher window (korvi-drive --probe):
// signs in, opens the settings, waits for the first check to find nothing, presses "Check now" and reads the
// update bar's countdown twice, taking a picture of each state.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, text = P.text, waitFor = P.waitFor, shot = P.shot;
  var ready = /^Update 0\.22\.0 is ready\. The launcher restarts to install it in (\d+) s\.$/;

  P.run(async function (r) {
    await P.signIn('ana@example.com', 'correct horse');
    await waitFor(function () { return location.hash === '#/home'; }, 'home');
    location.hash = '#/settings';
    await waitFor(function () { return q('[data-test="check-now"]'); }, 'the settings page');
    await waitFor(function () { return text('[data-test="update-pill"]') === 'Up to date'; }, 'the first check');
    r.barBefore = q('[data-test="update-bar"]') !== null;
    await shot('window-update-none');
    q('[data-test="check-now"]').click();
    var first = await waitFor(function () { var t = text('[data-test="update-bar-text"]'); return t && ready.test(t) ? t : null; },
      'the ready bar');
    r.first = first;
    var bar = q('[data-test="update-bar"]');
    r.role = bar.getAttribute('role');
    r.must = bar.classList.contains('must');
    // The countdown has gone on once the bar shows fewer seconds than it first did.
    var seconds = function (t) { var m = t && ready.exec(t); return m ? Number(m[1]) : -1; };
    r.second = await waitFor(function () {
      var t = text('[data-test="update-bar-text"]');
      return seconds(t) >= 0 && seconds(t) < seconds(first) ? t : null;
    }, 'the countdown going on');
    await shot('window-update-ready');
  });
})();
