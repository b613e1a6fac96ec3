// The application store: the preferences, what the launcher reports about itself, the network and
// game state, the cached server status, the update state and the one toast. Every launch of the game
// goes through startGame.
import { defineStore } from 'pinia';
import { bridge, errorKind, errorText, isCommandError } from '../bridge';
import type { AppInfo, CommandError, ErrorKind, Prefs, Region, ServerStatusAll, UpdateState } from '../bridge';
import { setLanguage, t } from '../i18n/i18n';
import { cacheGet, cacheSet, readLocal, writeLocal } from './cache';
import { changelogSection, isNewerVersion } from './changelog';

export { cacheGet, cacheSet, clearCache, clearUserCache, userCacheKey } from './cache';
export { changelogSection, isNewerVersion, CHANGELOG } from './changelog';

/** The interface's defaults, used until the core answers and as the base under every answer. */
export const DEFAULT_PREFS: Readonly<Prefs> = Object.freeze({
  language: 'en',
  region: 'en',
  launchMode: 'protocol',
  fivemPath: null,
  startWithWindows: false,
  startMinimised: true,
  closeToTray: true,
  minimiseOnPlay: true,
  discordPresence: true,
  discordShowCharacter: false,
  updateOnStart: true,
  crashReports: true,
  onboarded: false,
  notifyEnabled: true,
  notifyMode: 'tabbed_out',
  notifySound: true,
  notifyDnd: false,
  notifyQuietFrom: null,
  notifyQuietTo: null,
  gravlox: null,
  approvalsHello: true,
  phoneOn: false,
  phoneCharacterEn: null,
  phoneCharacterBs: null,
  phoneCharacterVc: null,
  phoneToasts: true,
});

export const LAST_VERSION_KEY = 'dvn.lastVersion';
/** How long a successful launch keeps Play refused. */
export const LAUNCH_HOLD_MS = 4000;

