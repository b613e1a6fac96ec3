// The arcade profile of this window: read from the "gravlox" preference held by the app store, kept
// current when another window saves, and written back through the app store's preference save with
// only that field changed. Settings changes are written after a quiet moment, everything else at once;
// writes reach the core one after another, in the order they were made.
import { defineStore } from 'pinia';
import { ref, watch } from 'vue';
import { t } from '../../i18n/i18n';
import { useAppStore } from '../../stores/app';
import { sanitizeProfile } from './profile';
import type { ArcadeProfile } from './profile';

/** How long a debounced change waits for the next one before it is written. */
export const PROFILE_WRITE_DELAY_MS = 600;
/** The longest compact JSON text the arcade writes; the core's own limit is higher. */
export const PROFILE_MAX_CHARS = 49_152;

export const useArcadeProfile = defineStore('arcadeProfile', () => {
  const app = useAppStore();
  const profile = ref<ArcadeProfile>(sanitizeProfile(app.prefs.gravlox));
  /** Whether `profile` grew from the stored record rather than from the defaults. */
  let fromStore = app.prefsLoaded;
  let timer: ReturnType<typeof setTimeout> | null = null;
  /** Writes queued or under way. */
  let writing = 0;
  let chain: Promise<void> = Promise.resolve();

  // The preferences were read, or another window saved them: take the stored profile, unless a
  // change of this window is still on its way (it is newer).
  watch(
    [() => app.prefs.gravlox, () => app.prefsLoaded],
    ([stored, loaded]) => {
      if (!loaded || timer !== null || writing > 0) return;
      profile.value = sanitizeProfile(stored);
      fromStore = true;
    },
    { flush: 'sync' },
  );

  async function save(copy: ArcadeProfile): Promise<void> {
    if (!fromStore) {
      // Built before the stored profile was read: writing it would erase the player's progress.
      if (!app.prefsLoaded && !(await app.loadPrefs())) {
        app.notify('bad', t('Could not save settings'));
        return;
      }
      profile.value = sanitizeProfile(app.prefs.gravlox);
      fromStore = true;
      return;
    }
    await app.savePrefs({ gravlox: copy });
  }

  /** Queues a write of the current profile; an oversize profile stays in memory only. */
  function write(): void {
    const text = JSON.stringify(profile.value);
    if (text.length > PROFILE_MAX_CHARS) return;
    const copy = JSON.parse(text) as ArcadeProfile;
    writing += 1;
    chain = chain
      .then(() => save(copy))
      .catch(() => {
        // The app store reports a failed save; later writes go on.
      })
      .finally(() => {
        writing -= 1;
      });
  }

  function cancelTimer(): void {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  /** Replaces the profile; a debounced set is written after a quiet moment, any other at once. */
  function set(next: ArcadeProfile, debounced = false): void {
    profile.value = next;
    cancelTimer();
    if (debounced) {
      timer = setTimeout(() => {
        timer = null;
        write();
      }, PROFILE_WRITE_DELAY_MS);
    } else {
      write();
    }
  }

  /** Writes a waiting debounced change now, and resolves once every started write has finished. */
  function flush(): Promise<void> {
    if (timer !== null) {
      cancelTimer();
      write();
    }
    return chain;
  }

  return { profile, set, flush };
});

export type ArcadeProfileStore = ReturnType<typeof useArcadeProfile>;
