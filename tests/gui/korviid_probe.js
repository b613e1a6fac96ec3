// Injected by korviid_window_test.py at document start of the launcher window (korvi-drive --probe):
// signs in against the portal stand-in and opens the Korvi ID page and the store, with a picture of each.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, all = P.all, waitFor = P.waitFor, shot = P.shot, text = P.text;

  P.run(async function (r) {
    await P.signIn('ana@example.com', 'correct horse');
    await waitFor(function () { return location.hash === '#/home'; }, 'home');

    location.hash = '#/id';
    r.balance = await waitFor(function () { return text('[data-test="id-balance"]'); }, 'the balance');
    await waitFor(function () { return (text('[data-test="approvals"]') || '').indexOf('On.') >= 0; }, 'the approvals row');
    await waitFor(function () { return all('[data-test="id-badges"] li').length >= 3; }, 'the badges');
    r.name = text('[data-test="id-name"]');
    r.meta = text('[data-test="id-meta"]');
    r.badges = all('[data-test="id-badges"] li').map(function (b) { return b.textContent.trim(); });
    r.linked = text('[data-test="linked"]');
    r.avatar = q('[data-test="id-head"]').getAttribute('data-avatar');
    await shot('window-id');

    location.hash = '#/store';
    await waitFor(function () { return q('[data-test="plus-renewal"]'); }, 'the KorviRP+ card');
    r.pill = text('[data-test="plus-pill"]');
    r.kpStatus = text('[data-test="kp-status"]');
    r.items = all('.store-item').length;
    await shot('window-store');
  });
})();
