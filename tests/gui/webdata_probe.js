// Injected into the launcher window by korvi_gui_webdata_test at document start. The player opens a
// wiki page, searches the wiki and runs the connection check; the core answers from the loopback
// stand-ins. One report goes back through "__gui_test_report"; pictures through "__gui_test_shot".
(function () {
  'use strict';
  var ipc = window.__KORVI_IPC__;
  if (!ipc || window.top !== window) return;
  localStorage.setItem('dvn.legal.accepted', JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 }));

  var violations = [];
  var pageErrors = [];
  document.addEventListener('securitypolicyviolation', function (e) {
    violations.push({ directive: e.violatedDirective || e.effectiveDirective, blocked: String(e.blockedURI || '') });
  }, true);
  window.addEventListener('error', function (e) { pageErrors.push(String(e.message)); });
  window.addEventListener('unhandledrejection', function (e) {
    pageErrors.push('unhandled rejection: ' + (e.reason && e.reason.message ? e.reason.message : JSON.stringify(e.reason)));
  });

  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function q(sel) { return document.querySelector(sel); }
  function text(sel) { var e = q(sel); return e ? e.textContent.trim() : null; }
  async function waitFor(fn, what, ms) {
    var end = Date.now() + (ms || 60000);
    for (;;) {
      var v = fn();
      if (v) return v;
      if (Date.now() > end) throw new Error('waited in vain for ' + what + ' (at ' + location.hash + ')');
      await sleep(40);
    }
  }
  function frame() { return new Promise(function (r) { requestAnimationFrame(function () { r(); }); }); }
  async function shot(name) {
    await document.fonts.ready;
    await frame();
    await frame();
    await sleep(250);
    return ipc.invoke('__gui_test_shot', { name: name });
  }

  (async function () {
    var r = {};
    try {
      await waitFor(function () { return location.hash === '#/home'; }, 'the home frame');
      location.hash = '#/wiki/guides/cars';
      await waitFor(function () { return text('[data-test="wiki-title"]') === 'Cars'; }, 'the wiki page');
      r.title = text('[data-test="wiki-title"]');
      r.richText = text('.rich-text');
      r.kept = document.querySelectorAll('.rich-text script, .rich-text [onclick]').length;
      r.crumbs = Array.prototype.map.call(document.querySelectorAll('.wiki-crumbs a'), function (a) { return a.textContent.trim(); });
      // The tree loads beside the page: give it a moment to arrive and open the page's root.
      r.rootOpen = await waitFor(function () { return q('.wiki-group[data-root="guides"] .wiki-children'); }, 'the open root')
        .then(function () { return true; }, function () { return false; });
      await shot('wiki-page');

      var input = q('[data-test="wiki-search"]');
      input.value = 'two words';
      input.dispatchEvent(new Event('input'));
      await waitFor(function () { return q('[data-test="wiki-hit"]'); }, 'search hits');
      r.hit = text('[data-test="wiki-hit"] .wiki-hit-title');
      await shot('wiki-search');
      q('[data-test="wiki-hit"]').click();
      await waitFor(function () { return location.hash === '#/wiki/guides/bikes' && text('[data-test="wiki-title"]') === 'Bikes'; },
        'the chosen page');
      r.chosen = location.hash;

      location.hash = '#/wiki/old/cars';
      await waitFor(function () { return location.hash === '#/wiki/guides/cars'; }, 'the moved page');
      r.moved = location.hash;

      location.hash = '#/connection';
      await waitFor(function () { return q('[data-test="verdict"]'); }, 'the verdict');
      r.verdict = q('[data-test="verdict"]').getAttribute('data-verdict');
      r.icons = Array.prototype.map.call(document.querySelectorAll('.netcheck-row'), function (e) {
        return e.getAttribute('data-id') + ':' + e.getAttribute('data-icon');
      });
      r.gameVcLine = text('.netcheck-row[data-id="game_vc"] [data-test="row-line"]');
      await shot('connection');
    } catch (e) {
      r.scriptError = String(e && e.message ? e.message : e);
    }
    r.violations = violations;
    r.pageErrors = pageErrors;
    await ipc.invoke('__gui_test_report', r);
  })();
})();
