// Injected into every window by arcade_profile_window_test.py (after korvi-drive's probe kit). The
// launcher window opens the arcade; the arcade window's profile store records a match result worth 500
// Bones. The launcher window sees it arrive, then saves a setting of its own from a copy that lost the
// arcade profile again (as one that missed the event would hold it). The arcade window waits
// for that change, forgets it again (as a copy that missed the event would) and buys a Phoenix Feather
// through its profile store. The launcher window reports what its own copy and the core held at each
// step. Both windows reach their stores through the Vue application mounted on #app.
//
// Started again on the prefs.json the first run left (a restart), both windows find the saved profile:
// the launcher window in its preferences, the arcade window in its profile store, which proves it by
// disarming the Phoenix Feather it holds.
(function () {
  'use strict';
  var ipc = window.__KORVI_IPC__;
  var probe = window.korviProbe;
  if (!ipc || !probe || window.top !== window) return;

  function stores() {
    var root = document.querySelector('#app');
    var vue = root && root.__vue_app__;
    var pinia = vue && vue.config.globalProperties.$pinia;
    return pinia ? pinia._s : null;
  }
  function store(id) {
    var all = stores();
    return all ? all.get(id) : null;
  }

  if (window.__KORVI_WINDOW__ === 'gravlox') {
    (async function () {
      await probe.waitFor(function () { return probe.q('[data-test="gravlox-view"]') && store('arcadeProfile'); }, 'the arcade view');
      var app = store('app');
      var arcade = store('arcadeProfile');
      await probe.waitFor(function () { return app.prefsLoaded; }, "the arcade window's preferences");
      if (arcade.profile.items.phoenix) {
        var kept = JSON.parse(JSON.stringify(arcade.profile));
        kept.items.phoenix.armed = false;
        arcade.set(kept);
        await arcade.flush();
        return;
      }
      var won = JSON.parse(JSON.stringify(arcade.profile));
      won.bones = 500;
      won.updatedAt = 1700000000000;
      arcade.set(won);
      await arcade.flush();
      await probe.waitFor(function () { return app.prefs.notifySound === false; }, "the launcher window's change");
      app.prefs = Object.assign({}, app.prefs, { notifySound: true });
      var bought = JSON.parse(JSON.stringify(arcade.profile));
      bought.bones -= 120;
      bought.items.phoenix = { count: 1, armed: true };
      arcade.set(bought);
      await arcade.flush();
    })();
    return;
  }

  probe.run(async function (r) {
    await probe.waitFor(function () { var a = store('app'); return a && a.prefsLoaded && a.ready; }, 'the launcher preferences');
    var app = store('app');
    // The core announces every save with the saved record, in the order of the saves.
    var changes = [];
    ipc.listen('prefs:changed', function (payload) { changes.push(payload); });
    r.before = app.prefs.gravlox === undefined ? 'missing' : app.prefs.gravlox;
    r.opened = await ipc.invoke('gravlox_window', { mode: null }).then(function (v) { return v; }, function (e) { return e; });
    if (r.before && r.before.items && r.before.items.phoenix) {
      await probe.waitFor(function () { var g = app.prefs.gravlox; return g && g.items && g.items.phoenix && g.items.phoenix.armed === false; },
        'the arcade window changing the profile it loaded');
      r.final = await ipc.invoke('get_prefs', {});
      return;
    }
    await probe.waitFor(function () { var g = app.prefs.gravlox; return g && g.bones === 500; }, "the arcade's match result");
    r.afterResult = await ipc.invoke('get_prefs', {});
    // A launcher copy that has not heard of the arcade's save yet must not roll it back.
    app.prefs = Object.assign({}, app.prefs, { gravlox: null });
    r.mainSaved = await app.savePrefs({ notifySound: false });
    // The record of this save itself: the arcade window may save again as soon as it hears of it.
    var ownSave = function () { return changes.find(function (c) { return c && c.notifySound === false; }); };
    await probe.waitFor(ownSave, "the announcement of the launcher window's save");
    r.afterMainSave = ownSave();
    await probe.waitFor(function () { var g = app.prefs.gravlox; return g && g.items && g.items.phoenix; }, 'the purchase in the launcher window');
    r.mainCopy = app.prefs.gravlox;
    r.mainNotifySound = app.prefs.notifySound;
    r.final = await ipc.invoke('get_prefs', {});
  });
})();
