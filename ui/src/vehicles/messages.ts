// The sentences for the game server's answers to vehicle requests: refusals (with the server's own
// reasons after them), blocks on the character, and error codes.
import { t } from '../i18n/i18n';

const REFUSALS: Record<string, string> = {
  not_for_sale: 'That model is not sold at the dealership any more.',
  region_closed: 'The dealership is closed in this part of the map right now.',
  out_of_stock: 'That model is out of stock.',
  restricted: 'That model is not sold to the public.',
  finance_off: 'Finance is not offered from the launcher.',
  already_insured: 'This vehicle already has an active policy.',
  insurer_refused: 'That insurer will not cover this vehicle or driver.',
  no_policy: 'There is no policy on this vehicle.',
  not_renewable: 'That policy cannot be renewed. Get a new quote instead.',
  no_loan: 'There is no finance on this vehicle.',
  loan_mismatch: 'The finance figures changed. Refresh and try again.',
  out: 'The vehicle is out in the city. Park it first.',
  impounded: 'The vehicle is at the impound lot. Release it in game first.',
  stolen: 'The vehicle is reported stolen.',
  destroyed: 'The vehicle was destroyed.',
  torched: 'The vehicle was burnt out.',
  cooldown: 'A tow was booked for this vehicle a moment ago. Try again later.',
  no_garage: 'That garage is not available.',
  district_closed: 'That area of the city is closed right now.',
  not_owner: 'Only the registered owner can do that from the launcher.',
  self: 'You already hold the keys.',
  already_holds: 'They already hold a key.',
  not_a_contact: 'You can only lend keys to someone saved in your phone contacts.',
  key_limit: 'This vehicle already has as many key holders as it can have.',
  not_holder: 'They do not hold a key.',
  nothing_to_fit: 'The car already has everything in this build.',
  admin_only: 'Part of this build is staff-only work.',
  not_drift_eligible: 'This model cannot take a drift conversion.',
  unsupported_mod: 'Part of this build cannot be booked from the launcher.',
  open_booking: 'This vehicle already has an open booking. Finish or cancel it first.',
  shop_closed: 'That workshop is not taking bookings.',
  npc_bay_off: 'The owner has not switched on NPC mod bay orders from the launcher.',
  npc_bay_busy: 'Player mechanics are working right now, so the NPC mod bay is closed. Book a workshop instead.',
  not_cancellable: 'That can no longer be cancelled.',
  too_many_items: 'That build has too many changes. Split it into two.',
};

const BLOCKS: Record<string, string> = {
  inactive: 'That character is not active.',
  banned: 'This account cannot do that while it is banned.',
  jailed: 'That character is in jail.',
  custody: 'That character is in police custody.',
};

const ERRORS: Record<string, string> = {
  insufficient_funds: 'Not enough money in the bank.',
  price_changed: 'The price changed since you looked. Check the new total.',
  duplicate: 'That request was already used. Try again.',
  busy: 'That is still going through. Give it a moment and refresh.',
  disabled: 'This is switched off on the server for now.',
  unavailable: 'The game server is not answering. Try again in a minute.',
  too_many_requests: 'Too many requests. Slow down a little.',
  not_found: 'That could not be found. Refresh and try again.',
  not_yours: 'That is not yours.',
  bad_request: 'The launcher sent something the server did not accept.',
  internal: 'Something went wrong on the server.',
};

const OTHER_REFUSAL = 'The game server refused that.';
const OTHER_BLOCK = 'That character cannot do that right now.';

const own = (table: Record<string, string>, code: unknown): string | undefined =>
  typeof code === 'string' && Object.prototype.hasOwnProperty.call(table, code) ? table[code] : undefined;

export function refusalMessage(code: unknown): string {
  return t(own(REFUSALS, code) ?? OTHER_REFUSAL);
}

export function blockMessage(code: unknown): string {
  return t(own(BLOCKS, code) ?? OTHER_BLOCK);
}

export function errorMessage(code: unknown): string {
  return t(own(ERRORS, code) ?? OTHER_REFUSAL);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A failure answer of the game server: an object whose "ok" is false. */
export function isRefusal(answer: unknown): answer is Record<string, unknown> {
  return isObject(answer) && answer.ok === false;
}

/** The server's reasons of a refusal (texts only), in order. */
export function reasonsOf(answer: unknown): string[] {
  const r = isObject(answer) ? answer.reasons : null;
  return Array.isArray(r) ? r.filter((x): x is string => typeof x === 'string' && x.trim() !== '') : [];
}

/**
 * The sentence of a failure answer: a block gives the block message, a refusal the refusal message with
 * the server's reasons after it (joined with spaces), anything else the error code's message.
 */
export function resultMessage(answer: unknown): string {
  const a = isObject(answer) ? answer : {};
  if (typeof a.block === 'string' && a.block) return blockMessage(a.block);
  if (typeof a.refusal === 'string' && a.refusal) return [refusalMessage(a.refusal), ...reasonsOf(a)].join(' ');
  return errorMessage(a.error);
}
