// Injected into every window by korvi_gui_coop_test at document start. In the launcher window it opens
// the arcade in classic mode; in the arcade window the player makes a co-op lobby, the server's bot
// joins ready, and the player starts the match. One report goes back through "__gui_test_report";
// pictures through "__gui_test_shot".
(function () {
  'use strict';
  var ipc = window.__KORVI_IPC__;
  if (!ipc || window.top !== window) return;
  localStorage.setItem('dvn.legal.accepted', JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 }));
  var label = window.__KORVI_WINDOW__;
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function q(sel) { return document.querySelector(sel); }
  function text(sel) { var e = q(sel); return e ? e.textContent.replace(/\s+/g, ' ').trim() : null; }
  async function waitFor(fn, what, ms) {
    var end = Date.now() + (ms || 10000);
    for (;;) {
      var v = fn();
      if (v) return v;
      if (Date.now() > end) throw new Error('waited in vain for ' + what + ' (at ' + location.hash + ')');
      await sleep(40);
    }
  }
  function frame() { return new Promise(function (r) { requestAnimationFrame(function () { r(); }); }); }

  if (label === 'main') {
    (async function () {
      await waitFor(function () { return document.readyState === 'complete'; }, 'the launcher page', 20000);
      await sleep(500);
      var first = await ipc.invoke('gravlox_window', { mode: 'classic' }).then(function (v) { return v; }, function (e) { return e; });
      var again = await ipc.invoke('gravlox_window', { mode: 'hardcore' }).then(function (v) { return v; }, function (e) { return e; });
      ipc.invoke('__gui_test_main', { first: first, again: again });
    })();
    return;
  }
  if (label !== 'gravlox') return;

  var pageErrors = [];
  window.addEventListener('error', function (e) { pageErrors.push(String(e.message)); });
  (async function () {
    var r = {};
    try {
      await waitFor(function () { return q('[data-test="coop-panel"]'); }, 'the co-op panel', 20000);
      r.hash = location.hash;
      r.microphone = await navigator.mediaDevices.getUserMedia({ audio: true }).then(function () { return 'allowed'; },
        function (e) { return 'refused: ' + e.name; });
      q('[data-test="coop-tab-coop"]').click();
      await frame();
      q('[data-test="coop-create"]').click();
      await waitFor(function () { return q('[data-test="coop-lobby-code"]'); }, 'the lobby', 20000);
      r.code = text('[data-test="coop-lobby-code"]');
      await waitFor(function () { var b = q('[data-test="coop-start"]'); return b && !b.disabled; }, 'everyone ready', 10000);
      r.members = Array.prototype.map.call(document.querySelectorAll('[data-test="coop-member"]'), function (li) {
        return li.textContent.replace(/\s+/g, ' ').trim();
      });
      await document.fonts.ready;
      await frame();
      await ipc.invoke('__gui_test_shot', { name: 'coop-lobby' });
      q('[data-test="coop-start"]').click();
      await sleep(1500);
    } catch (e) {
      r.scriptError = String(e && e.message ? e.message : e);
    }
    r.pageErrors = pageErrors;
    ipc.invoke('__gui_test_report', r);
  })();
})();
