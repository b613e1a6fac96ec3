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

  if (window.__KORVI_WINDOW__ === 'gravlox') {
    (async function () {
      await probe.waitFor(function () { return probe.q('[data-test="gx-play"]'); }, 'the arcade menu', 120000);
      probe.q('[data-test="gx-play"]').click();
      // Opening the windows moves the focus about, and a solo match pauses when its window loses it.
      await probe.waitFor(function () {
        var resume = probe.q('[data-test="gx-resume"]');
        if (resume) resume.click();
        return probe.q('[data-test="gx-hud"][data-phase="active"]');
      }, 'the first round', 180000);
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
      await probe.waitFor(function () { return probe.q('[data-test="gx-game"][data-paused="true"]'); }, 'the pause for the running game', 120000);
      await probe.shot('gravlox-paused').catch(function () {});
      probe.q('[data-test="gx-end"]').click();
      await probe.waitFor(function () { return probe.q('[data-test="gx-end-confirm"]'); }, 'the confirmation');
      probe.q('[data-test="gx-end-confirm"]').click();
      await probe.waitFor(function () { return probe.q('[data-test="gx-over"]'); }, 'the results');
      await probe.shot('gravlox-results').catch(function () {});
    })();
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
    probe.q('[data-test="gx-page-play"]').click();
    var done = null;
    await probe.waitFor(function () {
      ipc.invoke('get_prefs', {}).then(function (p) { done = p; }, function () {});
      var g = done && done.gravlox;
      return g && g.stats && g.stats.games === 1;
    }, 'the banked match', 400000);
    r.profile = done.gravlox;
  });
})();
