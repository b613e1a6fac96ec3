// Injected by crash_window_test at document start of the launcher window (korvi-drive --windows --probe):
// once the window has started it takes the picture "window-ready" (the test's sign to let FiveM crash),
// waits for the "FiveM crashed" dialog, reads it, presses "Send report" and reads it again once the report
// went out, taking a picture of each state.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, waitFor = P.waitFor, shot = P.shot;
  function text(sel) { var el = q(sel); return el ? el.textContent.replace(/\s+/g, ' ').trim() : null; }

  P.run(async function (r) {
    await waitFor(function () { return q('[data-test="content"]') || location.hash.indexOf('#/login') === 0; },
      'the started window', 60000);
    await P.sleep(500);
    await shot('window-ready');
    await waitFor(function () { return q('[data-test="crash-dialog"]'); }, 'the crash dialog', 90000);
    r.leadBefore = text('[data-test="crash-lead"]');
    r.signature = text('[data-test="crash-signature"]');
    r.server = text('[data-test="crash-server"]');
    r.hadSend = q('[data-test="crash-send"]') !== null;
    await shot('window-crash-dialog');
    q('[data-test="crash-send"]').click();
    await waitFor(function () { return q('[data-test="crash-close"]'); }, 'the sent dialog');
    r.leadAfter = text('[data-test="crash-lead"]');
    await shot('window-crash-sent');
  });
})();
