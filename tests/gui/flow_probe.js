// Injected into the launcher window by korvi_gui_flow_test at document start. Walks a player's first
// start (splash, legal acceptance, home, command palette, settings) and reports one object per walk
// through "__gui_test_report". Keys are pressed by the test program on the web view itself; pictures
// are taken by it through "__gui_test_shot". The first walk ends by switching to Bosnian and starting
// the page again, with the acceptance forgotten, for the second walk.
(function () {
  'use strict';
  var ipc = window.__KORVI_IPC__;
  if (!ipc || window.top !== window) return;

  var violations = [];
  var pageErrors = [];
  var consoleErrors = [];
  function describe(v) {
    if (v && typeof v === 'object' && typeof v.message === 'string') return v.message + (v.stack ? '\n' + v.stack : '');
    try { return typeof v === 'string' ? v : JSON.stringify(v); } catch (_) { return String(v); }
  }
  document.addEventListener('securitypolicyviolation', function (e) {
    violations.push({ directive: e.violatedDirective || e.effectiveDirective, blocked: String(e.blockedURI || ''),
      source: String(e.sourceFile || '') + ':' + e.lineNumber });
  }, true);
  window.addEventListener('error', function (e) {
    pageErrors.push(String(e.message) + ' at ' + e.filename + ':' + e.lineno);
  });
  window.addEventListener('unhandledrejection', function (e) {
    pageErrors.push('unhandled rejection: ' + describe(e.reason));
  });
  var realError = console.error;
  console.error = function () {
    consoleErrors.push(Array.prototype.map.call(arguments, describe).join(' ').slice(0, 300));
    return realError.apply(console, arguments);
  };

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
  function key(k) { return ipc.invoke('__gui_test_key', { key: k }); }
  function click(sel) {
    var e = q(sel);
    if (!e) throw new Error('no ' + sel + ' (at ' + location.hash + ')');
    e.click();
  }
  function selectedId() {
    var e = q('.palette-item[data-selected="true"]');
    return e ? e.getAttribute('data-id') : null;
  }

  var phase = ipc.invoke('__gui_test_phase', {});

  (async function () {
    var lang = await phase;
    var r = { lang: lang };
    try {
      // The start-up holds the splash until the legal versions arrive; the test lets them through
      // once the picture is taken.
      await waitFor(function () { return q('[data-test="splash"]'); }, 'the splash');
      r.splashShown = true;
      await shot('1-splash-' + lang);

      await waitFor(function () { return location.hash === '#/legal' && q('[data-test="accept"]'); }, 'the legal page');
      r.legalAt = location.hash;
      r.legalTitle = text('.legal-title');
      await shot('2-legal-' + lang);
      click('[data-test="tick-tos"]');
      click('[data-test="tick-privacy"]');
      await frame();
      r.acceptDisabledWithTwo = q('[data-test="accept"]').disabled === true;
      click('[data-test="tick-software"]');
      await frame();
      click('[data-test="accept"]');

      await waitFor(function () {
        return location.hash === '#/home' && q('[data-test="version"]') && q('.rail [data-game="rp"]');
      }, 'the home frame');
      r.homeAt = location.hash;
      r.version = text('[data-test="version"]');
      r.searchText = text('[data-test="open-palette"] .topbar-search-text');
      await shot('3-home-' + lang);

      await key('ctrl+k');
      await waitFor(function () { return q('[data-test="palette"]'); }, 'the palette after Ctrl+K');
      r.paletteOpened = true;
      await waitFor(function () { return document.activeElement === q('[data-test="palette-input"]'); }, 'the palette input to have focus');
      await shot('4-palette-' + lang);
      var query = lang === 'en' ? 'set' : 'postavke';
      await key(query);
      await waitFor(function () { return q('[data-test="palette-input"]').value === query; }, 'the typed query');
      await waitFor(function () { return q('.palette-item[data-id="screen:/settings"]'); }, 'Settings in the palette');
      await sleep(100);
      var first = q('.palette-item');
      r.firstItem = first ? first.getAttribute('data-id') : null;
      for (var i = 0; i < 10 && selectedId() !== 'screen:/settings'; i++) {
        await key('down');
        await frame();
      }
      r.selected = selectedId();
      await shot('5-palette-search-' + lang);
      await key('enter');

      await waitFor(function () { return location.hash === '#/settings' && q('[data-test="settings"] h1'); }, 'the settings page');
      r.settingsAt = location.hash;
      r.paletteStillOpen = !!q('[data-test="palette"]');
      r.settingsTitle = text('[data-test="settings"] h1');
      r.docLang = document.documentElement.lang;
      await sleep(300);
      await shot('6-settings-' + lang);

      if (lang === 'en') {
        click('[data-test="lang-bs"]');
        await waitFor(function () {
          return text('[data-test="settings"] h1') === 'Postavke' && document.documentElement.lang === 'bs';
        }, 'settings in Bosnian');
        r.switchedTitle = text('[data-test="settings"] h1');
        r.switchedDocLang = document.documentElement.lang;
        var prefs = await ipc.invoke('get_prefs', {});
        r.savedLanguage = prefs && prefs.language;
      }
    } catch (e) {
      r.scriptError = describe(e);
    }
    r.violations = violations.slice();
    r.pageErrors = pageErrors.slice();
    r.consoleErrors = consoleErrors.slice();
    r.foreignRequests = performance.getEntriesByType('resource').map(function (e) { return e.name; })
      .filter(function (n) { return n.indexOf('korvi://') !== 0; });
    r.last = lang !== 'en' || !!r.scriptError;
    if (!r.last) {
      // Start again as a player who has not accepted yet: the page comes up in Bosnian from the core.
      localStorage.removeItem('dvn.legal.accepted');
      await ipc.invoke('__gui_test_again', {});
    }
    await ipc.invoke('__gui_test_report', r);
    if (!r.last) {
      history.replaceState(null, '', location.href.split('#')[0] + '#/');
      location.reload();
    }
  })();
})();
