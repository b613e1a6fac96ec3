// Injected into the main window by korvi_gui_window_test at document start. Drives the page through
// the real command channel and reports one result object through "__gui_test_report".
(function () {
  'use strict';
  var ipc = window.__KORVI_IPC__;
  if (!ipc) return;
  var violations = [];
  document.addEventListener('securitypolicyviolation', function (e) {
    violations.push({ directive: e.violatedDirective || e.effectiveDirective, blocked: String(e.blockedURI || '') });
  }, true);

  function settle(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  // Waits until fn() holds, at most ms (generous: a busy machine may take its time); says whether it held.
  async function until(fn, ms) {
    var end = Date.now() + ms;
    while (!fn()) {
      if (Date.now() > end) return false;
      await settle(25);
    }
    return true;
  }
  function outcome(p) {
    return p.then(function (v) { return { ok: true, value: v }; }, function (e) { return { ok: false, value: e }; });
  }
  function raw(message) {
    return outcome(new Promise(function (resolve, reject) {
      window.webkit.messageHandlers.korvi.postMessage(message).then(resolve, function (e) {
        var t = e && typeof e.message === 'string' ? e.message : String(e);
        try { reject(JSON.parse(t)); } catch (_) { reject(t); }
      });
    }));
  }

  window.addEventListener('load', async function () {
    var r = {};
    try {
      await settle(300);
      r.pageViolations = violations.slice();
      r.inShell = typeof window.__KORVI_IPC__ === 'object' && Object.isFrozen(window.__KORVI_IPC__);

      // app_info through the channel, shown in the page and read back.
      r.appInfo = await outcome(ipc.invoke('app_info', {}));
      var shown = document.createElement('p');
      shown.id = 'korvi-gui-test-version';
      shown.textContent = r.appInfo.ok ? 'Korvi ' + r.appInfo.value.version : 'failed';
      document.body.appendChild(shown);
      r.shownText = document.getElementById('korvi-gui-test-version').textContent;

      // Answers keep the member order the core wrote, call after call.
      r.ordered = [];
      for (var i = 0; i < 5; i++) r.ordered.push(JSON.stringify(await ipc.invoke('__gui_test_ordered', {})));
      r.prefs = [];
      for (var j = 0; j < 5; j++) r.prefs.push(JSON.stringify(await ipc.invoke('get_prefs', {})));
      r.prefsAsWritten = JSON.stringify(JSON.parse(await ipc.invoke('__gui_test_prefs_text', {})));

      // Refusals of the channel.
      r.notGranted = await outcome(ipc.invoke('gravlox_net_send', { text: 'hello' }));
      r.capitals = await outcome(ipc.invoke('APP_INFO', {}));
      r.unknown = await outcome(ipc.invoke('no_such_command', {}));
      r.big = await outcome(ipc.invoke('app_info', { blob: 'x'.repeat(10 * 1024 * 1024) }));
      r.notJson = await raw('{"cmd": "app_info"');
      r.wrongShape = await raw({ command: 'app_info' });
      r.number = await raw(42);
      r.bigint = await outcome(ipc.invoke('app_info', { n: BigInt(1) }));

      // Events: to every window, to this window's label, to another label.
      var got = [];
      ['test:all', 'test:main', 'test:gravlox'].forEach(function (name) {
        ipc.listen(name, function (payload) { got.push({ name: name, payload: payload }); });
      });
      var stop = ipc.listen('test:all', function () { got.push({ name: 'stopped listener ran' }); });
      stop();
      r.emitAsked = await outcome(ipc.invoke('__gui_test_emit', {}));
      // The core emits test:all, test:gravlox and test:main in this order: once the last is here, a
      // misdelivered one would be too.
      var named = function (n) { return got.some(function (e) { return e.name === n; }); };
      await until(function () { return named('test:all') && named('test:main'); }, 60000);
      r.events = got;

      // The policy is enforced: an inline script is refused.
      var before = violations.length;
      var s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(s);
      await until(function () { return violations.length > before; }, 60000);
      r.inlineRan = window.__inlineRan === true;
      r.inlineViolations = violations.slice(before);

      // New windows and permissions.
      var opened = window.open('http://127.0.0.1:65000/', '_blank');
      r.windowOpen = opened === null || opened === undefined;
      r.notification = typeof Notification === 'undefined' ? 'absent' : await Notification.requestPermission();
      r.geolocation = await new Promise(function (resolve) {
        if (!navigator.geolocation) return resolve('absent');
        navigator.geolocation.getCurrentPosition(function () { resolve('granted'); },
                                                 function (e) { resolve('error ' + e.code); }, { timeout: 3000 });
      });

      // Navigation away from the app is refused: the page stays.
      var here = location.href;
      location.href = 'http://127.0.0.1:65000/elsewhere';
      await settle(700);
      r.stayed = location.href === here;
    } catch (e) {
      r.scriptError = String(e && e.stack || e);
    }
    await ipc.invoke('__gui_test_report', r);
  });
})();
