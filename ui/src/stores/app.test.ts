// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fails, freshApp, INFO } from '../testing';

afterEach(() => {
  vi.useRealTimers();
});

async function initWith(answers: Parameters<typeof freshApp>[0], before?: () => void) {
  const ipc = await freshApp(answers);
  before?.();
  const { useAppStore } = await import('./app');
  const { language } = await import('../i18n/i18n');
  const app = useAppStore();
  await app.init();
  return { ipc, app, language };
}

describe('init', () => {
  it('merges the preferences over the defaults, sets the language and keeps app_info', async () => {
    const { app, language } = await initWith({ get_prefs: () => ({ language: 'bs', region: 'vc', clips: { enabled: true } }) });
    expect(app.prefs.region).toBe('vc');
    expect(app.prefs.closeToTray).toBe(true);
    expect(app.prefs.clips).toStrictEqual({ enabled: true });
    expect(app.info).toStrictEqual(INFO);
    expect(language.value).toBe('bs');
    expect(app.ready).toBe(true);
  });

  it('moves a saved region "bs" to "en" once, through set_prefs', async () => {
    const { ipc, app } = await initWith({
      get_prefs: () => ({ language: 'en', region: 'bs', clips: { seconds: 30 } }),
      set_prefs: (a) => a.prefs,
    });
    const saves = ipc.calls.filter((c) => c.cmd === 'set_prefs');
    expect(saves).toHaveLength(1);
    expect(saves[0]!.args.prefs).toMatchObject({ region: 'en', clips: { seconds: 30 } });
    expect(app.region).toBe('en');
  });

  it('survives every command failing and a damaged cache, and still becomes ready', async () => {
    const { app } = await initWith(
      {
        get_prefs: fails('offline', 'Could not reach the server'),
        app_info: fails('local', 'x'),
        update_state: fails('local', 'x'),
      },
      () => localStorage.setItem('dvn.cache.status', '{"at":"yesterday","value":{}}'),
    );
    expect(app.prefs.language).toBe('en');
    expect(app.info).toBeNull();
    expect(app.status).toBeNull();
    expect(app.ready).toBe(true);
  });

  it('reads the game-running flag once at start, unless an event came first', async () => {
    let emitFirst: (() => void) | null = null;
    const cases: Array<[Parameters<typeof freshApp>[0], boolean, boolean]> = [
      [{ ac_status: () => ({ fivemRunning: true }) }, false, true],
      [{ ac_status: fails('local', 'x') }, false, false],
      [{ ac_status: () => { emitFirst?.(); return { fivemRunning: true }; } }, true, false],
    ];
    for (const [answers, eventFirst, running] of cases) {
      const ipc = await freshApp(answers);
      emitFirst = eventFirst ? () => ipc.emit('game:state', { running: false }) : null;
      const { useAppStore } = await import('./app');
      const app = useAppStore();
      await app.init();
      expect(app.gameRunning).toBe(running);
    }
  });

  it('restores the cached status and follows the core events', async () => {
    const status = { en: { online: true, players: 12, maxPlayers: 64, queue: 0 } };
    const { ipc, app } = await initWith({}, () =>
      localStorage.setItem('dvn.cache.status', JSON.stringify({ at: 5, value: status })),
    );
    expect(app.status).toStrictEqual(status);
    expect(app.statusAt).toBe(5);
    ipc.emit('game:state', { running: true });
    ipc.emit('update:state', { phase: 'ready', mandatory: true, latest: '0.22.0', current: '0.21.2' });
    ipc.emit('update:state', 'garbage');
    ipc.emit('prefs:changed', { language: 'bs', region: 'vc' });
    expect(app.gameRunning).toBe(true);
    expect(app.mustUpdate).toBe(true);
    expect(app.prefs.region).toBe('vc');
    ipc.emit('launch:error', { message: '<b>FiveM.exe was not found. Set its location in Settings.</b>' });
    expect(app.toast).toStrictEqual({ kind: 'bad', text: '<b>FiveM.exe was not found. Set its location in Settings.</b>' });
  });
});

