// The crashes store: the crash the "FiveM crashed" dialog shows (the latest "crash:found"), a send from
// the dialog under way and the text of the last failed send.
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { bridge, errorText, on } from '../bridge';

/** The payload of "crash:found". */
export interface CrashFound {
  guid: string;
  signature: string;
  region: string | null;
  sent: boolean;
  atMs: number;
  reporting: boolean;
}

function readCrash(payload: unknown): CrashFound | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.guid !== 'string' || typeof p.signature !== 'string') return null;
  return {
    guid: p.guid,
    signature: p.signature,
    region: typeof p.region === 'string' ? p.region : null,
    sent: p.sent === true,
    atMs: typeof p.atMs === 'number' ? p.atMs : 0,
    reporting: p.reporting === true,
  };
}

export const useCrashesStore = defineStore('crashes', () => {
  const current = ref<CrashFound | null>(null);
  const sending = ref(false);
  const error = ref<string | null>(null);
  let started = false;

  /** Listens to "crash:found" from the first call on; later calls do nothing. */
  async function start() {
    if (started) return;
    started = true;
    try {
      await on('crash:found', (payload) => {
        const crash = readCrash(payload);
        if (!crash) return;
        current.value = crash;
        error.value = null;
      });
    } catch {
      started = false;
    }
  }

  /** Sends the shown crash's report; once at a time. */
  async function send() {
    const crash = current.value;
    if (!crash || sending.value) return;
    sending.value = true;
    error.value = null;
    try {
      await bridge.crashes.send(crash.guid);
      if (current.value?.guid === crash.guid) current.value = { ...current.value, sent: true };
    } catch (e) {
      error.value = errorText(e);
    } finally {
      sending.value = false;
    }
  }

  function close() {
    current.value = null;
    error.value = null;
  }

  return { current, sending, error, start, send, close };
});
