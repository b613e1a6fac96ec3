// Labels of the vehicle pages' states.
import { t } from '../../i18n/i18n';

const STATE_LABELS: Record<string, string> = {
  parked: 'Parked',
  out: 'Out in the city',
  impounded: 'Impounded',
  stolen: 'Stolen',
  torched: 'Burnt out',
  destroyed: 'Destroyed',
};

/** A vehicle's state as shown; an unknown state is shown tidied, as it came. */
export function stateLabel(state: string): string {
  if (Object.prototype.hasOwnProperty.call(STATE_LABELS, state)) return t(STATE_LABELS[state]!);
  const plain = state.replace(/[_-]+/g, ' ').trim();
  return plain ? plain.charAt(0).toUpperCase() + plain.slice(1) : '-';
}

export function stateTone(state: string): 'ok' | 'warn' | 'bad' | null {
  if (state === 'parked') return 'ok';
  if (state === 'out' || state === 'impounded') return 'warn';
  if (state === 'stolen' || state === 'torched' || state === 'destroyed') return 'bad';
  return null;
}