describe("what's new", () => {
  it.each([
    ['a fresh installation shows nothing', null, false],
    ['an upgrade from 0.20.0 shows the running version only', '0.20.0', true],
    ['a downgrade shows nothing', '0.21.3', false],
    ['the same version shows nothing', '0.21.2', false],
  ])('%s', async (_name, previous, shown) => {
    const { app } = await initWith({}, () => {
      if (previous) localStorage.setItem('dvn.lastVersion', previous);
    });
    expect(localStorage.getItem('dvn.lastVersion')).toBe('0.21.2');
    expect(app.whatsNew !== null).toBe(shown);
    if (shown) {
      expect(app.whatsNew!.version).toBe('0.21.2');
      expect(app.whatsNew!.notes).not.toMatch(/^## /m);
    }
  });

  it('finds sections and compares versions', async () => {
    const { changelogSection, isNewerVersion } = await import('./changelog');
    const log = '# Changelog\n\n## 1.2.10 (1 May 2026)\nten\n\n## 1.2.1 (1 April 2026)\n### Fixed\n- one\n';
    expect(changelogSection('1.2.1', log)).toBe('### Fixed\n- one');
    expect(changelogSection('1.2.10', log)).toBe('ten');
    expect(changelogSection('1.2.1.', log)).toBeNull();
    expect(isNewerVersion('0.10.0', '0.9.9')).toBe(true);
    expect(isNewerVersion('1.2', '1.2.0')).toBe(false);
    expect(isNewerVersion('1.2.x', '1.2.0')).toBe(false);
  });
});

describe('savePrefs', () => {
  it('never saves before the core has answered get_prefs, and asks for it again first', async () => {
    let prefsAnswers = 0;
    const { ipc, app } = await initWith({
      get_prefs: () => {
        prefsAnswers++;
        if (prefsAnswers === 1) throw { kind: 'local', message: 'busy' };
        return { language: 'en', region: 'en', clips: { seconds: 60 } };
      },
      set_prefs: (a) => a.prefs,
    });
    expect(app.prefsLoaded).toBe(false);
    expect(await app.savePrefs({ language: 'bs' })).toBe(true);
    const sent = ipc.calls.find((c) => c.cmd === 'set_prefs')!.args.prefs as Record<string, unknown>;
    expect(sent.clips).toStrictEqual({ seconds: 60 });
    expect(sent.language).toBe('bs');
  });

  it('refuses to save while get_prefs keeps failing', async () => {
    const { ipc, app } = await initWith({ get_prefs: fails('local', 'no') });
    expect(await app.savePrefs({ language: 'bs' })).toBe(false);
    expect(ipc.calls.some((c) => c.cmd === 'set_prefs')).toBe(false);
    expect(app.toast?.kind).toBe('bad');
  });

  it('keeps the old preferences and shows the translated error when the core refuses', async () => {
    const { app, language } = await initWith({
      get_prefs: () => ({ language: 'bs', region: 'en' }),
      set_prefs: fails('local', 'Could not save settings'),
    });
    expect(await app.savePrefs({ region: 'vc' })).toBe(false);
    expect(app.prefs.region).toBe('en');
    expect(language.value).toBe('bs');
    expect(app.toast).toStrictEqual({ kind: 'bad', text: 'Nije moguće sačuvati postavke' });
  });
});

describe('startGame', () => {
  it('refuses a second launch until 4 s after a successful one', async () => {
    const { ipc, app } = await initWith({ set_prefs: (a) => a.prefs });
    vi.useFakeTimers();
    expect(await app.startGame('en')).toBeNull();
    expect(await app.startGame('en')).toStrictEqual({ kind: 'local', message: 'FiveM is already starting. Give it a moment.' });
    vi.advanceTimersByTime(3999);
    expect(app.launching).toBe('en');
    vi.advanceTimersByTime(1);
    expect(app.launching).toBeNull();
    expect(ipc.calls.filter((c) => c.cmd === 'launch_game')).toHaveLength(1);
  });

  it('saves the region after launching another server, and frees Play at once on failure', async () => {
    const { ipc, app } = await initWith({ set_prefs: (a) => a.prefs });
    expect(await app.startGame('vc')).toBeNull();
    expect(app.prefs.region).toBe('vc');
    const failing = await initWith({ launch_game: fails('local', 'FiveM only runs on Windows') });
    expect(await failing.app.startGame('en')).toStrictEqual({ kind: 'local', message: 'FiveM only runs on Windows' });
    expect(failing.app.launching).toBeNull();
    expect(ipc.calls.some((c) => c.cmd === 'set_prefs')).toBe(true);
  });

  it('answers forbidden and opens the pending notes while a mandatory update is ready', async () => {
    const { ipc, app } = await initWith({
      update_state: () => ({ phase: 'ready', mandatory: true, latest: '0.22.0', notes: '- faster' }),
    });
    const failure = await app.startGame('en');
    expect(failure?.kind).toBe('forbidden');
    expect(app.whatsNew).toStrictEqual({ version: '0.22.0', notes: '- faster', pending: true });
    expect(ipc.calls.some((c) => c.cmd === 'launch_game')).toBe(false);
  });
});

describe('toast and cache', () => {
  it('replaces the toast and hides it after 7 s for bad, 3.5 s otherwise', async () => {
    const { app } = await initWith({});
    vi.useFakeTimers();
    app.notify('bad', 'one');
    vi.advanceTimersByTime(6000);
    app.notify('ok', 'two');
    vi.advanceTimersByTime(3499);
    expect(app.toast).toStrictEqual({ kind: 'ok', text: 'two' });
    vi.advanceTimersByTime(1);
    expect(app.toast).toBeNull();
  });

  it('shows a status too large to cache without caching it', async () => {
    const big = { en: { online: true, players: 1, maxPlayers: 1, queue: 0, pad: 'x'.repeat(400_000) } };
    const { app } = await initWith({ server_status_all: () => big });
    await app.refreshStatus();
    expect(app.status).toStrictEqual(big);
    expect(localStorage.getItem('dvn.cache.status')).toBeNull();
    const { cacheSet, cacheGet, clearUserCache, userCacheKey } = await import('./cache');
    cacheSet(userCacheKey('me', 7), { a: 1 });
    cacheSet('status', { b: 2 });
    clearUserCache('me');
    expect(cacheGet(userCacheKey('me', 7))).toBeNull();
    expect(cacheGet('status')?.value).toStrictEqual({ b: 2 });
  });
});
