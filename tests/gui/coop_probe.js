// Injected into every window by korvi_gui_coop_test at document start. In the launcher window it opens
// the arcade in classic mode; in the arcade window the player makes a co-op lobby, the server's bot
// joins ready, and the player starts the match. The match runs the real simulation for a few seconds
// with scripted keys and fire while the probe follows the frames the core relays and the step the page
// shows; then the test injects a bad checksum and the heads-up display must show the out-of-step line
// for the rest of the match. The server holds the match's frames until the probe asks for more
// ("__gui_test_frames"), and the probe asks for each batch once the page has stepped the last: the
// match never runs ahead of what the page has shown, so a machine that draws a picture or two a second
// plays the same match. One report goes back through "__gui_test_report"; pictures through
// "__gui_test_shot"; the injection is asked for through "__gui_test_inject".
(function () {
  'use strict';
  var ipc = window.__KORVI_IPC__;
  if (!ipc || window.top !== window) return;
  localStorage.setItem('dvn.legal.accepted', JSON.stringify({ tos: 9999, privacy: 9999, software: 9999, at: 1 }));
  var label = window.__KORVI_WINDOW__;
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function q(sel) { return document.querySelector(sel); }
  function text(sel) { var e = q(sel); return e ? e.textContent.replace(/\s+/g, ' ').trim() : null; }
  // Waits until fn() holds, at most ms; given progress(), the time starts again whenever it changes.
  async function waitFor(fn, what, ms, progress) {
    var limit = ms || 60000;
    var end = Date.now() + limit;
    var last = progress ? progress() : null;
    for (;;) {
      var v = fn();
      if (v) return v;
      if (progress && progress() !== last) {
        last = progress();
        end = Date.now() + limit;
      }
      if (Date.now() > end) throw new Error('waited in vain for ' + what + ' (at ' + location.hash + ')');
      await sleep(40);
    }
  }
  function frame() { return new Promise(function (r) { requestAnimationFrame(function () { r(); }); }); }

  if (label === 'main') {
    (async function () {
      await waitFor(function () { return document.readyState === 'complete'; }, 'the launcher page');
      await sleep(500);
      var first = await ipc.invoke('gravlox_window', { mode: 'classic' }).then(function (v) { return v; }, function (e) { return e; });
      var again = await ipc.invoke('gravlox_window', { mode: 'hardcore' }).then(function (v) { return v; }, function (e) { return e; });
      ipc.invoke('__gui_test_main', { first: first, again: again });
    })();
    return;
  }
  if (label !== 'gravlox') return;

  var OUT_OF_STEP = 'Your game is out of step with the server. Leave and rejoin the lobby if things look wrong.';
  var pageErrors = [];
  var violations = [];
  document.addEventListener('securitypolicyviolation', function (e) {
    violations.push({ directive: e.violatedDirective || e.effectiveDirective, blocked: String(e.blockedURI || ''),
      source: String(e.sourceFile || '') + ':' + e.lineNumber });
  }, true);
  window.addEventListener('error', function (e) { pageErrors.push(String(e.message) + ' at ' + e.filename + ':' + e.lineno); });
  window.addEventListener('unhandledrejection', function (e) {
    pageErrors.push('unhandled rejection: ' + String(e.reason && e.reason.message ? e.reason.message : e.reason));
  });

  // The match's frames as the core relays them to this window, next to the page's own listener.
  var relayed = [];
  var batches = { gaps: 0 };
  ipc.listen('gravlox:net', function (payload) {
    var f;
    try { f = JSON.parse(payload); } catch (_) { return; }
    if (!f || f.t !== 'f' || !Array.isArray(f.f)) return;
    if (f.k === 0 && relayed.length > 0) relayed = [];  // a new match
    if (f.k !== relayed.length) batches.gaps++;
    for (var i = 0; i < f.f.length; i++) relayed[f.k + i] = JSON.stringify(f.f[i]);
  });
  // FNV-1a over the first n relayed frames, each written compactly and ended by a line feed.
  function digest(n) {
    var h = 0x811c9dc5;
    for (var i = 0; i < n; i++) {
      var s = (relayed[i] || '') + '\n';
      for (var j = 0; j < s.length; j++) {
        h ^= s.charCodeAt(j);
        h = Math.imul(h, 0x01000193) >>> 0;
      }
    }
    return h >>> 0;
  }
  function tick() {
    var g = q('[data-test="gx-game"]');
    return g ? Number(g.getAttribute('data-tick')) : -1;
  }
  function netLine() { return text('[data-test="gx-net"]') || ''; }
  function key(type, code) {
    window.dispatchEvent(new KeyboardEvent(type, { code: code, bubbles: true, cancelable: true }));
  }
  function mouse(el, type) {
    var r = el.getBoundingClientRect();
    var init = { bubbles: true, cancelable: true, button: 0, clientX: r.left + r.width / 2 + 120, clientY: r.top + r.height / 2 };
    (type === 'mouseup' ? window : el).dispatchEvent(new MouseEvent(type, init));
  }

  (async function () {
    var r = {};
    try {
      await waitFor(function () { return q('[data-test="coop-panel"]'); }, 'the co-op panel', 120000);
      r.hash = location.hash;
      r.microphone = await navigator.mediaDevices.getUserMedia({ audio: true }).then(function () { return 'allowed'; },
        function (e) { return 'refused: ' + e.name; });
      q('[data-test="coop-tab-coop"]').click();
      await frame();
      q('[data-test="coop-create"]').click();
      await waitFor(function () { return q('[data-test="coop-lobby-code"]'); }, 'the lobby');
      r.code = text('[data-test="coop-lobby-code"]');
      await waitFor(function () { var b = q('[data-test="coop-start"]'); return b && !b.disabled; }, 'everyone ready');
      r.members = Array.prototype.map.call(document.querySelectorAll('[data-test="coop-member"]'), function (li) {
        return li.textContent.replace(/\s+/g, ' ').trim();
      });
      await document.fonts.ready;
      await frame();
      await ipc.invoke('__gui_test_shot', { name: 'coop-lobby' });
      q('[data-test="coop-start"]').click();

      // The match: the page steps the frames the server sends, and the server sends the frames asked for.
      // A wait fails only once the page's step has stood still for idleMs (two minutes unless given).
      var allowed = 0;
      async function play(frames, what, idleMs) {
        allowed += frames;
        await ipc.invoke('__gui_test_frames', { upTo: allowed });
        await waitFor(function () { return tick() >= allowed; }, what + ' (frame ' + allowed + ')', idleMs || 120000, tick);
      }
      await waitFor(function () { return q('[data-test="gx-game"]'); }, 'the co-op match', 120000);
      // The first step waits on the match view's first picture: drawn in software on a busy machine, its
      // lit 3D scene can take minutes.
      await play(1, 'the co-op match stepping', 300000);
      var game = q('[data-test="gx-game"]');
      r.startTick = tick();
      r.samples = [];
      // How often the page drew meanwhile (for the log: the pacing copes with slow drawing by catching up).
      var drawn = 0;
      var counting = true;
      (function count() { if (counting) { drawn++; requestAnimationFrame(count); } })();
      var playFrom = performance.now();
      var codes = ['KeyW', 'KeyD', 'KeyS', 'KeyA', 'KeyW', 'KeyD'];
      for (var i = 0; i < codes.length; i++) {
        key('keydown', codes[i]);
        mouse(game, 'mousemove');
        mouse(game, 'mousedown');
        // The game loop offers the held keys on its next picture; then 0.7 s of match with them held.
        await frame();
        await frame();
        await play(42, 'the page playing with ' + codes[i] + ' held');
        mouse(game, 'mouseup');
        key('keyup', codes[i]);
        r.samples.push({ tick: tick(), relayed: relayed.length, line: netLine() });
      }
      counting = false;
      r.animationFramesPerSecond = Math.round(drawn * 1000 / (performance.now() - playFrom));
      // Every frame relayed so far gets stepped, and by then the page has stepped no frame it was not sent.
      var mark = relayed.length;
      await waitFor(function () { return tick() >= mark; }, 'the page stepping the ' + mark + ' frames relayed', 120000, tick);
      r.stepped = tick();
      var gl = q('[data-test="gx-canvas-3d"]');
      r.view = gl && getComputedStyle(gl).display !== 'none' ? '3d' : '2d';
      r.relayed = mark;
      r.gaps = batches.gaps;
      r.digest = digest(r.relayed);
      // What the frames carried: an entry for each player; this player's own moves and shots back from
      // the server; the bot idle.
      r.entries = {};
      r.ownMoves = 0;
      r.ownShots = 0;
      r.botInputs = 0;
      for (var k = 0; k < r.relayed; k++) {
        var f = JSON.parse(relayed[k]);
        var n = Array.isArray(f[0]) ? f[0].length : -1;
        r.entries[n] = (r.entries[n] || 0) + 1;
        var me = Array.isArray(f[0]) ? f[0][0] : null;
        if (Array.isArray(me) && (me[0] !== 0 || me[1] !== 0)) r.ownMoves++;
        if (Array.isArray(me) && me[4] % 2 === 1) r.ownShots++;
        if (Array.isArray(f[0]) && f[0][1] != null) r.botInputs++;
      }
      await ipc.invoke('__gui_test_shot', { name: 'coop-match' });

      // A bad checksum in the next frame: the line shows and stays while the match runs on.
      var injected = await ipc.invoke('__gui_test_inject', {});
      r.injectedAt = injected;
      await play(1, 'the page stepping the frame with the bad checksum');
      await waitFor(function () { return netLine().indexOf(OUT_OF_STEP) >= 0; }, 'the out-of-step line', 120000);
      r.driftTick = tick();
      r.driftLine = text('[data-test="gx-net"]');
      // Three seconds of frames later.
      var later = r.driftTick + 180;
      await play(later - allowed, 'the match running on');
      r.laterTick = tick();
      r.laterLine = text('[data-test="gx-net"]');
      r.laterBad = !!q('[data-test="gx-net"].bad');
      await document.fonts.ready;
      await ipc.invoke('__gui_test_shot', { name: 'coop-out-of-step' });
    } catch (e) {
      r.scriptError = String(e && e.message ? e.message : e);
    }
    r.pageErrors = pageErrors;
    r.violations = violations;
    ipc.invoke('__gui_test_report', r);
  })();
})();
