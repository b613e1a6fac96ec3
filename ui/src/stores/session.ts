// The session store: which regions are signed in, as the core reports it, and the player's account
// record once the backend has confirmed the session.
import { defineStore } from 'pinia';
import { bridge, errorKind } from '../bridge';
import type { Region } from '../bridge';
import { cacheGet, cacheSet, clearUserCache } from './cache';
import { useAppStore } from './app';

/** The regions the interface offers; "bs" is shown and used as "en". */
export const REGIONS: readonly Region[] = ['en', 'vc'];
export const ALL_REGIONS: readonly Region[] = ['en', 'bs', 'vc'];

/** The short label of a region. */
export function regionLabel(region: string | null | undefined): string {
  if (region === 'vc') return 'Vardel Voice';
  if (region === 'bs') return 'KorviRP Vardel';
  return 'KorviRP';
}

/** A requested region as the interface uses it: "bs" becomes "en", anything unknown null. */
export function foldRegion(value: unknown): Region | null {
  if (value === 'en' || value === 'bs') return 'en';
  if (value === 'vc') return 'vc';
  return null;
}

export interface Me {
  username?: string;
  playerId?: number;
  adminLevel?: number;
  isManagement?: boolean;
  subscriptionTier?: string | null;
  [key: string]: unknown;
}

export interface RegionSession {
  signedIn: boolean;
  me: Me | null;
  username: string;
  issuedAtMs: number;
  persisted: boolean;
  checked: boolean;
}

const blank = (): RegionSession => ({
  signedIn: false, me: null, username: '', issuedAtMs: 0, persisted: true, checked: false,
});

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The cache name of a region's own data ("me", "account.overview", "profile.me"): its user space. */
export function regionCacheName(region: Region, name: string): string {
  return `${region}.user.${name}`;
}
const meCacheName = (region: Region) => regionCacheName(region, 'me');

const DAY_MS = 86_400_000;

/** The rank shown for a player's record. */
export function rankLabel(me: Me | null | undefined): string {
  if (!me) return 'Guest';
  if (me.isManagement === true) return 'Management';
  const level = me.adminLevel;
  if (level === 0) return typeof me.subscriptionTier === 'string' && me.subscriptionTier ? 'KorviRP+' : 'Player';
  switch (level) {
    case 1:
      return 'Trial Administrator';
    case 2:
      return 'Administrator';
    case 3:
      return 'Senior Administrator';
    case 4:
      return 'Head Administrator';
    default:
      return 'Management';
  }
}

/** The core answers "session_info" with one entry per region, each naming its region; keyed by region here. */
function keyedInfo(info: unknown): unknown {
  if (!Array.isArray(info)) return info;
  const out: Record<string, unknown> = {};
  for (const entry of info) {
    if (!isObject(entry) || typeof entry.region !== 'string') continue;
    out[entry.region] = entry;
    if (typeof entry.idleDays === 'number') out.idleDays = entry.idleDays;
    if (typeof entry.maxDays === 'number') out.maxDays = entry.maxDays;
  }
  return out;
}

