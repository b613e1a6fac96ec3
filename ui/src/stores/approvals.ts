// The approvals store: the core's open sign-in requests mirrored through "approval:open",
// "approval:closed" and approval_list, the player's answers through approval_decide, and the outcome
// the dialog shows afterwards. A one-second clock runs only while requests are open.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { bridge, errorText, on } from '../bridge';
import type { Region, UcpPage } from '../bridge';
import { t } from '../i18n/i18n';
import { useAppStore } from './app';

/** A request as the core sends it. */
export interface ApprovalRequest {
  id: string;
  region: Region;
  source: 'game' | 'ucp';
  browser: string | null;
  ip: string | null;
  location: string | null;
  newDevice: boolean;
  at: number;
  deadline: number;
  options: number[];
}

/** The outcome the dialog shows: the player's own answer (mine) or a close from elsewhere. */
export interface ApprovalResult {
  approval: ApprovalRequest;
  status: string;
  mine: boolean;
  notMe: boolean;
}

export type HelloAvailability = 'available' | 'not_configured' | 'unavailable';

const REGIONS: readonly string[] = ['en', 'bs', 'vc'];
const isText = (v: unknown): v is string => typeof v === 'string';
const textOrNull = (v: unknown): string | null => (isText(v) ? v : null);

/** A payload of "approval:open" or an element of approval_list; null when it is not one. */
export function readApproval(value: unknown): ApprovalRequest | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (!isText(v.id) || !isText(v.region) || !REGIONS.includes(v.region)) return null;
  if (typeof v.deadline !== 'number' || !Array.isArray(v.options)) return null;
  const options = v.options.filter((n): n is number => typeof n === 'number');
  if (options.length !== 3) return null;
  return {
    id: v.id,
    region: v.region as Region,
    source: v.source === 'game' ? 'game' : 'ucp',
    browser: textOrNull(v.browser),
    ip: textOrNull(v.ip),
    location: textOrNull(v.location),
    newDevice: v.newDevice === true,
    at: typeof v.at === 'number' ? v.at : 0,
    deadline: v.deadline,
    options,
  };
}

const key = (region: string, id: string) => `${region}:${id}`;

export const useApprovalsStore = defineStore('approvals', () => {
  const open = ref<ApprovalRequest[]>([]);
  const deciding = ref<string | null>(null);
  const result = ref<ApprovalResult | null>(null);
  const hidden = ref(false);
  const error = ref('');
  const hello = ref<HelloAvailability | null>(null);
  const now = ref(Date.now());
  const started = ref(false);
  let timer: ReturnType<typeof setInterval> | null = null;

  const current = computed(() => open.value[0] ?? null);
  const waiting = computed(() => Math.max(0, open.value.length - 1));
  const secondsLeft = computed(() =>
    current.value ? Math.max(0, Math.ceil((current.value.deadline - now.value) / 1000)) : 0,
  );
  const showing = computed(() => !hidden.value && (result.value !== null || current.value !== null));

  function tick() {
    now.value = Date.now();
    if (open.value.length === 0 && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  }
  function startClock() {
    now.value = Date.now();
    if (timer === null) timer = setInterval(tick, 1000);
  }

  function indexOf(region: string, id: string) {
    return open.value.findIndex((r) => r.region === region && r.id === id);
  }

  function add(request: ApprovalRequest) {
    if (indexOf(request.region, request.id) >= 0) return;
    open.value = [...open.value, request];
    hidden.value = false;
    if (deciding.value === null) result.value = null;
    startClock();
  }

  function closed(region: string, id: string, status: string) {
    const at = indexOf(region, id);
    if (at < 0) return;
    const request = open.value[at]!;
    open.value = open.value.filter((_, i) => i !== at);
    if (at === 0 && deciding.value !== key(region, id) && result.value === null) {
      result.value = { approval: request, status, mine: false, notMe: false };
    }
    tick();
  }

  /** Listens to the two events, takes the open requests and asks the availability once. */
  async function start() {
    if (started.value) return;
    started.value = true;
    await on('approval:open', (payload) => {
      const request = readApproval(payload);
      if (request) add(request);
    });
    await on('approval:closed', (payload) => {
      if (typeof payload !== 'object' || payload === null) return;
      const p = payload as Record<string, unknown>;
      if (isText(p.region) && isText(p.id)) closed(p.region, p.id, isText(p.status) ? p.status : 'closed');
    });
    try {
      const list = await bridge.approvalList();
      if (Array.isArray(list)) {
        for (const item of list) {
          const request = readApproval(item);
          if (request) add(request);
        }
      }
    } catch {
      // The events still bring every new request.
    }
    try {
      const answer = await bridge.approvalHelloStatus();
      hello.value = answer === 'available' || answer === 'not_configured' ? answer : 'unavailable';
    } catch {
      hello.value = 'unavailable';
    }
  }

  /** Answers a request; one answer at a time. */
  async function decide(request: ApprovalRequest, decision: 'approve' | 'deny', number?: number, notMe = false) {
    if (deciding.value !== null) return;
    deciding.value = key(request.region, request.id);
    error.value = '';
    try {
      const answer = (await bridge.approvalDecide(
        request.region,
        request.id,
        decision,
        decision === 'approve' ? (number ?? null) : null,
        decision === 'deny' ? notMe : null,
      )) as Record<string, unknown> | null;
      const at = indexOf(request.region, request.id);
      if (at >= 0) open.value = open.value.filter((_, i) => i !== at);
      const status = answer && isText(answer.status) ? answer.status : 'closed';
      result.value = { approval: request, status, mine: true, notMe: decision === 'deny' && notMe };
    } catch (e) {
      error.value = errorText(e, t('Could not send your answer'));
      if (indexOf(request.region, request.id) < 0) {
        result.value = { approval: request, status: 'closed', mine: false, notMe: false };
      }
    } finally {
      deciding.value = null;
      tick();
    }
  }

  function dismissResult() {
    result.value = null;
    error.value = '';
  }
  function hide() {
    hidden.value = true;
  }
  function reveal() {
    hidden.value = false;
  }

  /** Opens the account portal's settings by web ticket; a failure shows as a "bad" notification. */
  async function changePassword(region: Region) {
    try {
      await bridge.openUcp(region, 'settings' as UcpPage);
    } catch (e) {
      useAppStore().notifyError(e);
    }
  }

  return {
    open, deciding, result, hidden, error, hello, now, started,
    current, waiting, secondsLeft, showing,
    start, add, closed, decide, dismissResult, hide, reveal, changePassword,
  };
});
