// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MockAnswer, MockIpc } from '../bridge/mockIpc';
import { fails, freshApp } from '../testing';

const FOUND = { supported: true, installed: true, exePath: 'C:\\FiveM\\FiveM.exe', protocolRegistered: true };
const CHECK_OK = { checks: [{ id: 'game_vc', target: 'x', outcome: 'ok', ms: 40, detail: '' }, { id: 'game_en', target: 'x', outcome: 'ok', ms: 31, detail: '' }], verdict: 'ok', atMs: 1 };
const VIEW = { mods: [{ id: 'cars', name: 'Cars', requiredOn: ['en'], state: 'installed' }, { id: 'voice', name: 'Voice', requiredOn: ['vo'], state: 'installed' }] };

/** A command that answers only after `ms`. */
const slow = (ms: number, value: unknown): MockAnswer => () => new Promise((r) => setTimeout(() => r(value), ms));

interface Setup {
  answers?: Record<string, MockAnswer>;
  prefs?: Record<string, unknown>;
  signedIn?: boolean;
  gameRunning?: boolean;
  update?: Record<string, unknown> | null;
  page?: { auth: boolean; staff: boolean };
}

async function setup(o: Setup = {}) {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-01T12:00:00Z'));
  const ipc: MockIpc = await freshApp({
    get_prefs: () => ({ language: 'en', region: 'en', ...o.prefs }),
    set_prefs: (a) => a.prefs,
    fivem_info: () => FOUND,
    connection_check: () => CHECK_OK,
    server_status_all: () => ({ en: { online: true, players: 120, maxPlayers: 200, queue: 0 } }),
    mods_ensure: () => VIEW,
    launch_game: () => null,
    ...o.answers,
  });
  const { useAppStore } = await import('../stores/app');
  const { useLaunchStore } = await import('../stores/launch');
  const { useModsStore } = await import('../stores/mods');
  const { PlayController } = await import('./playController');
  const app = useAppStore();
  await app.loadPrefs();
  app.gameRunning = o.gameRunning ?? false;
  app.update = (o.update ?? null) as never;
  const launch = useLaunchStore();
  const replaced: string[] = [];
  const c = new PlayController(launch, app, useModsStore(), {
    signedIn: () => o.signedIn ?? false,
    isStaff: () => false,
  }, { current: () => o.page ?? { auth: false, staff: false }, replace: (p) => replaced.push(p) });
  c.start();
  const step = (id: string) => launch.steps.find((s) => s.id === id)!;
  return { ipc, app, launch, c, step, replaced };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('the launch store', () => {
  it('opens "bs" as "en", grows its token even within one millisecond and counts progress', async () => {
    const { launch } = await setup();
    launch.open('bs', 7);
    const first = launch.openedAt;
    launch.close();
    launch.open('vc');
    expect(launch.openedAt).toBe(first + 1);
    launch.close();
    launch.open('bs', 3);
    expect(launch.region).toBe('en');
    expect(launch.characterId).toBe(3);
    launch.close();
    expect(launch.isOpen).toBe(false);
  });

  it('derives the step number and the progress from the steps', async () => {
    const { launch, c } = await setup();
    c.dispose();
    launch.open('en');
    expect([launch.stepNumber, launch.progress]).toStrictEqual([1, 0]);
    launch.setStep('update', 'ok', 'a');
    launch.setStep('fivem', 'warn', 'b');
    launch.setStep('mods', 'run', 'c');
    expect([launch.stepNumber, launch.progress]).toStrictEqual([3, 42]);
    for (const id of ['mods', 'server', 'start', 'join'] as const) launch.setStep(id, 'ok', 'x');
    expect([launch.stepNumber, launch.progress]).toStrictEqual([6, 100]);
    launch.fail('join', 'x', 'y', 'z', ['retry']);
    expect(launch.phase).toBe('failed');
    expect(launch.advice).toStrictEqual({ tone: 'bad', text: 'z', actions: ['retry'] });
  });

  it('becomes the app store\'s Play, which a launch under way refuses', async () => {
    const { app, launch } = await setup();
    const { registerPlayOpener } = await import('../stores/launch');
    registerPlayOpener(launch);
    app.launching = 'en';
    app.play('en');
    expect(launch.isOpen).toBe(false);
    expect(await app.startGame('en')).toStrictEqual({ kind: 'local', message: 'FiveM is already starting. Give it a moment.' });
    app.launching = null;
    app.play('bs', 4);
    expect([launch.region, launch.characterId]).toStrictEqual(['en', 4]);
  });
});

describe('a Play run', () => {
  it('goes through every step to "You are in the city" and closes 4 s later', async () => {
    const presence = vi.fn()
      .mockReturnValueOnce({ inGame: true, server: 'vc', character: { name: 'Other' } })
      .mockReturnValue({ inGame: true, server: 'en', character: { name: '  Ana Kovač ' } });
    const { launch, step, app } = await setup({ signedIn: true, answers: { api_request: presence } });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    expect(step('update')).toMatchObject({ state: 'ok', title: 'Launcher is ready' });
    expect(step('fivem')).toMatchObject({ state: 'ok', title: 'FiveM found' });
    expect(step('server')).toMatchObject({ state: 'ok', sub: 'play.korvirp.drovanel.net answered in 31 ms' });
    expect(step('mods')).toMatchObject({ state: 'ok', title: 'Mods ready', sub: 'Cars' });
    expect(launch.phase).toBe('handover');
    expect(step('start').sub).toBe('Windows is opening FiveM. It can take a minute to appear.');
    app.gameRunning = true;
    expect(step('start')).toMatchObject({ state: 'ok', title: 'FiveM is running' });
    expect(launch.phase).toBe('handover');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(step('join').state).toBe('run');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(step('join')).toMatchObject({ state: 'ok', title: 'You are in the city', sub: 'Playing as Ana Kovač. Have a good session.' });
    expect(presence).toHaveBeenCalledWith({ region: 'en', method: 'GET', path: '/api/launcher/presence', query: { character: '1' }, body: null });
    await vi.advanceTimersByTimeAsync(3_999);
    expect(launch.isOpen).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(launch.isOpen).toBe(false);
  });

  it('hands over at once without a sign-in when the game already runs, and closes 8 s later', async () => {
    const { launch, step, ipc, app } = await setup({ gameRunning: true });
    await app.refreshStatus();
    launch.open('en', null);
    await vi.advanceTimersByTimeAsync(0);
    expect(step('start').title).toBe('FiveM is running');
    expect(step('join')).toMatchObject({ state: 'ok', title: 'Over to FiveM' });
    expect(launch.phase).toBe('done');
    expect(ipc.calls.some((c) => c.cmd === 'api_request')).toBe(false);
    await vi.advanceTimersByTimeAsync(8_000);
    expect(launch.isOpen).toBe(false);
  });

  it.each([
    ['updating', { phase: 'installing', mandatory: false }, 'The launcher is installing an update', []],
    ['a mandatory update', { phase: 'ready', mandatory: true, latest: '0.22.0' }, 'A security update must be installed first', ['update', 'notes']],
  ])('stops at the update step for %s, leaving the other steps waiting', async (_n, update, title, actions) => {
    const { launch, step, ipc } = await setup({ update });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    expect(step('update')).toMatchObject({ state: 'fail', title });
    expect(launch.advice?.actions).toStrictEqual(actions);
    expect(step('fivem').state).toBe('wait');
    expect(ipc.calls.some((c) => c.cmd === 'fivem_info' || c.cmd === 'launch_game')).toBe(false);
  });

  it.each([
    ['ready', 'ok', 'Launcher update waiting'],
    ['downloading', 'ok', 'Launcher update downloading'],
    ['error', 'warn', 'Could not check for launcher updates'],
    ['up_to_date', 'ok', 'Launcher is up to date'],
  ])('passes the update step in phase %s', async (phase, state, title) => {
    const { launch, step } = await setup({ update: { phase, mandatory: false, latest: '0.22.0' } });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    expect(step('update')).toMatchObject({ state, title });
  });

  it.each([
    ['link mode, link registered', {}, FOUND, 'ok', 'FiveM found', null],
    ['link mode, installed without link', {}, { ...FOUND, protocolRegistered: false }, 'fail', 'FiveM is installed but its link is missing', ['retry', 'settings']],
    ['link mode, missing', {}, { ...FOUND, installed: false, exePath: null, protocolRegistered: false }, 'fail', 'FiveM was not found', ['fivem', 'retry', 'settings']],
    ['direct mode, installed', { launchMode: 'direct' }, FOUND, 'ok', 'FiveM found', null],
    ['direct mode, missing', { launchMode: 'direct', fivemPath: 'D:\\x' }, { ...FOUND, installed: false }, 'fail', 'FiveM.exe was not found', ['settings', 'fivem', 'retry']],
    ['not supported', {}, { ...FOUND, supported: false }, 'fail', 'FiveM only runs on Windows', []],
  ])('FiveM step: %s', async (_n, prefs, info, state, title, actions) => {
    const { launch, step } = await setup({ prefs, answers: { fivem_info: () => info } });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    expect(step('fivem')).toMatchObject({ state, title });
    if (actions) expect(launch.advice?.actions).toStrictEqual(actions);
    if (state === 'fail') expect(step('start').state).toBe('wait');
  });

  it('warns and goes on when fivem_info is not registered; a failed start says FiveM did not start', async () => {
    const { launch, step } = await setup({
      answers: { fivem_info: fails('invalid', 'Command fivem_info not found'), launch_game: fails('local', 'Could not open FiveM') },
    });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    expect(step('fivem')).toMatchObject({ state: 'warn', title: 'Could not look for FiveM' });
    expect(step('start')).toMatchObject({ state: 'fail', title: 'FiveM did not start', sub: 'Could not open FiveM' });
    expect(launch.advice?.actions).toStrictEqual(['retry', 'settings']);
  });

  it.each([
    ['forbidden', 'A security update must be installed first', ['update', 'notes']],
    ['not_found', 'FiveM did not start', ['fivem', 'settings', 'retry']],
    ['unsupported', 'FiveM did not start', []],
  ])('start step failure of kind %s', async (kind, title, actions) => {
    const { launch, step } = await setup({ answers: { launch_game: fails(kind, 'No.') } });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    expect(step('start')).toMatchObject({ state: 'fail', title });
    expect(launch.advice?.actions).toStrictEqual(actions);
  });

  it('shows a late connection check first as slow, then rewrites the step', async () => {
    const { launch, step } = await setup({ answers: { connection_check: slow(6_000, CHECK_OK), server_status_all: fails('offline', 'x') } });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(4_000);
    expect(step('server')).toMatchObject({ state: 'warn', title: 'The server is slow to answer' });
    await vi.advanceTimersByTimeAsync(2_000);
    expect(step('server')).toMatchObject({ state: 'ok', title: 'Server is reachable' });
  });

  it.each([
    ['online status', { en: { online: true, players: 5, maxPlayers: 9, queue: 0 } }, 'This computer could not reach the server'],
    ['offline status', { en: { online: false, players: 0, maxPlayers: 9, queue: 0 } }, 'The server is not answering'],
    ['no status', null, 'Could not reach the server'],
  ])('a failed game check with %s', async (_n, status, title) => {
    const failed = { checks: [{ id: 'game_en', outcome: 'failed', ms: null }] };
    const { launch, step } = await setup({
      answers: { connection_check: () => failed, server_status_all: status ? () => status : fails('offline', 'x') },
    });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    expect(step('server')).toMatchObject({ state: 'warn', title });
  });

  it('uses the status when the check fails, ignoring one older than 180 s', async () => {
    const { launch, step, app } = await setup({ answers: { connection_check: fails('invalid', 'Command connection_check not found'), server_status_all: fails('offline', 'x') } });
    app.status = { en: { online: true, players: 7, maxPlayers: 9, queue: 0 } };
    app.statusAt = Date.now() - 170_000;
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    expect(step('server')).toMatchObject({ state: 'ok', sub: 'play.korvirp.drovanel.net is online with 7 playing' });
    launch.close();
    app.statusAt = Date.now() - 181_000;
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    expect(step('server').title).toBe('Could not check the server');
  });

  it('shows the download of a pack with its percentage', async () => {
    let finish: (v: unknown) => void = () => {};
    const { launch, step, ipc } = await setup({ answers: { mods_ensure: () => new Promise((r) => (finish = r)) } });
    launch.open('vc');
    await vi.advanceTimersByTimeAsync(0);
    ipc.emit('mods:progress', { name: 'Voice', done: 1, total: 3 });
    expect(step('mods')).toMatchObject({ state: 'run', title: 'Downloading Voice', sub: '33%' });
    finish(VIEW);
    await vi.advanceTimersByTimeAsync(0);
    expect(step('mods')).toMatchObject({ state: 'ok', sub: 'Voice' });
  });

  it.each([
    ['offline without a view', 'offline', null, 'ok', 'No mods needed'],
    ['offline, nothing required missing', 'offline', VIEW, 'warn', 'Could not check for mod updates'],
    ['server, a required pack missing', 'server', { mods: [{ name: 'Cars', requiredOn: ['en'], state: 'not_installed' }] }, 'fail', 'Mods could not be installed'],
    ['another kind', 'local', VIEW, 'fail', 'Mods could not be installed'],
  ])('mods failure: %s', async (_n, kind, view, state, title) => {
    const { launch, step } = await setup({ answers: { mods_ensure: fails(kind, 'Pack server down') } });
    const { useModsStore } = await import('../stores/mods');
    useModsStore().view = view as never;
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    expect(step('mods')).toMatchObject({ state, title });
    if (state === 'fail') expect(step('mods').sub).toBe('Pack server down');
  });

  it('waits for the minimise save before starting the game', async () => {
    let saved: (v: unknown) => void = () => {};
    const { launch, c, ipc } = await setup({ answers: { set_prefs: (a) => new Promise((r) => (saved = () => r(a.prefs))) } });
    c.setMinimise(false);
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    expect(launch.phase).toBe('starting');
    expect(ipc.calls.some((x) => x.cmd === 'launch_game')).toBe(false);
    saved(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(ipc.calls.some((x) => x.cmd === 'launch_game')).toBe(true);
  });

  it('warns after 90 s without FiveM, and closing before then cancels the warning', async () => {
    const { launch, step } = await setup();
    launch.open('en');
    await vi.advanceTimersByTimeAsync(90_000);
    expect(step('start')).toMatchObject({ state: 'warn', title: 'FiveM has not opened yet' });
    expect(launch.advice).toMatchObject({ tone: 'warn', actions: ['settings', 'retry'] });
    launch.close();
    launch.open('en');
    await vi.advanceTimersByTimeAsync(1_000);
    launch.close();
    await vi.advanceTimersByTimeAsync(100_000);
    expect(launch.advice).toBeNull();
    expect(step('start').state).not.toBe('warn');
  });

  it('shows "FiveM closed" 18 s after the game closed, unless it started again', async () => {
    const { launch, step, app } = await setup({ signedIn: true, answers: { api_request: () => ({ inGame: false }) } });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    app.gameRunning = true;
    await vi.advanceTimersByTimeAsync(10_000);
    app.gameRunning = false;
    await vi.advanceTimersByTimeAsync(5_000);
    app.gameRunning = true;
    await vi.advanceTimersByTimeAsync(13_000);
    expect(launch.phase).toBe('handover');
    app.gameRunning = false;
    await vi.advanceTimersByTimeAsync(17_999);
    expect(launch.phase).toBe('handover');
    await vi.advanceTimersByTimeAsync(1);
    expect(step('join')).toMatchObject({ state: 'fail', title: 'FiveM closed' });
    expect(launch.advice?.actions).toStrictEqual(['retry', 'support']);
  });

  it('counts FiveM as seen when the watcher reports it before "launch_game" answers', async () => {
    let answer: (v: unknown) => void = () => {};
    const { launch, step, app } = await setup({ answers: { launch_game: () => new Promise((r) => (answer = r)) } });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    app.gameRunning = true;
    answer(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(step('start').title).toBe('FiveM is running');
    expect(step('join').title).toBe('Over to FiveM');
  });

  it('confirms "FiveM closed" 18 s after the last close, not an earlier one', async () => {
    const { launch, step, app } = await setup({ signedIn: true, answers: { api_request: () => ({ inGame: false }) } });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    app.gameRunning = true;
    app.gameRunning = false;
    await vi.advanceTimersByTimeAsync(5_000);
    app.gameRunning = true;
    await vi.advanceTimersByTimeAsync(1_000);
    app.gameRunning = false;
    await vi.advanceTimersByTimeAsync(13_000);
    expect(launch.phase).toBe('handover');
    await vi.advanceTimersByTimeAsync(5_000);
    expect(step('join').title).toBe('FiveM closed');
  });

  it.each([
    ['an ending kind', [fails('session_expired', 'x')], 1],
    ['a third error', [fails('server', 'x'), fails('server', 'x'), fails('server', 'x')], 3],
  ])('ends the presence poll on %s and hands over', async (_n, answers, calls) => {
    let i = 0;
    const poll = vi.fn((a: Record<string, unknown>) => answers[Math.min(i++, answers.length - 1)]!(a));
    const { launch, step, ipc } = await setup({ signedIn: true, gameRunning: true, answers: { api_request: poll } });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    expect(launch.phase).toBe('handover');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(poll).toHaveBeenCalledTimes(calls);
    expect(step('join').title).toBe('Over to FiveM');
    expect(ipc.calls.filter((c) => c.cmd === 'api_request')).toHaveLength(calls);
  });

  it('stops polling after 300 s and hands over', async () => {
    const poll = vi.fn(() => ({ inGame: false }));
    const { launch, step } = await setup({ signedIn: true, gameRunning: true, answers: { api_request: poll } });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(299_000);
    expect(launch.phase).toBe('handover');
    await vi.advanceTimersByTimeAsync(2_000);
    expect(step('join').title).toBe('Over to FiveM');
    expect(poll.mock.calls.length).toBeLessThanOrEqual(30);
  });

  it('moves off a page that needs a sign-in the region lacks', async () => {
    const { launch, replaced } = await setup({ page: { auth: true, staff: false } });
    launch.open('vc');
    await vi.advanceTimersByTimeAsync(0);
    expect(replaced).toStrictEqual(['/games/korvirp']);
  });

  it('lets a late answer of a closed run change nothing', async () => {
    let answer: (v: unknown) => void = () => {};
    const { launch, step } = await setup({ answers: { fivem_info: () => new Promise((r) => (answer = r)) } });
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    const older = answer;
    launch.close();
    launch.open('en');
    await vi.advanceTimersByTimeAsync(0);
    older({ ...FOUND, supported: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(step('fivem').state).toBe('run');
    expect(launch.phase).toBe('checking');
  });
});
