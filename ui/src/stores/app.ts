// The application store: the preferences and what the launcher reports about itself.
import { defineStore } from 'pinia';
import { bridge, errorText } from '../bridge';
import type { AppInfo, Prefs } from '../bridge';
import { setLanguage } from '../i18n/i18n';

const DEFAULT_PREFS: Prefs = { language: 'en', region: 'en' };

export const useAppStore = defineStore('app', {
  state: () => ({
    prefs: { ...DEFAULT_PREFS } as Prefs,
    /** Whether "get_prefs" has answered; nothing saves the preferences before it has. */
    prefsLoaded: false,
    info: null as AppInfo | null,
    /** The text shown when "app_info" failed. */
    infoError: null as string | null,
  }),
  actions: {
    /** Reads the preferences (setting the language) and the launcher's own information. */
    async init() {
      try {
        const prefs = await bridge.getPrefs();
        this.prefs = { ...DEFAULT_PREFS, ...prefs };
        this.prefsLoaded = true;
      } catch {
        // Defaults stay in force; the page works without the preferences.
      }
      setLanguage(String(this.prefs.language ?? 'en'));
      try {
        this.info = await bridge.appInfo();
        this.infoError = null;
      } catch (e) {
        this.info = null;
        this.infoError = errorText(e);
      }
    },
  },
});
