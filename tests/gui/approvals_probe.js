// Injected by approvals_window_test.py at document start of the launcher window (korvi-drive --windows
// --probe): waits for the sign-in request the portal's event stream delivered, reads the dialog, picks
// the number the test names, and reads the outcome, taking a picture of each state.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, waitFor = P.waitFor, shot = P.shot;
  function text(sel) { var el = q(sel); return el ? el.textContent.replace(/\s+/g, ' ').trim() : null; }

  P.run(async function (r) {
    await waitFor(function () { return q('[data-test="approval-dialog"]'); }, 'the sign-in request dialog', 60000);
    // The dialog is read once it shows the request and its numbers.
    await waitFor(function () {
      return text('[data-test="approval-server"]') && text('[data-test="approval-where"]') &&
        P.all('[data-test="approval-number"]').length === 3;
    }, 'the request in the dialog');
    r.server = text('[data-test="approval-server"]');
    r.title = text('[data-test="approval-title"]');
    r.where = text('[data-test="approval-where"]');
    r.device = text('[data-test="approval-device"]');
    r.address = text('[data-test="approval-address"]');
    r.numbers = P.all('[data-test="approval-number"]').map(function (b) { return b.textContent.trim(); });
    r.countdown = text('[data-test="approval-countdown"]');
    await shot('window-approval-request');
    var pick = P.all('[data-test="approval-number"]').filter(function (b) { return b.textContent.trim() === '57'; })[0];
    if (!pick) throw new Error('no button for 57');
    pick.click();
    await waitFor(function () { return q('[data-test="approval-result-title"]'); }, 'the outcome');
    r.result = text('[data-test="approval-result-title"]');
    r.resultText = text('[data-test="approval-result-text"]');
    await shot('window-approval-approved');
    q('[data-test="approval-next"]').click();
    await waitFor(function () { return !q('[data-test="approval-dialog"]'); }, 'the dialog to close');
  });
})();
