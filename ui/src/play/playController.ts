// The Play controller: one run of the six steps for the launch store's region. Every asynchronous
// continuation checks the run guard first, so a late answer of a closed or older run changes nothing;
// closing or reopening the dialog clears every timer and the presence poll.
import { watch } from 'vue';
import type { WatchStopHandle } from 'vue';
import { bridge, errorKind, errorText } from '../bridge';
import type { ServerStatus } from '../bridge';
import { t } from '../i18n/i18n';
import type { AppStore } from '../stores/app';
import { cacheGet } from '../stores/cache';
import type { LaunchStore, PlayRegion } from '../stores/launch';
import { regionCacheName } from '../stores/session';

export const CHECK_RACE_MS = 4_000;
export const STATUS_MAX_AGE_MS = 180_000;
export const NOT_OPENED_MS = 90_000;
export const CLOSED_CONFIRM_MS = 18_000;
export const POLL_EVERY_MS = 10_000;
export const POLL_FOR_MS = 300_000;
export const CLOSE_AFTER_CITY_MS = 4_000;
export const CLOSE_AFTER_HANDOVER_MS = 8_000;

export const FIVEM_SITE = 'https://fivem.net';

/** The game server each region plays on, as FiveM connects to it. */
export const SERVER_ADDRESS: Record<PlayRegion, string> = {
  en: 'play.korvirp.drovanel.net:30120',
  vc: 'voice.korvirp.drovanel.net:30150',
};
export const GAME_NAME: Record<PlayRegion, string> = { en: 'KorviRP', vc: 'KorviRP Vardel Voice' };
/** The mods catalogue names the third server "vo". */
export const CATALOGUE_CODE: Record<PlayRegion, string> = { en: 'en', vc: 'vo' };

export const hostOf = (address: string): string => address.replace(/:\d+$/, '');

const POLL_ENDING_KINDS = new Set(['not_found', 'session_expired', 'forbidden', 'unsupported']);

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export interface CachedCharacter {
  id: number;
  name: string;
  playtime_minutes?: number;
  last_played?: string | null;
}

/** The cache name of a region's character list, written by the pages that load it. */
export const charactersCacheName = (region: PlayRegion) => regionCacheName(region, 'characters');

/** The cached characters of a region, or null when none were cached. Malformed entries are skipped. */
export function cachedCharacters(region: PlayRegion): CachedCharacter[] | null {
  const entry = cacheGet<unknown>(charactersCacheName(region));
  if (!entry || !Array.isArray(entry.value)) return null;
  return entry.value.filter((c): c is CachedCharacter => isObject(c) && typeof c.id === 'number' && typeof c.name === 'string');
}

export function characterName(region: PlayRegion, id: number | null): string | null {
  if (id === null) return null;
  const name = cachedCharacters(region)?.find((c) => c.id === id)?.name.trim();
  return name ? name : null;
}

/** The session facts the run needs. */
export interface PlaySession {
  signedIn(region: PlayRegion): boolean;
  isStaff(): boolean;
}

/** Where the player is, and how to move them off a page the launched region cannot show. */
export interface PlayRoute {
  current(): { auth: boolean; staff: boolean };
  replace(path: string): void;
}

interface ModsPort {
  view: { mods?: unknown } | null;
  progress: { name?: unknown; done?: unknown; total?: unknown } | null;
  ensure(region: PlayRegion): Promise<unknown>;
}

interface ConnCheck {
  outcome: string;
  ms: number | null;
}

type Timer = ReturnType<typeof setTimeout>;

export class PlayController {
  private token = 0;
  private timers = new Set<Timer>();
  private pollTimer: Timer | null = null;
  private pollStartedAt = 0;
  private pollErrors = 0;
  private polling = false;
  private seen = false;
  private modsRunning = false;
  private pendingSave: Promise<unknown> = Promise.resolve();
  /** The wait that confirms FiveM closed; restarted by each close, ended when FiveM runs again. */
  private closedTimer: Timer | null = null;
  private stops: WatchStopHandle[] = [];

