// Injected by money_window_test.py at document start of the launcher window (korvi-drive --probe):
// signs in against the portal stand-in and walks the money page: the accounts tab with the main
// account's transactions and a savings account's rows, then every other tab, with a picture of each.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, all = P.all, waitFor = P.waitFor, shot = P.shot, text = P.text;

  function rowTitle() {
    var g = q('[data-test="tx-row"] .grow');
    return g && g.firstChild ? g.firstChild.textContent.trim() : null;
  }

  P.run(async function (r) {
    await P.signIn('ana@example.com', 'correct horse');
    await waitFor(function () { return location.hash === '#/home'; }, 'home');

    location.hash = '#/money';
    r.firstRow = await waitFor(rowTitle, 'the transactions');
    // The fines and the bills come on requests of their own, in either order: both are waited for.
    await waitFor(function () {
      return (text('[data-test="fig-fines"]') || '').indexOf('300') >= 0 && (text('[data-test="fig-bills"]') || '').indexOf('55') >= 0;
    }, 'the fines and bills figures').catch(function () {});
    r.rows = all('[data-test="tx-row"]').length;
    r.page = text('[data-test="tx-page"]');
    r.fines = text('[data-test="fig-fines"]');
    r.bills = text('[data-test="fig-bills"]');
    await shot('window-money-accounts');

    q('[data-test="account-other"]').click();
    await waitFor(function () { return rowTitle() === 'Interest'; }, 'the savings rows');
    r.savingsRows = all('[data-test="tx-row"]').length;
    await shot('window-money-savings');

    var tabs = ['fines', 'bills', 'investments', 'credit', 'insurance'];
    var marks = { fines: 'fine', bills: 'bill', investments: 'holding', credit: 'credit-account', insurance: 'policy' };
    for (var i = 0; i < tabs.length; i++) {
      q('[data-test="mtab-' + tabs[i] + '"]').click();
      await waitFor(function () { return q('[data-test="' + marks[tabs[i]] + '"]'); }, 'the ' + tabs[i] + ' tab');
      await shot('window-money-' + tabs[i]);
    }
    r.courtLinks = all('[data-test="court-thread"]').length;
    r.tabs = tabs.length;
  });
})();
