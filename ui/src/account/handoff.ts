// Opening control-panel pages in the player's browser, signed in on the way when a session allows a
// web ticket; and the account switcher's helpers.
import { bridge } from '../bridge';
import type { Region, UcpPage } from '../bridge';
import { t } from '../i18n/i18n';
import { useAppStore } from '../stores/app';
import { REGIONS, useSessionStore } from '../stores/session';

/** Opens `page` of `region`'s control panel (the active region by default) and says whether it opened signed in. */
export async function openPortal(page: UcpPage, region?: Region): Promise<void> {
  const app = useAppStore();
  const r: Region = region ?? useSessionStore().region;
  try {
    // The core answers whether the browser went through a sign-in ticket.
    const answer = await bridge.openUcp(r, page);
    const signedIn = typeof answer === 'object' && answer !== null && (answer as { signedIn?: unknown }).signedIn === true;
    app.notify(
      'info',
      signedIn ? t('Opened in your browser, already signed in.') : t('Opened in your browser. Sign in there if it asks.'),
    );
  } catch (e) {
    app.notifyError(e);
  }
}

/** The signed-in region to show: the active one when signed in, else the first other signed-in one, else null. */
export function preferredRegion(): Region | null {
  const session = useSessionStore();
  if (session.signedIn && REGIONS.includes(session.region)) return session.region;
  return REGIONS.find((r) => session.s[r].signedIn) ?? null;
}

/** Switches the active region (saved in the preferences), then goes to `path` when one is given. */
export async function switchThenGo(region: Region, go?: () => unknown): Promise<void> {
  const { switchRegion } = await import('../router');
  await switchRegion(region);
  await go?.();
}

/** Play time of the switcher: "{n} min" below an hour (at least 1), else whole hours. */
export function formatPlayTime(minutes: number): string {
  const m = Number.isFinite(minutes) ? minutes : 0;
  if (m < 60) return t('{n} min', { n: Math.max(1, Math.round(m)) });
  return t('{n} h', { n: Math.floor(m / 60) });
}
