// Injected into the "gravlox" test window. On the app's page it moves itself to about:blank, a page
// that is not the app's own (the test lets that one navigation through); there it tries a command
// every window of that label is granted, which must be refused because of the page's origin.
(function () {
  'use strict';
  if (location.protocol === 'korvi:') {
    window.addEventListener('load', function () { location.href = 'about:blank'; });
    return;
  }
  var ipc = window.__KORVI_IPC__;
  if (!ipc) return;
  window.addEventListener('load', async function () {
    var r = {};
    r.foreign = await ipc.invoke('app_info', {}).then(function (v) { return { ok: true, value: v }; },
                                                       function (e) { return { ok: false, value: e }; });
    await ipc.invoke('__gui_test_report', r);
  });
})();