export const useSessionStore = defineStore('session', {
  state: () => ({
    s: { en: blank(), bs: blank(), vc: blank() } as Record<Region, RegionSession>,
    idleDays: 30,
    maxDays: 90,
    expired: null as Region | null,
    listening: false,
  }),
  getters: {
    region(): Region {
      return useAppStore().region;
    },
    active(): RegionSession {
      return this.s[this.region];
    },
    me(): Me | null {
      return this.active.me;
    },
    signedIn(): boolean {
      return this.active.signedIn;
    },
    anySignedIn: (s) => s.s.en.signedIn || s.s.vc.signedIn,
    /** When the active region's sign-in ends at the latest; 0 without a time it began. */
    expiresAtMs(): number {
      const issued = this.active.issuedAtMs;
      return issued > 0 ? issued + this.maxDays * DAY_MS : 0;
    },
    isStaff(): boolean {
      const me = this.me;
      return !!me && ((typeof me.adminLevel === 'number' && me.adminLevel >= 1) || me.isManagement === true);
    },
  },
  actions: {
    /** Copies one region's entry of a "session_info" answer. */
    copyEntry(region: Region, entry: unknown) {
      const target = this.s[region];
      if (!isObject(entry)) return;
      target.signedIn = entry.signedIn === true;
      target.username = typeof entry.username === 'string' ? entry.username : '';
      target.issuedAtMs = typeof entry.issuedAtMs === 'number' ? entry.issuedAtMs : 0;
      target.persisted = entry.persisted !== false;
      if (target.signedIn && !target.me) {
        const cached = cacheGet<Me>(meCacheName(region));
        if (cached && isObject(cached.value)) target.me = cached.value;
      }
    },

    async readInfo(only?: Region) {
      const info = keyedInfo(await bridge.sessionInfo());
      if (!isObject(info)) return;
      for (const region of ALL_REGIONS) {
        if (!only || only === region) this.copyEntry(region, info[region]);
      }
      if (!only) {
        if (typeof info.idleDays === 'number') this.idleDays = info.idleDays;
        if (typeof info.maxDays === 'number') this.maxDays = info.maxDays;
      }
    },

    /** Reads every region's session and listens to expiries and automatic sign-ins. */
    async load() {
      try {
        await this.readInfo();
      } catch {
        // Signed out everywhere as far as the interface knows.
      }
      if (this.listening) return;
      this.listening = true;
      try {
        await bridge.on('session:expired', (p) => {
          if (isObject(p) && (p.region === 'en' || p.region === 'bs' || p.region === 'vc')) this.markExpired(p.region);
        });
        await bridge.on('session:signed-in', (p) => {
          if (isObject(p) && (p.region === 'en' || p.region === 'bs' || p.region === 'vc')) void this.adopt(p.region);
        });
      } catch {
        // No events: the sessions stay as read.
      }
    },

    async adopt(region: Region) {
      try {
        await this.readInfo(region);
        if (this.s[region].signedIn) await this.verify(region);
      } catch {
        // Ignored: the entry stays as it was.
      }
    },

    markExpired(region: Region) {
      if (!this.s[region].signedIn) return;
      this.s[region] = { ...blank(), checked: true };
      clearUserCache(region);
      this.expired = region;
    },

    /** Confirms a region's session with the backend. */
    async verify(which?: Region) {
      const region: Region = which ?? this.region;
      const entry = this.s[region];
      if (!entry.signedIn) {
        entry.checked = true;
        return;
      }
      const app = useAppStore();
      try {
        const me = await bridge.api.get(region, '/api/launcher/me');
        if (isObject(me)) {
          entry.me = me as Me;
          if (typeof me.username === 'string') entry.username = me.username;
          cacheSet(meCacheName(region), me);
          const playerId = typeof me.playerId === 'number' ? me.playerId : 0;
          bridge.sessionTouch(region, entry.username, playerId).catch(() => {});
        }
        app.markNetwork(null);
      } catch (e) {
        if (errorKind(e) === 'session_expired') this.markExpired(region);
        else app.markNetwork(e);
      }
      this.s[region].checked = true;
    },

    /**
     * Signs in to a region (the code only in the second step). Rejects with the command's error, which
     * the sign-in page words; on success the region is signed in and confirmed.
     */
    async login(region: Region, identifier: string, password: string, code?: string | null) {
      const answer = await bridge.login(region, identifier, password, code ? code : null);
      const record = isObject(answer) ? answer : {};
      const me = isObject(record.me) ? (record.me as Me) : null;
      this.s[region] = {
        signedIn: true,
        me,
        username: me && typeof me.username === 'string' && me.username ? me.username : identifier.trim(),
        issuedAtMs: Date.now(),
        persisted: record.persisted !== false,
        checked: true,
      };
      if (me) cacheSet(meCacheName(region), me);
      if (this.expired === region) this.expired = null;
      return { persisted: record.persisted !== false };
    },

    /** Signs out of a region (the active one by default); never fails. Answers whether the server revoked it. */
    async logout(which?: Region): Promise<boolean> {
      const region: Region = which ?? this.region;
      let revoked = false;
      try {
        const answer = await bridge.logout(region);
        revoked = isObject(answer) && answer.revoked === true;
      } catch {
        revoked = false;
      }
      this.s[region] = { ...blank(), checked: true };
      clearUserCache(region);
      return revoked;
    },

    dismissExpired() {
      this.expired = null;
    },
  },
});
