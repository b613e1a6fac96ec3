// The followed reports as the hub's pages share them: read from local storage on first use, saved after
// each change, checked against the backend while the bug list is open.
import { ref } from 'vue';
import { bridge } from '../../bridge';
import { t } from '../../i18n/i18n';
import { useAppStore } from '../../stores/app';
import { HUB_REGION } from './access';
import { FOLLOW_MAX, checkFollows, markSeen, readFollows, toggleFollow, writeFollows } from './hub';
import type { Follows } from './hub';

const follows = ref<Follows | null>(null);
const checking = ref(false);

function current(): Follows {
  if (follows.value === null) follows.value = readFollows();
  return follows.value;
}

function save(next: Follows) {
  follows.value = next;
  writeFollows(next);
}

export function useFollows() {
  const app = useAppStore();
  current();

  /** Follows or stops following a report, with the notice of what happened. */
  function toggle(id: number, bug: Record<string, unknown>) {
    const { follows: next, result } = toggleFollow(current(), id, bug);
    if (result === 'full') {
      app.notify('info', t('You can follow up to {n} reports.', { n: FOLLOW_MAX }));
      return;
    }
    save(next);
    app.notify('ok', result === 'followed' ? t('Following #{id}. You will see when it changes.', { id }) : t('Stopped following #{id}.', { id }));
  }

  /** The opened report is seen: its entry takes what the report says now. */
  function seen(id: number, bug: Record<string, unknown>) {
    const next = markSeen(current(), id, bug);
    if (next !== current()) save(next);
  }

  /** One round of the check (not while one runs, only with a session and something followed). */
  async function check(signedIn: boolean) {
    if (checking.value || !signedIn || Object.keys(current()).length === 0) return;
    checking.value = true;
    try {
      const round = await checkFollows(current(), (id) => bridge.api.get(HUB_REGION, `/api/bugs/${id}`));
      save(round.follows);
      if (round.fresh === 1) app.notify('info', t('A report you follow has changed.'));
      else if (round.fresh > 1) app.notify('info', t('{n} reports you follow have changed.', { n: round.fresh }));
    } finally {
      checking.value = false;
    }
  }

  return { follows: follows as { value: Follows }, checking, toggle, seen, check };
}
