// Installed into the page before its scripts run: a stand-in for the shell's command channel that
// answers like the core and records every call, plus a record of policy violations. A test can
// change the answers for the next load through local storage ("__korvi_e2e": {sessions, failing,
// prefs, feed}).
(() => {
  let scenario = {};
  try {
    scenario = JSON.parse(localStorage.getItem('__korvi_e2e') || '{}') || {};
  } catch {
    scenario = {};
  }
  const sessions = scenario.sessions || {};
  let prefs = Object.assign({ language: 'en', region: 'en', clips: { enabled: false, seconds: 30 } }, scenario.prefs || {});
  const answers = {
    app_info: () => ({ version: '0.21.2', os: 'linux', arch: 'x86_64', debug: false }),
    get_prefs: () => prefs,
    set_prefs: (a) => {
      prefs = a.prefs;
      return prefs;
    },
    session_info: () =>
      ['en', 'bs', 'vc'].map((region) => ({
        region,
        signedIn: !!sessions[region],
        username: sessions[region] ? 'ana' : '',
        issuedAtMs: sessions[region] ? 1 : 0,
        persisted: !!sessions[region],
        idleDays: 30,
        maxDays: 90,
      })),
    public_feed: (a) => (a.feed === 'legal_versions' ? scenario.feed || {} : {}),
    server_status_all: () => ({
      en: { online: true, players: 42, maxPlayers: 128, queue: 0 },
      bs: { online: false, players: 0, maxPlayers: 0, queue: 0 },
      vc: { online: true, players: 0, maxPlayers: 64, queue: 0 },
    }),
    update_state: () => ({ current: '0.21.2', phase: 'up_to_date', mandatory: false, lastCheckMs: 0, nextCheckMs: 0, waitingForGame: false }),
    api_request: (a) => (a.path === '/api/launcher/me' ? { username: 'ana', playerId: 7 } : {}),
    presence_screen: () => null,
    wiki_get: (a) => ({ results: [{ id: 1, title: 'Settings and keybinds', slug: 'settings-keybinds' }, { id: 2, title: 'Getting started: ' + a.arg, slug: 'start' }] }),
    legal_accept: () => null,
  };
  const calls = [];
  const violations = [];
  const listeners = new Map();
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push({ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample });
  });
  window.__korviTest = {
    calls,
    violations,
    emit(event, payload) {
      for (const h of [...(listeners.get(event) || [])]) h(payload);
    },
  };
  window.__KORVI_IPC__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      if (cmd.startsWith('plugin:')) return Promise.resolve(null);
      const failing = (scenario.failing || {})[cmd];
      if (failing) return Promise.reject(failing);
      if (cmd in answers) return Promise.resolve(answers[cmd](args));
      return Promise.reject({ kind: 'local', message: 'The test has no answer for ' + cmd });
    },
    listen(event, handler) {
      const set = listeners.get(event) || new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
})();
