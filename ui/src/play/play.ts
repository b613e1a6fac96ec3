// What the Play dialog shows besides the steps: its header, the screen-reader word of each step, the
// tips for new players and the prefilled support ticket.
import { t } from '../i18n/i18n';
import type { Region } from '../bridge';
import type { AdviceAction, PlayRegion, StepState } from '../stores/launch';
import { cachedCharacters, GAME_NAME, SERVER_ADDRESS } from './playController';

/** A cached play time below this many minutes marks a new player. */
export const NEW_PLAYER_MINUTES = 600;

export function stateWord(state: StepState): string {
  switch (state) {
    case 'run':
      return t('in progress');
    case 'ok':
      return t('done');
    case 'warn':
      return t('done, with a warning');
    case 'fail':
      return t('stopped here');
    default:
      return t('not started');
  }
}

/** The header's second line: the game, its language, and the character when one was picked. */
export function headerSub(region: Region, name: string | null): string {
  const game = GAME_NAME[region === 'vc' ? 'vc' : 'en'];
  const base = region === 'en'
    ? t('{game}, in English', { game })
    : region === 'vc' ? t('{game}, in English with voice chat', { game }) : t('{game}, in Bosnian', { game });
  return name ? base + t(', as {name}', { name }) : base;
}

/** Not signed in, no cached characters, or fewer than 600 cached minutes of play. */
export function isNewPlayer(region: PlayRegion, signedIn: boolean): boolean {
  if (!signedIn) return true;
  const list = cachedCharacters(region);
  if (!list) return true;
  const minutes = list.reduce((sum, c) => sum + (typeof c.playtime_minutes === 'number' ? c.playtime_minutes : 0), 0);
  return minutes < NEW_PLAYER_MINUTES;
}

export interface Tip {
  title: string;
  lines: string[];
}

export function tipsFor(region: PlayRegion, newPlayer: boolean): Tip | null {
  const guide = t('Type /guide in game for your Getting Started checklist, or /assist to call a Gamemaster.');
  if (region === 'vc') {
    const lines = [t('By default you hold N to talk, F11 changes how far you are heard and Left Alt talks on your radio. Keep anything out of character in /b.')];
    if (newPlayer) lines.push(guide);
    return { title: t('Voice chat'), lines };
  }
  return newPlayer ? { title: t('New here?'), lines: [guide] } : null;
}

/** The support route: a prefilled ticket when signed in to the region, else the help centre. */
export function supportTarget(region: PlayRegion, signedIn: boolean, version: string): { path: string; query?: Record<string, string> } {
  if (!signedIn) return { path: '/help' };
  return {
    path: '/support',
    query: {
      new: '1',
      category: 'other',
      subject: t('FiveM closed while I was joining'),
      body: `${t('FiveM closed before I reached the city on {server}.', { server: SERVER_ADDRESS[region] })}\n\nlauncher ${version}`,
    },
  };
}

export function actionLabel(action: AdviceAction, gameRunning: boolean, signedIn: boolean): string {
  switch (action) {
    case 'retry':
      return t('Try again');
    case 'update':
      return gameRunning ? t('Close FiveM to update') : t('Restart to update');
    case 'notes':
      return t("What's new");
    case 'settings':
      return t('Settings');
    case 'fivem':
      return t('Get FiveM');
    default:
      return signedIn ? t('Open a support ticket') : t('Help');
  }
}
