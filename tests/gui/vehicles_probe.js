// Injected by vehicles_window_test.py at document start of the launcher window (korvi-drive --probe):
// signs in against the portal stand-in, opens the garage and insures a vehicle through the payment
// dialog, then sends two bodies straight to the core that its vehicle validators refuse.
(function () {
  'use strict';
  var P = window.korviProbe;
  if (!P) return;
  var q = P.q, all = P.all, waitFor = P.waitFor, shot = P.shot, text = P.text;
  var ipc = window.__KORVI_IPC__;

  function refusal(body, path) {
    return ipc.invoke('api_request', { region: 'en', method: 'POST', path: path, query: null, body: body }).then(
      function () { return 'sent'; },
      function (e) { return e && e.message ? e.message : String(e); });
  }

  P.run(async function (r) {
    await P.signIn('ana@example.com', 'correct horse');
    await waitFor(function () { return location.hash === '#/home'; }, 'home');

    location.hash = '#/vehicles';
    await waitFor(function () { return all('[data-test="vehicle"]').length === 4; }, 'the garage');
    r.count = text('[data-test="fig-count"]');
    r.attention = text('[data-test="fig-attention"]');
    await shot('window-vehicles-garage');

    q('[data-test="vehicle"][data-vehicle="501"]').click();
    await waitFor(function () { return q('[data-test="dtab-insurance"]'); }, 'the vehicle dialog');
    q('[data-test="dtab-insurance"]').click();
    await waitFor(function () { return all('[data-test="quote"]').length === 2; }, 'the quotes');
    await shot('window-vehicles-insurance');
    q('[data-test="quote"] [data-test="choose"]').click();
    await waitFor(function () { return q('[data-test="cp-confirm"]'); }, 'the payment dialog');
    r.confirmLabel = text('[data-test="cp-confirm"]');
    await shot('window-vehicles-confirm');
    q('[data-test="cp-confirm"]').click();
    await waitFor(function () { return !q('[data-test="confirm-pay"]'); }, 'the payment to go through');
    r.insured = await waitFor(function () { return document.body.textContent.indexOf('Insured with Vardel Mutual.') >= 0; }, 'the success sentence');
    var tabs = ['finance', 'keys', 'logbook', 'tow'];
    for (var i = 0; i < tabs.length; i++) {
      q('[data-test="dtab-' + tabs[i] + '"]').click();
      await P.sleep(50);
      await shot('window-vehicles-' + tabs[i]);
    }

    location.hash = '#/vehicles/11/501/build';
    await waitFor(function () { return q('[data-test="pick-body-spoiler"]'); }, 'the build designer');
    r.venue = q('[data-test="venue"]').value;
    await shot('window-vehicles-designer');

    location.hash = '#/showroom';
    await waitFor(function () { return all('[data-test="model"]').length === 5; }, 'the showroom');
    await shot('window-vehicles-showroom');
    q('[data-test="model"][data-model="onx_asbo"]').click();
    r.quoteTotal = await waitFor(function () { return text('[data-test="quote-total"]'); }, 'the quote');
    await shot('window-vehicles-model');

    r.badKey = await refusal({ companyId: 4, addons: [], requestKey: 'bad.key', confirmTotal: 210 },
      '/api/launcher/vehicles/11/vehicles/501/insurance');
    var items = [];
    for (i = 0; i < 41; i++) items.push({ modType: 'body', modValue: { modName: 'part' + i, level: 0 } });
    r.tooMany = await refusal({ venue: { kind: 'workshop', siteKey: 12 }, items: items }, '/api/launcher/vehicles/11/vehicles/501/build/quote');
    r.badTotal = await refusal({ garageId: 3, requestKey: 'abcdefgh12345678', confirmTotal: -0.01 }, '/api/launcher/vehicles/11/vehicles/501/tow');
  });
})();
