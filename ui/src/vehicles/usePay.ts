// Confirm and pay, the same for every paid action of the vehicle pages: the dialog opens with what the
// game server priced and a fresh request key; confirming sends the key with the total shown; a refusal
// keeps the dialog open with its sentence; "price_changed" makes a new key and lets the page price
// again; a failure to reach the server keeps the key, so the retry cannot be charged twice.
import { reactive, computed } from 'vue';
import { errorText } from '../bridge';
import { useAppStore } from '../stores/app';
import { isRefusal, resultMessage } from './messages';
import type { QuoteLine } from './money';
import { newRequestKey } from './requests';

type Rec = Record<string, unknown>;

/** pay: a purchase paid now; later: a booking paid when a mechanic accepts it; cancel: a refund. */
export type PayMode = 'pay' | 'later' | 'cancel';

export interface PayRequest {
  title: string;
  lines: QuoteLine[];
  total: number;
  bank: number | null;
  mode?: PayMode;
  action?: string | null;
  /** Sends the request with the key and the confirmed total. */
  send: (requestKey: string, confirmTotal: number) => Promise<unknown>;
  /** After success, with the answer; `replayed` when the server had already carried out this key. */
  done: (answer: Rec, replayed: boolean) => void;
  /** After a "price_changed" refusal, once the new key is made. */
  priceChanged?: (answer: Rec) => void;
}

export function usePay() {
  const dialog = reactive({
    open: false,
    title: '',
    lines: [] as QuoteLine[],
    total: 0,
    bank: null as number | null,
    mode: 'pay' as PayMode,
    action: null as string | null,
    key: '',
    busy: false,
    error: null as string | null,
  });
  let current: PayRequest | null = null;

  function open(request: PayRequest) {
    if (dialog.busy) return;
    current = request;
    Object.assign(dialog, {
      open: true,
      title: request.title,
      lines: request.lines,
      total: request.total,
      bank: request.bank,
      mode: request.mode ?? 'pay',
      action: request.action ?? null,
      key: newRequestKey(),
      error: null,
    });
  }

  function close() {
    if (dialog.busy) return;
    dialog.open = false;
    current = null;
  }

  /** Shows a new price in the open dialog. */
  function reprice(lines: QuoteLine[], total: number, bank?: number | null) {
    dialog.lines = lines;
    dialog.total = total;
    if (bank !== undefined) dialog.bank = bank;
  }

  async function confirm() {
    const request = current;
    if (!request || dialog.busy) return;
    dialog.busy = true;
    dialog.error = null;
    let after: (() => void) | null = null;
    try {
      const answer = await request.send(dialog.key, dialog.total);
      if (current !== request) return;
      if (isRefusal(answer)) {
        dialog.error = resultMessage(answer);
        if (answer.error === 'price_changed') {
          dialog.key = newRequestKey();
          if (request.priceChanged) after = () => request.priceChanged!(answer);
        }
        return;
      }
      const a = typeof answer === 'object' && answer !== null && !Array.isArray(answer) ? (answer as Rec) : {};
      dialog.open = false;
      current = null;
      after = () => request.done(a, a.replayed === true);
    } catch (e) {
      // The key stays: the retry is the same request.
      if (current === request) dialog.error = errorText(e);
      try {
        useAppStore().markNetwork(e);
      } catch {
        // No store in a unit test.
      }
    } finally {
      dialog.busy = false;
      after?.();
    }
  }

  /** What the open dialog shows, as ConfirmPay's props (the request key stays out of the page). */
  const shown = computed(() => ({
    title: dialog.title,
    lines: dialog.lines,
    total: dialog.total,
    bank: dialog.bank,
    mode: dialog.mode,
    action: dialog.action,
    busy: dialog.busy,
    error: dialog.error,
  }));

  return { dialog, shown, open, close, confirm, reprice };
}
