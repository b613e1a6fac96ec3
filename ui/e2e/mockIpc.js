// Installed into the page before its scripts run: a stand-in for the shell's command channel that
// answers like the core and records every call, plus a record of policy violations.
(() => {
  const answers = {
    app_info: { version: '0.21.2', os: 'linux', arch: 'x86_64', debug: false },
    get_prefs: { language: 'en', region: 'en' },
  };
  const calls = [];
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push({ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample });
  });
  window.__korviTest = { calls, violations };
  window.__KORVI_IPC__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      if (cmd.startsWith('plugin:')) return Promise.resolve(null);
      if (cmd in answers) return Promise.resolve(answers[cmd]);
      return Promise.reject({ kind: 'local', message: 'The test has no answer for ' + cmd });
    },
    listen() {
      return () => {};
    },
  };
})();
