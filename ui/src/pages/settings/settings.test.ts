import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  approvalPill, approvalStatus, fivemLine, fivemPathValue, needsTotp, notificationLine, readRecent, recentEntry,
  updatePill, useSettingSaver,
} from './settings';
import type { FivemInfo } from './settings';
import type { Prefs, UpdateState } from '../../bridge';

describe('saving a setting', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows "Saved" for 1,500 ms after the last of two quick saves', async () => {
    const app = { savePrefs: vi.fn(async () => true) };
    const { saved, saveSetting } = useSettingSaver(app, () => {});
    await saveSetting({ closeToTray: false });
    expect(saved.value).toBe(true);
    vi.advanceTimersByTime(1000);
    await saveSetting({ closeToTray: true });
    vi.advanceTimersByTime(1000);
    expect(saved.value).toBe(true);
    vi.advanceTimersByTime(499);
    expect(saved.value).toBe(true);
    vi.advanceTimersByTime(1);
    expect(saved.value).toBe(false);
    expect(app.savePrefs.mock.calls).toStrictEqual([[{ closeToTray: false }], [{ closeToTray: true }]]);
  });

  it('asks the FiveM probe again only after a saved launch mode or path', async () => {
    let accept = true;
    const app = { savePrefs: vi.fn(async () => accept) };
    const refresh = vi.fn();
    const { saved, saveSetting } = useSettingSaver(app, refresh);
    await saveSetting({ minimiseOnPlay: false });
    await saveSetting({ launchMode: 'direct' });
    await saveSetting({ fivemPath: null });
    expect(refresh).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1500);
    accept = false;
    expect(await saveSetting({ fivemPath: '\\\\server\\FiveM.exe' })).toBe(false);
    expect(refresh).toHaveBeenCalledTimes(2);
    expect(saved.value).toBe(false);
  });
});

describe('settings through the app store and the bridge', () => {
  afterEach(() => {
    delete (globalThis as { window?: unknown }).window;
  });

  it('saves the whole record, switches the language on success and keeps everything on a refusal', async () => {
    const { createMockIpc } = await import('../../bridge/mockIpc');
    const stored: Record<string, unknown> = {
      language: 'en', region: 'en', launchMode: 'protocol', clips: { enabled: true, seconds: 60 }, chatNotify: { dm: false },
    };
    let refuse = false;
    const ipc = createMockIpc({
      get_prefs: () => ({ ...stored }),
      set_prefs: (args) => {
        if (refuse) throw { kind: 'invalid', message: 'The path must point at FiveM.exe' };
        Object.assign(stored, args.prefs as object);
        return { ...stored };
      },
    });
    vi.resetModules();
    (globalThis as { window?: unknown }).window = { __KORVI_IPC__: ipc };
    const { createPinia, setActivePinia } = await import('pinia');
    setActivePinia(createPinia());
    const { useAppStore } = await import('../../stores/app');
    const i18n = await import('../../i18n/i18n');
    const { useSettingSaver: saver } = await import('./settings');
    const app = useAppStore();
    await app.loadPrefs();
    const { saveSetting, stop } = saver(app, () => {});

    expect(await saveSetting({ language: 'bs' })).toBe(true);
    const sent = ipc.calls.filter((c) => c.cmd === 'set_prefs').map((c) => c.args.prefs as Prefs);
    expect(sent[0]).toMatchObject({ language: 'bs', clips: { enabled: true, seconds: 60 }, chatNotify: { dm: false } });
    expect(i18n.language.value).toBe('bs');

    refuse = true;
    expect(await saveSetting({ launchMode: 'direct', fivemPath: 'C:\\FiveM' })).toBe(false);
    expect(app.prefs.launchMode).toBe('protocol');
    expect(app.prefs.fivemPath).toBeNull();
    expect(app.toast?.kind).toBe('bad');
    // The page is in Bosnian by now: the core's sentence is shown in Bosnian.
    expect(app.toast?.text).toBe('Putanja mora voditi do FiveM.exe');
    stop();
    app.hideToast();
  });
});

