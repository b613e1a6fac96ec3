// The update bar's rules: when it shows, its icon, its text and what keeps the launcher from
// restarting by itself. Texts are English source texts; the bar translates them.
import type { UpdateState } from '../bridge';
import type { CallLiveState } from '../stores/callLive';
import { t } from '../i18n/i18n';

/** How long the bar counts down before it installs a ready update. */
export const COUNTDOWN_SECONDS = 60;

/** What must end before the launcher restarts by itself, first match wins; empty when nothing. */
export function blockerText(gameRunning: boolean, busy: CallLiveState): string {
  if (gameRunning) return 'FiveM has closed';
  if (busy.inCall) return 'you leave the call';
  if (busy.liveRoom && busy.liveRole !== 'viewer') return 'your stream or Stage ends';
  return '';
}

export function barShown(update: UpdateState | null, updating: boolean): boolean {
  if (updating) return true;
  if (!update || !update.latest) return false;
  return update.phase === 'downloading' || update.phase === 'ready' || update.phase === 'installing';
}

export function barIcon(update: UpdateState | null): string {
  return update?.phase === 'downloading' ? 'fa-solid fa-cloud-arrow-down' : 'fa-solid fa-shield-halved';
}

/** The bar's text in the player's language. */
export function barText(update: UpdateState | null, updating: boolean, blocker: string, seconds: number): string {
  const v = update?.latest ?? '';
  if (update?.phase === 'downloading') {
    return t('Downloading version {v} in the background: {p}%', { v, p: Number(update.progress ?? 0) || 0 });
  }
  if (update?.phase === 'installing' || updating) return t('Installing the update. The launcher will restart.');
  if (update?.phase === 'ready' && blocker) {
    return t('Update {v} is ready and must be installed before you play. It installs as soon as {what}.', {
      v,
      what: t(blocker),
    });
  }
  if (update?.phase === 'ready') return t('Update {v} is ready. The launcher restarts to install it in {n} s.', { v, n: seconds });
  return '';
}
