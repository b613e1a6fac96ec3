// The servers played outside the launcher: their addresses and the copy action their pages share.
import { t } from '../../i18n/i18n';
import type { AppStore } from '../../stores/app';

export const MTA_ADDRESS = 'mta.korvirp.drovanel.net';
export const MTA_SITE = 'https://multitheftauto.com';
export const MINECRAFT_ADDRESS = 'mc.korvi.drovanel.net';

/** Copies the address; when the clipboard refuses, the address is shown in the message instead. */
export async function copyAddress(address: string, app: Pick<AppStore, 'notify'>, done: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(address);
    app.notify('ok', done);
    return true;
  } catch {
    app.notify('bad', t('Could not copy. The address is {address}', { address }));
    return false;
  }
}
/** The Korvi ID site, where a Minecraft account is linked. */
export const ACCOUNT_SITE = 'https://account.drovanel.net';
