// Injected into every window by gravlox_window_test.py (after korvi-drive's probe kit). The launcher
// window opens the arcade's game page and presses Play, which opens the arcade window. There the player
// starts a solo match, walks and fires through the first round, and waits: the test starts a program
// named like FiveM, the game watcher reports it running and the match pauses. Only then does the
// player end the match from the pause menu, so a banked result proves the pause. The launcher window
// reports what reached the core.
(function () {
  'use strict';
  var ipc = window.__KORVI_IPC__;
  var probe = window.korviProbe;
  if (!ipc || !probe || window.top !== window) return;

  function key(type, code) {
    window.dispatchEvent(new KeyboardEvent(type, { code: code, bubbles: true, cancelable: true }));
  }
  function mouse(el, type) {
    var r = el.getBoundingClientRect();
    var init = { bubbles: true, cancelable: true, button: 0, clientX: r.left + r.width / 2 - 150, clientY: r.top + r.height / 2 };
    (type === 'mouseup' ? window : el).dispatchEvent(new MouseEvent(type, init));
  }

  // The arcade window tells the launcher window how far it got through the shared local storage: its
  // step and the match's tick, or why it stopped.
  var STATUS = 'korvi.probe.arcade';
  function tick() {
    var g = probe.q('[data-test="gx-game"]');
    return g ? Number(g.getAttribute('data-tick')) : -1;
  }
  // Waits until fn() holds for as long as progress() keeps changing; fails once progress() has stood
  // still for idleMs. The match's own time runs on frames (a few ticks each at most): on a machine that
  // draws a frame a second its first round starts minutes after Play.
  async function waitWhileMoving(fn, progress, what, idleMs) {
    var last = progress();
    var until = Date.now() + idleMs;
    for (;;) {
      var v = fn();
      if (v) return v;
      var now = progress();
      if (now !== last) {
        last = now;
        until = Date.now() + idleMs;
      }
      if (Date.now() > until) throw new Error('waited in vain for ' + what + ': it stood still at ' + now);
      await probe.sleep(25);
    }
  }

  if (window.__KORVI_WINDOW__ === 'gravlox') {
    var step = 'the arcade menu';
    var tell = function () { localStorage.setItem(STATUS, JSON.stringify({ step: step, tick: tick() })); };
    var telling = setInterval(tell, 2000);
    (async function () {
      await probe.waitFor(function () { return probe.q('[data-test="gx-play"]'); }, 'the arcade menu', 300000);
      step = 'the first round';
      tell();
      probe.q('[data-test="gx-play"]').click();
      // Opening the windows moves the focus about, and a solo match pauses when its window loses it.
      await waitWhileMoving(function () {
        var resume = probe.q('[data-test="gx-resume"]');
        if (resume) resume.click();
        return probe.q('[data-test="gx-hud"][data-phase="active"]');
      }, tick, 'the first round', 180000);
      step = 'playing the first round';
      tell();
      var game = probe.q('[data-test="gx-game"]');
      var codes = ['KeyW', 'KeyA', 'KeyS', 'KeyD'];
      for (var i = 0; i < codes.length; i++) {
        key('keydown', codes[i]);
        mouse(game, 'mousemove');
        mouse(game, 'mousedown');
        await new Promise(function (r) { setTimeout(r, 700); });
        mouse(game, 'mouseup');
        key('keyup', codes[i]);
      }
      await probe.shot('gravlox-round').catch(function () {});
      step = 'the pause for the running game';
      tell();
      // The game starts, the watcher sees it and the window hears of it on the launcher's time, not the
      // match's.
      await probe.waitFor(function () { return probe.q('[data-test="gx-game"][data-paused="true"]'); }, 'the pause for the running game', 300000);
      await probe.shot('gravlox-paused').catch(function () {});
      step = 'ending the match';
      tell();
      probe.q('[data-test="gx-end"]').click();
      await probe.waitFor(function () { return probe.q('[data-test="gx-end-confirm"]'); }, 'the confirmation', 120000);
      probe.q('[data-test="gx-end-confirm"]').click();
      await probe.waitFor(function () { return probe.q('[data-test="gx-over"]'); }, 'the results', 120000);
      await probe.shot('gravlox-results').catch(function () {});
      step = 'done';
      tell();
    })().catch(function (e) {
      step = 'stopped: ' + String(e && e.message || e);
      tell();
      clearInterval(telling);
    });
    return;
  }

  probe.run(async function (r) {
    await probe.waitFor(function () {
      var root = document.querySelector('#app');
      var pinia = root && root.__vue_app__ && root.__vue_app__.config.globalProperties.$pinia;
      var app = pinia && pinia._s.get('app');
      return app && app.prefsLoaded && app.ready;
    }, 'the launcher preferences');
    await probe.signIn('ana@example.com', 'correct horse');
    await probe.waitFor(function () { return location.hash === '#/home'; }, 'home');
    location.hash = '#/games/gravlox';
    await probe.waitFor(function () { return probe.q('[data-test="gx-page-play"]'); }, 'the game page');
    r.nextRank = (probe.q('[data-test="gx-page-next"]') || {}).textContent;
    await probe.shot('gravlox-page');
    localStorage.removeItem(STATUS);
    probe.q('[data-test="gx-page-play"]').click();
    // The banked match, for as long as the arcade window gets on: it fails once the arcade window has
    // stopped, or has told nothing new for five minutes.
    var done = null;
    await waitWhileMoving(function () {
      ipc.invoke('get_prefs', {}).then(function (p) { done = p; }, function () {});
      var g = done && done.gravlox;
      if (g && g.stats && g.stats.games === 1) return true;
      var told = JSON.parse(localStorage.getItem(STATUS) || '{"step":""}');
      if (told.step.indexOf('stopped: ') === 0) throw new Error('the arcade window ' + told.step);
      return false;
    }, function () { return localStorage.getItem(STATUS); }, 'the banked match', 300000);
    r.profile = done.gravlox;
  });
})();