  constructor(
    private launch: LaunchStore,
    private app: AppStore,
    private mods: ModsPort,
    private session: PlaySession,
    private route: PlayRoute,
  ) {}

  /** Starts following the launch store: each new opening starts a run. */
  start() {
    this.stops.push(
      watch(() => (this.launch.isOpen ? this.launch.openedAt : 0), (token) => this.begin(token), { flush: 'sync', immediate: true }),
      watch(() => this.app.gameRunning, (running) => this.onGameRunning(running), { flush: 'sync' }),
      watch(() => this.mods.progress, (p) => this.onModsProgress(p), { flush: 'sync' }),
    );
  }

  dispose() {
    for (const stop of this.stops) stop();
    this.stops = [];
    this.reset();
    this.token = 0;
  }

  close() {
    this.reset();
    this.token = 0;
    this.launch.close();
  }

  retry() {
    this.launch.restart();
  }

  /** Saves "minimiseOnPlay"; the start step waits for this save. */
  setMinimise(checked: boolean) {
    this.pendingSave = this.app.savePrefs({ minimiseOnPlay: checked });
  }

  private live(token: number): boolean {
    return token !== 0 && token === this.token && this.launch.isOpen && this.launch.openedAt === token;
  }

  private lastTimer: Timer | null = null;

