// The commands the settings page calls itself, through the bridge.
import { bridge } from '../../bridge';
import type { Region } from '../../bridge';
import type { AcStatus, FivemInfo } from './settings';

export type HelloAvailability = 'available' | 'not_configured' | 'unavailable';

export const settingsCommands = {
  fivemInfo: () => bridge.fivemInfo() as Promise<FivemInfo>,
  acStatus: () => bridge.acStatus() as Promise<AcStatus>,
  openLogsFolder: () => bridge.openLogsFolder(),
  quit: () => bridge.quit(),
  /** Windows Hello's availability; any failure or unknown answer counts as unavailable. */
  helloStatus: async (): Promise<HelloAvailability> => {
    try {
      const s = await bridge.approvalHelloStatus();
      return s === 'available' || s === 'not_configured' ? s : 'unavailable';
    } catch {
      return 'unavailable';
    }
  },
  helloSet: (enabled: boolean) => bridge.approvalHelloSet(enabled),
  approvalSettings: (region: Region) => bridge.api.get(region, '/api/launcher/approvals/settings'),
  approvalRecent: (region: Region) => bridge.api.get(region, '/api/launcher/approvals/recent'),
  approvalEnable: (region: Region, code?: string) =>
    bridge.api.post(region, '/api/launcher/approvals/enable', code ? { code } : {}),
  approvalDisable: (region: Region) => bridge.api.post(region, '/api/launcher/approvals/disable', {}),
};