export type ToastKind = 'ok' | 'info' | 'bad';
export interface Toast {
  kind: ToastKind;
  text: string;
}
export interface WhatsNew {
  version: string;
  notes: string;
  pending: boolean;
}
export interface LaunchFailure {
  kind: ErrorKind;
  message: string;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The defaults overlaid with a record from the core; anything but an object leaves the defaults. */
export function mergePrefs(answer: unknown): Prefs {
  return { ...DEFAULT_PREFS, ...(isObject(answer) ? answer : {}) } as Prefs;
}

function asUpdateState(value: unknown): UpdateState | null {
  return isObject(value) && typeof value.phase === 'string' ? (value as unknown as UpdateState) : null;
}

let toastTimer: ReturnType<typeof setTimeout> | null = null;
/** Set by the Play dialog's store when it exists; until then Play starts the game directly. */
let playOpener: ((region: Region, characterId: number | null) => void) | null = null;

/** The Play dialog registers how `play` opens it. */
export function setPlayOpener(open: ((region: Region, characterId: number | null) => void) | null): void {
  playOpener = open;
}

export const useAppStore = defineStore('app', {
  state: () => ({
    ready: false,
    prefs: { ...DEFAULT_PREFS } as Prefs,
    /** Whether "get_prefs" has answered; nothing saves the preferences before it has. */
    prefsLoaded: false,
    info: null as AppInfo | null,
    online: null as boolean | null,
    gameRunning: false,
    status: null as ServerStatusAll | null,
    statusAt: 0,
    update: null as UpdateState | null,
    updating: false,
    whatsNew: null as WhatsNew | null,
    toast: null as Toast | null,
    launching: null as Region | null,
    /** Stops the event listeners of init. */
    stops: [] as Array<() => void>,
  }),
  getters: {
    region: (s): Region => {
      const r = s.prefs.region;
      return r === 'bs' || r === 'vc' ? r : 'en';
    },
    updateReady: (s) => s.update?.phase === 'ready',
    mustUpdate: (s) => s.update?.mandatory === true && s.update?.phase === 'ready',
  },
  actions: {
    /** The start sequence of the launcher window; every failure leaves its state at the default. */
    async init() {
      await this.loadPrefs();
      setLanguage(this.prefs.language);
      if (this.prefs.region === 'bs') await this.savePrefs({ region: 'en' });
      try {
        this.info = await bridge.appInfo();
        this.markNetwork(null);
      } catch (e) {
        this.info = null;
        this.markNetwork(e);
      }
      const cached = cacheGet<ServerStatusAll>('status');
      if (cached && isObject(cached.value)) {
        this.status = cached.value;
        this.statusAt = cached.at;
      }
      let heardGame = false;
      await this.listen('game:state', (p) => {
        if (isObject(p) && typeof p.running === 'boolean') {
          this.gameRunning = p.running;
          heardGame = true;
        }
      });
      // The watcher reports only changes, so a game that was already running when this window began
      // listening is read once from its status; an event that came meanwhile is newer and wins.
      try {
        const watch = await bridge.acStatus();
        if (!heardGame && isObject(watch) && typeof watch.fivemRunning === 'boolean') this.gameRunning = watch.fivemRunning;
      } catch {
        // Without the status the window waits for the next change.
      }
      await this.listen('update:state', (p) => {
        const state = asUpdateState(p);
        if (state) this.update = state;
      });
      await this.listen('update:installing', () => {
        this.updating = true;
      });
      await this.listen('launch:error', (p) => {
        if (isObject(p) && typeof p.message === 'string') this.notify('bad', errorText({ kind: 'local', message: p.message }));
      });
      await this.followPrefs();
      try {
        this.update = asUpdateState(await bridge.updateState());
      } catch {
        this.update = null;
      }
      this.showWhatsNewAfterUpdate();
      this.ready = true;
    },

    /** Another window (or the core itself) saved the preferences: take the saved record. */
    async followPrefs() {
      await this.listen('prefs:changed', (p) => {
        if (!isObject(p)) return;
        this.prefs = mergePrefs(p);
        this.prefsLoaded = true;
        setLanguage(this.prefs.language);
      });
    },

    async listen(event: string, handler: (payload: unknown) => void) {
      try {
        this.stops.push(await bridge.on(event, handler));
      } catch {
        // Without the event the state stays as it is.
      }
    },

    /** Reads the preferences; true when the core answered. */
    async loadPrefs(): Promise<boolean> {
      try {
        const answer = await bridge.getPrefs();
        this.prefs = mergePrefs(answer);
        this.prefsLoaded = true;
        this.markNetwork(null);
        return true;
      } catch {
        return false;
      }
    },

    /**
     * Saves the preferences with `partial` merged over them. The whole record is sent, so nothing is
     * saved before the core's record has been read: get_prefs is asked again first, and when it still
     * fails the save is refused rather than overwriting settings the interface never saw.
     */
    async savePrefs(partial: Partial<Prefs>): Promise<boolean> {
      if (!this.prefsLoaded && !(await this.loadPrefs())) {
        this.notify('bad', t('Could not save settings'));
        return false;
      }
      const record = { ...this.prefs, ...partial } as Prefs;
      try {
        const saved = await bridge.setPrefs(record);
        this.prefs = mergePrefs(isObject(saved) ? saved : record);
        setLanguage(this.prefs.language);
        return true;
      } catch (e) {
        this.markNetwork(e);
        this.notify('bad', errorText(e));
        return false;
      }
    },

    /** null: the network works; an offline failure: it does not; anything else leaves it. */
    markNetwork(error: unknown) {
      if (error === null || error === undefined) this.online = true;
      else if (errorKind(error) === 'offline') this.online = false;
    },

    async refreshStatus() {
      try {
        const answer = await bridge.serverStatusAll();
        if (!isObject(answer)) return;
        this.status = answer as ServerStatusAll;
        this.statusAt = Date.now();
        cacheSet('status', answer, this.statusAt);
        this.markNetwork(null);
      } catch (e) {
        this.markNetwork(e);
      }
    },

    /** Opens the Play dialog for the region, unless a launch is under way. */
    play(region: Region, characterId: number | null = null) {
      if (this.launching) return;
      if (playOpener) {
        playOpener(region, characterId);
        return;
      }
      void this.startGame(region).then((failure) => {
        if (failure) this.notify('bad', failure.message);
      });
    },

    /** The one path to "launch_game": null on success, else the failure with its translated text. */
    async startGame(region: Region): Promise<LaunchFailure | null> {
      if (this.launching) return { kind: 'local', message: t('FiveM is already starting. Give it a moment.') };
      if (this.mustUpdate) {
        this.showPendingNotes();
        return {
          kind: 'forbidden',
          message: t('A required security update is ready. Restart the launcher to install it, then play.'),
        };
      }
      this.launching = region;
      try {
        await bridge.launchGame(region);
      } catch (e) {
        this.launching = null;
        this.markNetwork(e);
        return { kind: errorKind(e) ?? 'local', message: errorText(e) };
      }
      setTimeout(() => {
        if (this.launching === region) this.launching = null;
      }, LAUNCH_HOLD_MS);
      if (this.prefs.region !== region) await this.savePrefs({ region });
      return null;
    },

    async installUpdate() {
      if (this.updating) return;
      if (this.gameRunning) {
        this.notify('info', t('Close FiveM first. The update installs once the game has closed.'));
        return;
      }
      this.updating = true;
      try {
        await bridge.applyUpdate();
      } catch (e) {
        this.updating = false;
        this.notify('bad', errorText(e));
      }
    },

    async checkUpdate() {
      try {
        const state = asUpdateState(await bridge.checkForUpdate());
        if (state) this.update = state;
      } catch (e) {
        this.notify('bad', errorText(e));
      }
    },

    showPendingNotes() {
      const u = this.update;
      if (!u || typeof u.latest !== 'string' || !u.latest) return;
      this.whatsNew = { version: u.latest, notes: typeof u.notes === 'string' ? u.notes : '', pending: true };
    },

    /** Opens the changes dialog once after an upgrade, with the running version's section only. */
    showWhatsNewAfterUpdate() {
      const v = this.info?.version;
      if (typeof v !== 'string' || !v) return;
      const previous = readLocal(LAST_VERSION_KEY);
      writeLocal(LAST_VERSION_KEY, v);
      if (previous === null || !isNewerVersion(v, previous)) return;
      const notes = changelogSection(v);
      if (notes) this.whatsNew = { version: v, notes, pending: false };
    },

    /** Shows the running version's notes (the settings page), empty when the changelog has none. */
    showCurrentNotes() {
      const v = this.info?.version;
      if (!v) return;
      this.whatsNew = { version: v, notes: changelogSection(v) ?? '', pending: false };
    },

    /** Shows the one toast, replacing any other: 7 s for "bad", 3.5 s otherwise. */
    notify(kind: ToastKind, text: string) {
      if (toastTimer) clearTimeout(toastTimer);
      this.toast = { kind, text };
      toastTimer = setTimeout(() => {
        this.toast = null;
        toastTimer = null;
      }, kind === 'bad' ? 7000 : 3500);
    },

    hideToast() {
      if (toastTimer) clearTimeout(toastTimer);
      toastTimer = null;
      this.toast = null;
    },

    /** Shows a failure of a player's action as a "bad" toast. */
    notifyError(e: unknown, fallback?: string) {
      this.markNetwork(e);
      this.notify('bad', isCommandError(e) || e instanceof Error ? errorText(e) : errorText(e, fallback));
    },
  },
});

export type AppStore = ReturnType<typeof useAppStore>;
export type { CommandError };
