// The arcade window's one co-op client, wired to the bridge and the page's own clock and timers, and the
// setup the player brings to co-op from the arcade profile.
import { bridge, inShell } from '../bridge';
import { CoopClient } from './coop';
import type { SocketLike } from './coop';
import { sanitizeProfile } from './profile/profile';
import { gameFactory, setGameFactory } from './sim';
import { arcadeGameFactory } from './sim/game';

// Co-op matches run the real simulation; tests hand the co-op client a stand-in of their own.
setGameFactory(arcadeGameFactory);

let client: CoopClient | null = null;

export function useCoop(): CoopClient {
  if (!client) {
    client = new CoopClient({
      inShell,
      relay: bridge.gravlox,
      makeGame: gameFactory,
      now: () => performance.now(),
      setTimeout: (fn, ms) => window.setTimeout(fn, ms),
      clearTimeout: (h) => window.clearTimeout(h as number),
      setInterval: (fn, ms) => window.setInterval(fn, ms),
      clearInterval: (h) => window.clearInterval(h as number),
      openSocket: (url) => new WebSocket(url) as unknown as SocketLike,
    });
  }
  return client;
}

/**
 * The setup sent in the hello: the profile's upgrades and prestige, read as any stored profile is;
 * items armed for solo play never come along to co-op.
 */
export function coopSetup(profile: unknown): { upgrades: Record<string, number>; items: Record<string, never>; prestige: number } {
  const p = sanitizeProfile(profile);
  return { upgrades: { ...p.upgrades }, items: {}, prestige: p.prestige };
}
