// What the game pages do when a game is chosen or played: the preferred region follows the chosen
// game, roleplay goes through the Play dialog, and the arcade opens in its own window.
import type { Router } from 'vue-router';
import { bridge } from '../../bridge';
import type { Region } from '../../bridge';
import { useAppStore } from '../../stores/app';
import { useSessionStore } from '../../stores/session';
import type { Game } from '../../shell/games';

/** Makes the game's region the preferred one (saved only when it differs, a pending session verified), then opens its page. */
export async function selectGame(game: Game, router: Router): Promise<void> {
  if (game.region) {
    const region: Region = game.region === 'vc' ? 'vc' : 'en';
    const app = useAppStore();
    const session = useSessionStore();
    if (app.prefs.region !== region) await app.savePrefs({ region });
    if (session.s[region].signedIn && !session.s[region].checked) await session.verify(region);
  }
  await router.push(game.route);
}

/** The arcade in its own window; when that window cannot open, the arcade inside this one. */
export async function playArcade(router: Router, mode: 'classic' | 'hardcore' | null = null): Promise<void> {
  try {
    await bridge.gravlox.window(mode);
  } catch {
    await router.push(mode ? { path: '/gravlox', query: { mode } } : '/gravlox');
  }
}

/** A Play button's state: disabled while any launch starts, "Starting FiveM" on the one launching. */
export function playButton(region: Region | null, launching: Region | null): { disabled: boolean; starting: boolean } {
  const r = region === 'vc' ? 'vc' : 'en';
  return { disabled: launching !== null, starting: launching !== null && (launching === 'vc' ? 'vc' : 'en') === r };
}