  private later(token: number, ms: number, fn: () => void): Promise<void> {
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        this.timers.delete(timer);
        if (this.live(token)) fn();
        resolve();
      }, ms);
      this.timers.add(timer);
      this.lastTimer = timer;
    });
  }

  private cancelClosed() {
    if (this.closedTimer) {
      clearTimeout(this.closedTimer);
      this.timers.delete(this.closedTimer);
    }
    this.closedTimer = null;
  }

  private reset() {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    this.closedTimer = null;
    this.stopPoll();
    this.seen = false;
    this.modsRunning = false;
  }

  private begin(token: number) {
    this.reset();
    this.token = token;
    if (token !== 0) void this.run(token);
  }

  private get region(): PlayRegion {
    return this.launch.region ?? 'en';
  }

  private get address(): string {
    return SERVER_ADDRESS[this.region];
  }

  private get host(): string {
    return hostOf(this.address);
  }

  private get direct(): boolean {
    return this.app.prefs.launchMode === 'direct';
  }

  /** The server status of the region when the last answer is at most 180 s old. */
  private freshStatus(): ServerStatus | null {
    if (!this.app.status || Date.now() - this.app.statusAt > STATUS_MAX_AGE_MS) return null;
    const s = this.app.status[this.region];
    return isObject(s) && typeof s.online === 'boolean' ? s : null;
  }

  private startSub(): string {
    return this.direct
      ? t('Opens FiveM.exe and connects to {address}', { address: this.address })
      : t('Opens a fivem:// link to {address}', { address: this.address });
  }

  joinSub(): string {
    const s = this.freshStatus();
    let sub: string;
    if (!s || !s.online) sub = t('FiveM shows the queue and the loading screen');
    else if (s.queue > 0) sub = t('{n} in the queue right now', { n: s.queue });
    else sub = t('No queue right now, you go straight in');
    const name = characterName(this.region, this.launch.characterId);
    return name ? `${sub}, ${t('Choose {name} on the character screen', { name })}` : sub;
  }

  private async run(token: number) {
    const l = this.launch;
    l.phase = 'checking';
    l.advice = null;
    l.setStep('start', 'wait', t('Starting FiveM'), this.startSub());
    l.setStep('join', 'wait', t('Joining {game}', { game: GAME_NAME[this.region] }), this.joinSub());
    if (!this.updateStep()) {
      l.setStep('fivem', 'wait', t('Looking for FiveM'));
      l.setStep('mods', 'wait', t('Checking mods'));
      l.setStep('server', 'wait', t('Reaching the server'), t('Waiting for {host} to answer', { host: this.host }));
      return;
    }
    l.setStep('fivem', 'run', t('Looking for FiveM'));
    l.setStep('mods', 'wait', t('Checking mods'));
    l.setStep('server', 'run', t('Reaching the server'), t('Waiting for {host} to answer', { host: this.host }));
    const [fivemOk] = await Promise.all([this.fivemStep(token), this.serverStep(token)]);
    if (!fivemOk || !this.live(token)) return;
    if (!(await this.modsStep(token)) || !this.live(token)) return;
    await this.startStep(token);
  }

  /** The update step; false when it stops the run. */
  private updateStep(): boolean {
    const l = this.launch;
    const u = this.app.update;
    if (this.app.updating || u?.phase === 'installing') {
      l.fail('update', t('The launcher is installing an update'), t('It restarts by itself in a moment.'),
        t('Press Play again once the launcher is back.'), []);
      return false;
    }
    const latest = u?.latest ?? '';
    if (this.app.mustUpdate) {
      l.fail('update', t('A security update must be installed first'),
        t('Version {v} is downloaded. Installing it takes a few seconds and restarts the launcher.', { v: latest }),
        this.app.gameRunning ? t('Close FiveM first, then restart the launcher to update.') : t('Restart to update, then press Play again.'),
        ['update', 'notes']);
      return false;
    }
    const current = this.app.info?.version ?? u?.current ?? '';
    switch (u?.phase) {
      case 'ready':
        l.setStep('update', 'ok', t('Launcher update waiting'),
          t('Version {v} installs the next time the launcher starts. You can play now.', { v: latest }));
        break;
      case 'downloading':
        l.setStep('update', 'ok', t('Launcher update downloading'),
          t('Version {v} keeps downloading in the background while you play.', { v: latest }));
        break;
      case 'error':
        l.setStep('update', 'warn', t('Could not check for launcher updates'),
          current ? t('Playing on version {v}. The launcher tries again later.', { v: current }) : '');
        break;
      case 'up_to_date':
        l.setStep('update', 'ok', t('Launcher is up to date'), t('Version {v}', { v: current }));
        break;
      default:
        l.setStep('update', 'ok', t('Launcher is ready'), t('Version {v}', { v: current }));
    }
    return true;
  }

  private async fivemStep(token: number): Promise<boolean> {
    const l = this.launch;
    let info: unknown;
    try {
      info = await bridge.fivemInfo();
    } catch {
      info = null;
    }
    if (!this.live(token)) return false;
    if (!isObject(info)) {
      l.setStep('fivem', 'warn', t('Could not look for FiveM'),
        t('Starting it anyway. If it does not open, check how it starts in Settings.'));
      return true;
    }
    if (info.supported === false) {
      l.fail('fivem', t('FiveM only runs on Windows'), t('This computer cannot run FiveM, so KorviRP cannot start here.'),
        t('Play from a Windows PC. Everything else in the launcher works here.'), []);
      return false;
    }
    if (this.direct) {
      if (info.installed === true) {
        l.setStep('fivem', 'ok', t('FiveM found'), typeof info.exePath === 'string' ? info.exePath : '');
        return true;
      }
      l.fail('fivem', t('FiveM.exe was not found'),
        this.app.prefs.fivemPath
          ? t('There is no FiveM.exe at the place set in Settings.')
          : t('FiveM.exe is not in its usual place on this computer.'),
        t('Set where FiveM.exe is in Settings, or switch back to opening a fivem:// link.'),
        ['settings', 'fivem', 'retry']);
      return false;
    }
    if (info.protocolRegistered === true) {
      l.setStep('fivem', 'ok', t('FiveM found'), t('Ready to open through its fivem:// link'));
      return true;
    }
    if (info.installed === true) {
      l.fail('fivem', t('FiveM is installed but its link is missing'),
        t('Windows does not know how to open fivem:// links yet. That is set up the first time FiveM starts.'),
        t('Start FiveM once on its own, then press Try again. Or set Settings to start FiveM.exe directly.'),
        ['retry', 'settings']);
      return false;
    }
    l.fail('fivem', t('FiveM was not found'), t('FiveM is not installed on this computer, or its fivem:// link is missing.'),
      `${t('Install FiveM from')} ${FIVEM_SITE} ${t('and start it once, then press Try again.')}`,
      ['fivem', 'retry', 'settings']);
    return false;
  }

  /** The game check of the region from a "connection_check" answer, or null. */
  private pickCheck(answer: unknown): ConnCheck | null {
    if (!isObject(answer) || !Array.isArray(answer.checks)) return null;
    const id = `game_${this.region}`;
    const c = answer.checks.find((x): x is Record<string, unknown> => isObject(x) && x.id === id);
    if (!c || typeof c.outcome !== 'string') return null;
    return { outcome: c.outcome, ms: typeof c.ms === 'number' ? c.ms : null };
  }

  private applyCheck(c: ConnCheck) {
    const l = this.launch;
    const host = this.host;
    if (c.outcome === 'ok') {
      l.setStep('server', 'ok', t('Server is reachable'), t('{host} answered in {ms} ms', { host, ms: c.ms ?? 0 }));
    } else if (c.outcome === 'slow') {
      l.setStep('server', 'warn', t('Server is reachable but slow'),
        t('{host} took {ms} ms to answer, so joining may take longer than usual.', { host, ms: c.ms ?? 0 }));
    } else {
      const s = this.freshStatus();
      if (s?.online) {
        l.setStep('server', 'warn', t('This computer could not reach the server'),
          t('{host} is up for other players, so a VPN, firewall or antivirus may be blocking it here. FiveM will still try.', { host }));
      } else if (s) {
        this.serverOffline();
      } else {
        l.setStep('server', 'warn', t('Could not reach the server'),
          t('Check your internet connection. FiveM will still try to connect.'));
      }
    }
  }

  private serverOffline() {
    this.launch.setStep('server', 'warn', t('The server is not answering'),
      t('It may be restarting, which takes a few minutes. FiveM keeps trying to connect.'));
  }

  private noCheck(timedOut: boolean) {
    const s = this.freshStatus();
    if (s?.online) {
      this.launch.setStep('server', 'ok', t('Server is online'),
        t('{host} is online with {n} playing', { host: this.host, n: s.players }));
    } else if (s) {
      this.serverOffline();
    } else {
      this.launch.setStep('server', 'warn', timedOut ? t('The server is slow to answer') : t('Could not check the server'),
        t('Starting FiveM anyway. It checks the connection itself as it joins.'));
    }
  }

  private async serverStep(token: number): Promise<void> {
    void this.app.refreshStatus();
    const check: Promise<ConnCheck | null> = bridge.connectionCheck().then((a) => this.pickCheck(a), () => null);
    const first = await Promise.race([
      check.then((c) => ({ c })),
      this.later(token, CHECK_RACE_MS, () => {}).then(() => 'late' as const),
    ]);
    if (!this.live(token)) return;
    if (first === 'late') {
      this.noCheck(true);
      void check.then((c) => {
        if (c && this.live(token)) this.applyCheck(c);
      });
    } else if (first.c) {
      this.applyCheck(first.c);
    } else {
      this.noCheck(false);
    }
  }

  private onModsProgress(p: ModsPort['progress']) {
    if (!this.modsRunning || !this.live(this.token) || !isObject(p)) return;
    const done = typeof p.done === 'number' ? p.done : 0;
    const total = Math.max(1, typeof p.total === 'number' ? p.total : 1);
    const name = typeof p.name === 'string' ? p.name : '';
    this.launch.setStep('mods', 'run', t('Downloading {name}', { name }), `${Math.round((done / total) * 100)}%`);
  }

  private requiredMods(view: unknown): Array<{ name: string; state: string }> | null {
    if (!isObject(view) || !Array.isArray(view.mods)) return null;
    const code = CATALOGUE_CODE[this.region];
    return view.mods
      .filter((m): m is Record<string, unknown> => isObject(m) && Array.isArray(m.requiredOn) && m.requiredOn.includes(code))
      .map((m) => ({ name: typeof m.name === 'string' ? m.name : '', state: typeof m.state === 'string' ? m.state : '' }));
  }

  private async modsStep(token: number): Promise<boolean> {
    const l = this.launch;
    l.setStep('mods', 'run', t('Checking mods'), t('Making sure the packs this server needs are installed and up to date'));
    this.modsRunning = true;
    let view: unknown;
    try {
      view = await this.mods.ensure(this.region);
    } catch (e) {
      this.modsRunning = false;
      if (!this.live(token)) return false;
      const kind = errorKind(e);
      if (kind === 'offline' || kind === 'server') {
        const known = this.requiredMods(this.mods.view);
        if (known === null) {
          l.setStep('mods', 'ok', t('No mods needed'));
          return true;
        }
        if (!known.some((m) => m.state === 'not_installed')) {
          l.setStep('mods', 'warn', t('Could not check for mod updates'),
            t('Your installed packs are used. The launcher checks again next time.'));
          return true;
        }
      }
      l.fail('mods', t('Mods could not be installed'), errorText(e),
        t('Check your connection, close FiveM if it is open, then try again.'), ['retry']);
      return false;
    }
    this.modsRunning = false;
    if (!this.live(token)) return false;
    const required = this.requiredMods(view) ?? [];
    if (required.length > 0) l.setStep('mods', 'ok', t('Mods ready'), required.map((m) => m.name).join(', '));
    else l.setStep('mods', 'ok', t('No mods needed'));
    return true;
  }

  private async startStep(token: number) {
    const l = this.launch;
    l.phase = 'starting';
    l.setStep('start', 'run', t('Starting FiveM'), this.startSub());
    try {
      await this.pendingSave;
    } catch {
      // A failed save was reported by the app store; the start goes on.
    }
    if (!this.live(token)) return;
    const wasRunning = this.app.gameRunning;
    const failure = await this.app.startGame(this.region);
    if (!this.live(token)) return;
    if (failure) {
      const title = t('FiveM did not start');
      switch (failure.kind) {
        case 'forbidden':
          l.fail('start', t('A security update must be installed first'), failure.message,
            t('Restart to update, then press Play again.'), ['update', 'notes']);
          break;
        case 'unsupported':
          l.fail('start', title, failure.message, t('Play from a Windows PC. Everything else in the launcher works here.'), []);
          break;
        case 'not_found':
          l.fail('start', title, failure.message,
            `${t('Install FiveM from')} ${FIVEM_SITE} ${t('and start it once, or change how the launcher starts it in Settings. Then press Try again.')}`,
            ['fivem', 'settings', 'retry']);
          break;
        default:
          l.fail('start', title, failure.message,
            t('Press Try again. If it keeps happening, check how the launcher starts FiveM in Settings, or run the connection check.'),
            ['retry', 'settings']);
      }
      return;
    }
    const page = this.route.current();
    const signedIn = this.session.signedIn(this.region);
    if ((page.auth && !signedIn) || (page.staff && !this.session.isStaff())) this.route.replace('/games/korvirp');
    l.phase = 'handover';
    l.setStep('join', 'run', t('Joining {game}', { game: GAME_NAME[this.region] }), this.joinSub());
    if (signedIn) this.startPoll(token);
    // The watcher can report FiveM before "launch_game" answers; that counts as seen as well.
    if (wasRunning || this.app.gameRunning) {
      this.fivemSeen(token);
      return;
    }
    l.setStep('start', 'run', t('Starting FiveM'), t('Windows is opening FiveM. It can take a minute to appear.'));
    void this.later(token, NOT_OPENED_MS, () => {
      if (this.seen || l.phase !== 'handover') return;
      l.setStep('start', 'warn', t('FiveM has not opened yet'), t('No FiveM window has appeared since you pressed Play.'));
      l.advice = {
        tone: 'warn',
        text: t('If nothing opened, check how the launcher starts FiveM in Settings, then press Try again.'),
        actions: ['settings', 'retry'],
      };
    });
  }

  private fivemSeen(token: number) {
    const l = this.launch;
    this.seen = true;
    l.setStep('start', 'ok', t('FiveM is running'), t('Connecting to {address}', { address: this.address }));
    if (l.advice?.tone === 'warn') l.advice = null;
    if (!this.polling) this.handOver(token);
  }

  private handOver(token: number) {
    const l = this.launch;
    l.setStep('join', 'ok', t('Over to FiveM'), t('FiveM shows the queue, the loading screen and the character screen from here.'));
    l.phase = 'done';
    void this.later(token, CLOSE_AFTER_HANDOVER_MS, () => this.close());
  }

  private onGameRunning(running: boolean) {
    const token = this.token;
    if (!this.live(token) || this.launch.phase !== 'handover') return;
    if (running) {
      this.cancelClosed();
      if (!this.seen) this.fivemSeen(token);
      return;
    }
    if (!this.seen) return;
    this.cancelClosed();
    void this.later(token, CLOSED_CONFIRM_MS, () => {
      this.closedTimer = null;
      if (this.app.gameRunning || this.launch.phase !== 'handover') return;
      this.stopPoll();
      this.launch.fail('join', t('FiveM closed'), t('It closed before you reached the city.'),
        t('If it crashed, a support ticket with your FiveM logs helps staff find out why. Or press Try again.'),
        ['retry', 'support']);
    });
    this.closedTimer = this.lastTimer;
  }

  private startPoll(token: number) {
    this.polling = true;
    this.pollErrors = 0;
    this.pollStartedAt = Date.now();
    this.schedulePoll(token);
  }

  private schedulePoll(token: number) {
    this.pollTimer = setTimeout(() => {
      this.pollTimer = null;
      void this.pollOnce(token);
    }, POLL_EVERY_MS);
  }

  private stopPoll() {
    if (this.pollTimer) clearTimeout(this.pollTimer);
    this.pollTimer = null;
    this.polling = false;
  }

  private endPoll(token: number) {
    this.stopPoll();
    if (this.seen && this.launch.phase === 'handover') this.handOver(token);
  }

  private async pollOnce(token: number) {
    if (!this.live(token) || !this.polling) return;
    if (Date.now() - this.pollStartedAt >= POLL_FOR_MS) {
      this.endPoll(token);
      return;
    }
    if (this.seen) {
      const region = this.region;
      let answer: unknown;
      try {
        answer = await bridge.api.get(region, '/api/launcher/presence', { character: '1' });
      } catch (e) {
        if (!this.live(token) || !this.polling) return;
        this.pollErrors += 1;
        if (POLL_ENDING_KINDS.has(errorKind(e) ?? '') || this.pollErrors >= 3) {
          this.endPoll(token);
          return;
        }
        this.schedulePoll(token);
        return;
      }
      if (!this.live(token) || !this.polling) return;
      if (isObject(answer) && answer.inGame === true && (answer.server === undefined || answer.server === null || answer.server === region)) {
        this.stopPoll();
        const character = isObject(answer.character) && typeof answer.character.name === 'string' ? answer.character.name.trim() : '';
        this.launch.setStep('join', 'ok', t('You are in the city'),
          character ? t('Playing as {name}. Have a good session.', { name: character }) : t('Have a good session.'));
        this.launch.phase = 'done';
        void this.later(token, CLOSE_AFTER_CITY_MS, () => this.close());
        return;
      }
    }
    if (Date.now() - this.pollStartedAt >= POLL_FOR_MS) this.endPoll(token);
    else this.schedulePoll(token);
  }
}