describe('settings sentences', () => {
  const info = (over: Partial<FivemInfo>): FivemInfo => ({
    supported: true, installed: true, exePath: 'C:\\Games\\FiveM\\FiveM.exe', protocolRegistered: true, ...over,
  });

  it.each([
    ['  ', null],
    ['', null],
    ['  D:\\FiveM\\FiveM.exe  ', 'D:\\FiveM\\FiveM.exe'],
  ])('the path field %j saves %j', (text, want) => {
    expect(fivemPathValue(text)).toBe(want);
  });

  it.each([
    [info({}), 'FiveM found at C:\\Games\\FiveM\\FiveM.exe. fivem:// links are set up.'],
    [info({ installed: false, exePath: null, protocolRegistered: false }),
      'FiveM.exe was not found in the usual place. fivem:// links are not set up; start FiveM once to fix that.'],
    [info({ supported: false }), 'FiveM runs on Windows only, so the Play button does nothing on this system.'],
    [null, ''],
  ])('the FiveM line of %j', (value, want) => {
    expect(fivemLine(value)).toBe(want);
  });

  it.each([
    [{ notifyEnabled: false, notifyDnd: true, notifyMode: 'always' }, 'Windows notifications are off.'],
    [{ notifyEnabled: true, notifyDnd: true, notifyMode: 'always' }, 'Do not disturb is on.'],
    [{ notifyEnabled: true, notifyDnd: false, notifyMode: 'always' }, 'Windows notifications whenever the launcher is not in front.'],
    [{ notifyEnabled: true, notifyDnd: false, notifyMode: 'tabbed_out' }, 'Windows notifications while you are tabbed out of the game.'],
  ])('the notifications line of %j', (prefs, want) => {
    expect(notificationLine(prefs as Prefs)).toBe(want);
  });

  const update = (over: Partial<UpdateState>): UpdateState => ({
    current: '0.21.2', phase: 'idle', mandatory: true, lastCheckMs: 0, nextCheckMs: 0, waitingForGame: false, ...over,
  });
  it.each([
    [update({ phase: 'checking' }), 'Checking', null],
    [update({ phase: 'up_to_date' }), 'Up to date', 'good'],
    [update({ phase: 'downloading', progress: 42.4 }), 'Downloading 42%', null],
    [update({ phase: 'downloading', progress: null }), 'Downloading 0%', null],
    [update({ phase: 'ready', latest: '0.22.0' }), 'Version 0.22.0 ready', 'good'],
    [update({ phase: 'installing' }), 'Installing', null],
    [update({ phase: 'error' }), 'Check failed', 'warn'],
    [update({ phase: 'idle' }), 'Not checked yet', null],
  ])('the update pill of %j', (u, text, tone) => {
    expect(updatePill(u)).toStrictEqual({ text, tone });
  });

  it('words the approval state of a region', () => {
    const now = Date.UTC(2026, 0, 1, 12);
    expect(approvalStatus({ enabled: false }, now)).toBe(
      'Off. Sign-ins on this server ask for an e-mailed code or your authenticator instead.',
    );
    expect(approvalStatus({ enabled: true, ready: true }, now)).toBe('On. This launcher can approve sign-ins on this server.');
    expect(approvalStatus({ enabled: true, ready: false, readyAt: now + 90 * 60_000, minAgeHours: 12 }, now)).toBe(
      'On. Ready in about 2 hours. A launcher signed in without the authenticator code has to be at least 12 hours old before it can approve.',
    );
    expect(approvalStatus({ enabled: true, readyAt: new Date(now - 5000).toISOString() }, now)).toMatch(
      /^On\. Ready in about 1 hours\. .* at least 24 hours old/,
    );
    expect(approvalStatus({ enabled: true }, now)).toMatch(/^On\. Not ready yet\. .*24 hours/);
    expect(approvalPill({ enabled: true, ready: false })).toStrictEqual({ text: 'Not ready yet', tone: 'warn' });
    expect(approvalPill({ enabled: false })).toStrictEqual({ text: 'Off', tone: null });
    expect(needsTotp({ code: 'totp' })).toBe(true);
    expect(needsTotp({ code: 'email' })).toBe(false);
  });

  it('reads the recent sign-in requests', () => {
    expect(readRecent({})).toStrictEqual([]);
    expect(readRecent({ recent: [{ status: 'used' }, 3] })).toStrictEqual([{ status: 'used' }]);
    const rows = [
      [{ status: 'used', source: 'game' }, 'In game', 'Approved', 'ok'],
      [{ status: 'denied', notMe: true }, 'Control panel website', 'Blocked as not you', 'bad'],
      [{ status: 'denied' }, 'Control panel website', 'Denied', 'bad'],
      [{ status: 'wrong_number' }, 'Control panel website', 'Wrong number', 'warn'],
      [{ status: 'expired' }, 'Control panel website', 'Ran out', 'warn'],
      [{ status: 'cancelled' }, 'Control panel website', 'Cancelled', 'warn'],
      [{ status: 'pending' }, 'Control panel website', 'Waiting', 'wait'],
      [{ status: 'odd' }, 'Control panel website', 'odd', 'warn'],
    ] as const;
    for (const [entry, source, outcome, icon] of rows) {
      expect(recentEntry(entry)).toMatchObject({ source, outcome, icon });
    }
    const e = recentEntry({
      status: 'approved', browser: 'Firefox', location: 'Sarajevo', ip: '203.0.113.9', createdAt: 1000, decidedAt: 2000,
      thisLauncher: true,
    });
    expect(e).toMatchObject({ details: 'Firefox, Sarajevo, 203.0.113.9', at: 1000, by: 'this launcher' });
    expect(recentEntry({ status: 'approved', decidedAt: 5, decidedBy: 'Desk PC' }).by).toBe('Desk PC');
    expect(recentEntry({ status: 'approved', decidedAt: 5 }).by).toBe('another launcher');
    expect(recentEntry({ status: 'pending' }).by).toBe('');
  });
});
