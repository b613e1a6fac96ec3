// Injected by account_window_test.py at document start of the launcher window (korvi-drive --probe):
// signs in with a two-step code against the portal stand-in, opens the account page and signs out,
// reporting each step through korviProbe and taking a picture of each screen.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, waitFor = P.waitFor, type = P.type, sleep = P.sleep, shot = P.shot;

  P.run(async function (r) {
    await waitFor(function () { return location.hash.indexOf('#/login') === 0 && q('[data-test="identifier"]'); }, 'the sign-in page');
    await shot('window-login-1');
    await P.signIn('ana@example.com', 'correct horse');
    await waitFor(function () { return q('[data-test="code"]'); }, 'the code step');
    r.codeStep = true;
    await P.report({ step: 'code' });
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
  });
})();
