// Injected by korviid_window_test.py at document start of the launcher window (korvi-drive --probe):
// signs in against the portal stand-in and opens the Korvi ID page, the store and the KorviRP+ page, with a
// picture of each; then the same three pages in Bosnian.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, all = P.all, waitFor = P.waitFor, shot = P.shot, text = P.text;

  async function language(which) {
    location.hash = '#/settings';
    await waitFor(function () { return q('[data-test="' + which + '"]'); }, 'the settings');
    q('[data-test="' + which + '"]').click();
    await waitFor(function () { var b = q('[data-test="' + which + '"]'); return b && b.classList.contains('current'); }, which);
  }
  // The three pages once more, in the language now chosen.
  async function again(lang, r) {
    location.hash = '#/id';
    await waitFor(function () { return text('[data-test="id-balance"]') && all('[data-test="id-badges"] li').length >= 3; }, 'the ID page');
    // The row reads "Checking" in the new language before the setting's answer comes back.
    var settled = { bs: 'Uključeno.' }[lang];
    await waitFor(function () {
      var row = text('[data-test="approvals"]') || '';
      return row !== r.approvalsEn && (!settled || row.indexOf(settled) === 0);
    }, 'the approvals row in ' + lang);
    r['approvals_' + lang] = text('[data-test="approvals"]');
    await shot('window-id-' + lang);
    location.hash = '#/store';
    await waitFor(function () { return q('[data-test="plus-renewal"]'); }, 'the store');
    r['kpStatus_' + lang] = text('[data-test="kp-status"]');
    await shot('window-store-' + lang);
    location.hash = '#/dvn-plus';
    await waitFor(function () { return q('[data-test="sub-status"]'); }, 'the KorviRP+ page');
    r['subPill_' + lang] = text('[data-test="sub-pill"]');
    await shot('window-dvn-plus-' + lang);
  }

  P.run(async function (r) {
    await P.signIn('ana@example.com', 'correct horse');
    await waitFor(function () { return location.hash === '#/home'; }, 'home');

    location.hash = '#/id';
    r.balance = await waitFor(function () { return text('[data-test="id-balance"]'); }, 'the balance');
    await waitFor(function () { return (text('[data-test="approvals"]') || '').indexOf('On.') >= 0; }, 'the approvals row');
    await waitFor(function () { return all('[data-test="id-badges"] li').length >= 3; }, 'the badges');
    // The standing (its tier badge), the invites (their badge), the public profile (its pinned badges
    // and the avatar), the account overview (the Discord link) and the connections (the Steam link)
    // each arrive on a request of their own, in any order: the page has them all once each is shown.
    await waitFor(function () {
      var badges = all('[data-test="id-badges"] li').map(function (b) { return b.textContent; });
      var badge = function (word) { return badges.some(function (b) { return b.indexOf(word) >= 0; }); };
      var linked = text('[data-test="linked"]') || '';
      return !q('.skeleton-line') && linked.indexOf('Discord') >= 0 && linked.indexOf('Steam') >= 0 &&
        badge('Gold') && badge('Invited') && badge('Founder');
    }, 'the standing, the invites, the profile, the account overview and the connections');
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

    location.hash = '#/dvn-plus';
    await waitFor(function () { return q('[data-test="sub-status"]'); }, 'the KorviRP+ page');
    r.subPill = text('[data-test="sub-pill"]');
    await shot('window-dvn-plus');

    r.approvalsEn = text('[data-test="approvals"]');
    await language('lang-bs');
    await again('bs', r);
  }, function (r) {
    r.page = (document.querySelector('main') || document.body).innerText.slice(0, 1500);
  });
})();
