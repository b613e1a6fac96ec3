// The start-up of the launcher window, after the app store, the sessions and the legal versions.
import type { Router } from 'vue-router';
import { REGIONS, useSessionStore } from '../stores/session';
import { useAppStore } from '../stores/app';
import { useChatStore } from '../stores/chat';
import { useClipsStore } from '../stores/clips';
import { legalAccepted, loadLegalDocs, markLegalReady } from '../legal/legal';

/** Stores of later areas start here, in the order they are listed (notifications first). */
export type StoreStarter = (navigate: (path: string) => void) => void | Promise<void>;
const starters: StoreStarter[] = [];
export function addStoreStarter(start: StoreStarter): void {
  starters.push(start);
}

/** The route in the address when the window loaded ("/" when empty). */
export function routeAtLoad(): string {
  if (typeof window === 'undefined') return '/';
  const hash = window.location.hash.replace(/^#/, '');
  return hash && hash !== '/' ? hash : '/';
}

/** Runs the start-up steps; every failure inside is ignored and the window always reaches a page. */
export async function startLauncher(router: Router, remembered: string): Promise<void> {
  const app = useAppStore();
  const session = useSessionStore();
  await app.init();
  await session.load();
  await loadLegalDocs();
  markLegalReady();
  void app.refreshStatus();
  const accepted = legalAccepted();
  if (!accepted) await router.replace('/legal').catch(() => {});
  else if (remembered === '/') await router.replace(session.anySignedIn ? '/home' : '/login').catch(() => {});
  void (async () => {
    await session.verify(app.region);
    for (const r of REGIONS) {
      if (r !== app.region && session.s[r].signedIn) await session.verify(r);
    }
  })();
  // The chat store listens to the gateway's events and asks the core for the replay.
  void useChatStore().start();
  void useClipsStore().start();
  const navigate = (path: string) => void router.push(path).catch(() => {});
  for (const start of starters) {
    try {
      await start(navigate);
    } catch {
      // A store that cannot start keeps its defaults.
    }
  }
}
