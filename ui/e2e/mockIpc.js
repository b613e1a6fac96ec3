// Installed into the page before its scripts run: a stand-in for the shell's command channel that
// answers like the core and records every call, plus a record of policy violations. A test sets the
// answers for the next load through local storage ("__korvi_e2e"):
//   sessions  {en: true | {username, persisted, issuedAtMs}, ...}: the regions signed in at start;
//   portal    a fixture: the scripted answers of the account portals (see portal/README.md), from
//             which api_request, api_upload, api_image, open_ucp, api_login and api_logout answer;
//   failing   {command: error}: commands that fail with that error;
//   prefs, feed: the preferences record and the legal versions feed;
//   feeds     {kind: answer, "kind.region": answer}: the public feeds (an answer {"__error": error} fails).
// The harness puts the core's status table in window.__KORVI_STATUSES__ first (portal/statuses.json)
// and defines korviBridge(), the channel itself (harness.mjs).
(() => {
  let scenario = {};
  try {
    scenario = JSON.parse(localStorage.getItem('__korvi_e2e') || '{}') || {};
  } catch {
    scenario = {};
  }
  const REGIONS = ['en', 'bs', 'vc'];
  const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

  // Sessions: what session_info reports, changed by sign-in, sign-out and expiry.
  const sessions = {};
  for (const region of REGIONS) {
    const s = (scenario.sessions || {})[region];
    sessions[region] = s
      ? { signedIn: true, username: 'ana', issuedAtMs: 1, persisted: true, ...(isObject(s) ? s : {}) }
      : { signedIn: false, username: '', issuedAtMs: 0, persisted: true };
  }

  // The portal fixture: the first entries that match a request answer it in list order, the last repeating.
  const fixture = Array.isArray(scenario.portal) ? scenario.portal : [];
  const served = new Map();
  const sameQuery = (want, got) => {
    const a = isObject(want) ? want : {};
    const b = isObject(got) ? got : {};
    const keys = Object.keys(a);
    return keys.length === Object.keys(b).length && keys.every((k) => String(b[k]) === String(a[k]));
  };
  function portal(region, method, path, query) {
    const hits = [];
    fixture.forEach((e, i) => {
      if (e.method !== method || e.path !== path) return;
      if (e.region && e.region !== region) return;
      if (e.query !== undefined && !sameQuery(e.query, query)) return;
      hits.push(i);
    });
    if (!hits.length) return { status: 404, body: null };
    const key = hits.join(',');
    const n = served.get(key) || 0;
    served.set(key, n + 1);
    const e = fixture[hits[Math.min(n, hits.length - 1)]];
    return { status: e.status ?? 200, body: e.body === undefined ? null : e.body };
  }

  // A status outside 200..299 as the core's command error.
  const table = window.__KORVI_STATUSES__;
  function errorFromStatus(status, body) {
    const kind = table.kinds[String(status)] || (status >= 400 && status <= 499 ? table.otherClientError : table.otherwise);
    let message = null;
    if (isObject(body)) {
      for (const m of table.messageMembers) {
        if (typeof body[m] === 'string') {
          message = Array.from(body[m]).slice(0, table.messageChars).join('');
          break;
        }
      }
    }
    if (message === null) message = table.defaultMessages[kind] ?? table.serverAnswered + status;
    return { kind, message, status };
  }
  const ok = (status) => status >= 200 && status <= 299;

  const listeners = new Map();
  function emit(event, payload) {
    for (const h of [...(listeners.get(event) || [])]) h(payload);
  }
  function expire(region) {
    sessions[region] = { signedIn: false, username: '', issuedAtMs: 0, persisted: true };
    emit('session:expired', { region });
  }
  /** A backend call of a page: the fixture's answer, or the error; a 401 ends the region's session. */
  function backend(region, method, path, query, expires = true) {
    const a = portal(region, method, path, query);
    if (ok(a.status)) return a.body;
    const error = errorFromStatus(a.status, a.body);
    if (expires && a.status === 401) expire(region);
    throw error;
  }
  function signIn(region, body) {
    const me = isObject(body.me) ? body.me : null;
    const persisted = scenario.persisted !== false;
    sessions[region] = {
      signedIn: true,
      username: me && typeof me.username === 'string' ? me.username.slice(0, 64) : '',
      issuedAtMs: Date.now(),
      persisted,
    };
    return { me: body.me ?? null, persisted };
  }
  const UPLOAD_PATHS = {
    support_attach: (id) => `/api/support/${id}/attach`,
    appeal_attach: (id) => `/api/appeals/${id}/attach`,
    bug_screenshot: () => '/api/bugs/upload',
    bug_chat_picture: () => '/api/bugs/chat/picture',
    profile_image: () => '/api/profiles/me/edit/image',
  };

  let prefs = Object.assign({ language: 'en', region: 'en', clips: { enabled: false, seconds: 30 } }, scenario.prefs || {});
  const answers = {
    app_info: () => ({ version: '0.21.2', os: 'linux', arch: 'x86_64', debug: false }),
    get_prefs: () => prefs,
    set_prefs: (a) => {
      prefs = { ...a.prefs, approvalsHello: prefs.approvalsHello ?? true };
      emit('prefs:changed', prefs);
      return prefs;
    },
    session_info: () => REGIONS.map((region) => ({ region, ...sessions[region], idleDays: 30, maxDays: 90 })),
    session_touch: () => null,
    api_login: (a) => {
      const region = a.region;
      const answer = portal(region, 'POST', '/api/launcher/login', undefined);
      const body = isObject(answer.body) ? answer.body : {};
      if (answer.status === 428 || body.needs2fa === true) {
        throw { kind: 'needs_two_factor', message: 'Enter the six-digit code from your authenticator app', status: 428 };
      }
      if (!ok(answer.status)) {
        const error = errorFromStatus(answer.status, answer.body);
        if (answer.status === 401) error.kind = 'bad_credentials';
        throw error;
      }
      if (typeof body.token !== 'string') throw { kind: 'server', message: 'The server did not return a session' };
      const result = signIn(region, body);
      // The same credentials open every other region without a session, as the core does.
      for (const other of REGIONS) {
        if (other === region || sessions[other].signedIn) continue;
        const more = portal(other, 'POST', '/api/launcher/login', undefined);
        if (ok(more.status) && isObject(more.body) && typeof more.body.token === 'string') {
          signIn(other, more.body);
          emit('session:signed-in', { region: other });
        }
      }
      return result;
    },
    api_logout: (a) => {
      let revoked = false;
      if (sessions[a.region].signedIn) {
        const answer = portal(a.region, 'POST', '/api/launcher/logout', undefined);
        revoked = ok(answer.status) || answer.status === 401;
      }
      sessions[a.region] = { signedIn: false, username: '', issuedAtMs: 0, persisted: true };
      return { revoked };
    },
    api_request: (a) => {
      // Public routes (fixture entries marked "public") answer without a session, as the core sends them without a token.
      const open = fixture.some((e) => e.public === true && e.method === a.method && e.path === a.path);
      if (!sessions[a.region].signedIn && !open) throw { kind: 'session_expired', message: 'Not signed in' };
      return backend(a.region, a.method, a.path, a.query ?? undefined);
    },
    api_upload: (a) => {
      if (!sessions[a.region].signedIn) throw { kind: 'session_expired', message: 'Not signed in' };
      const path = UPLOAD_PATHS[a.target]?.(a.id ?? 0);
      if (!path) throw { kind: 'invalid', message: 'Invalid upload target' };
      return backend(a.region, 'POST', path, undefined);
    },
    api_image: (a) => backend('en', 'GET', a.path, undefined, false),
    open_ucp: (a) => {
      if (!sessions[a.region].signedIn) return { signedIn: false };
      const answer = portal(a.region, 'POST', '/api/launcher/web-ticket', undefined);
      return { signedIn: ok(answer.status) && isObject(answer.body) && typeof answer.body.url === 'string' };
    },
    open_external: () => null,
    public_feed: (a) => {
      if (a.feed === 'legal_versions') return scenario.feed || {};
      const feeds = isObject(scenario.feeds) ? scenario.feeds : {};
      const answer = feeds[`${a.feed}.${a.region}`] ?? feeds[a.feed] ?? {};
      if (isObject(answer) && answer.__error) throw answer.__error;
      return answer;
    },
    server_status_all: () => ({
      en: { online: true, players: 42, maxPlayers: 128, queue: 0 },
      bs: { online: false, players: 0, maxPlayers: 0, queue: 0 },
      vc: { online: true, players: 0, maxPlayers: 64, queue: 0 },
    }),
    update_state: () => ({ current: '0.21.2', phase: 'up_to_date', mandatory: false, lastCheckMs: 0, nextCheckMs: 0, waitingForGame: false }),
    presence_screen: () => null,
    // The chat store asks for the gateway's state at start; no chat session in these runs.
    korvichat_status: () => ({ state: 'signed_out', protocolVersion: 1 }),
    wiki_get: (a) => ({ results: [{ id: 1, title: 'Settings and keybinds', slug: 'settings-keybinds' }, { id: 2, title: 'Getting started: ' + a.arg, slug: 'start' }] }),
    legal_accept: () => null,
    // No sign-in request is open unless a test sends one.
    approval_list: () => [],
    approval_hello_status: () => 'unavailable',
  };
  // Without a portal fixture a signed-in player's record is the plain default one.
  if (!fixture.length) answers.api_request = (a) => (a.path === '/api/launcher/me' ? { username: 'ana', playerId: 7 } : {});

  const calls = [];
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push({ directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample });
  });
  // listening(event): whether the page has a handler for the event yet (a test waits for it before sending).
  const listening = (event) => (listeners.get(event)?.size ?? 0) > 0;
  window.__korviTest = { calls, violations, sessions, emit, listening };
  window.__KORVI_IPC__ = korviBridge(answers, calls, { listeners, failing: scenario.failing || {} });
})();
