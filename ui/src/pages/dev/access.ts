// Development access: whether the "en" account may triage, and its player id. Loaded again each time the
// "en" session's user changes, one load at a time; a failure counts as no access; signing out clears it.
import { defineStore } from 'pinia';
import { effectScope, watch } from 'vue';
import { bridge } from '../../bridge';
import type { Region } from '../../bridge';
import { useSessionStore } from '../../stores/session';

/** Every call of the hub goes to this region, whatever region the player has chosen. */
export const HUB_REGION: Region = 'en';

/** Who the "en" session belongs to: its user name, "signed-in" without one, "" when signed out. */
export function hubUser(entry: { signedIn: boolean; username: string; me: { username?: unknown } | null }): string {
  if (!entry.signedIn) return '';
  const name = typeof entry.me?.username === 'string' && entry.me.username ? entry.me.username : entry.username;
  return name || 'signed-in';
}

export const useDevAccess = defineStore('devAccess', {
  state: () => ({
    /** The user the shown access belongs to. */
    user: '',
    canTriage: false,
    playerId: null as number | null,
    loading: false,
    started: false,
  }),
  getters: {
    /** Region "en" has a session. */
    ready: () => useSessionStore().s[HUB_REGION].signedIn,
  },
  actions: {
    /**
     * Starts following the "en" session (once); later calls do nothing. The watcher belongs to no page:
     * it keeps following while the hub is closed, as when the player signs in from the hub's sign-in card.
     */
    start() {
      if (this.started) return;
      this.started = true;
      const session = useSessionStore();
      effectScope(true).run(() => {
        watch(() => hubUser(session.s[HUB_REGION]), () => void this.refresh(), { immediate: true });
      });
    },
    async refresh(): Promise<void> {
      if (this.loading) return;
      const session = useSessionStore();
      const user = hubUser(session.s[HUB_REGION]);
      if (!user) {
        this.$patch({ user: '', canTriage: false, playerId: null });
        return;
      }
      this.loading = true;
      let canTriage = false;
      let playerId: number | null = null;
      try {
        const answer = await bridge.api.get(HUB_REGION, '/api/bugs/access');
        const a = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : {};
        canTriage = a.canTriage === true;
        playerId = typeof a.playerId === 'number' && Number.isInteger(a.playerId) ? a.playerId : null;
      } catch {
        // No answer, no access.
      } finally {
        this.loading = false;
      }
      this.$patch({ user, canTriage, playerId });
      // The user changed while this load ran: load for the new one.
      if (hubUser(session.s[HUB_REGION]) !== user) await this.refresh();
    },
  },
});
