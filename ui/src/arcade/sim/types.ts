// Records exchanged between the simulation and its callers (views, the co-op client, the runner). The
// setup, input and command records are defined once, beside the co-op code's lockstep contract, and
// re-exported here under the simulation's own names.
import { BELT_ITEMS, idleInput } from '../sim';
import type { ArcadeMode, BeltItem, MatchPlayer, PlayerInput } from '../sim';
import type { OutcomeId } from '../profile/tables';

export type { BeltItem, MatchCommand, MatchSetup, PlayerInput } from '../sim';

export type Mode = ArcadeMode;
export type PlayerSetup = MatchPlayer;

export type Phase = 'starting' | 'active' | 'intermission' | 'over';
export type Outcome = OutcomeId;

export interface SimEvent {
  k: string;
  p: number;
  [field: string]: unknown;
}

export interface MatchSummary {
  outcome: Outcome;
  mode: Mode;
  map: string;
  round: number;
  seconds: number;
  killed: number;
  points: number;
  kills: number;
  headshots: number;
  melee: number;
  accuracy: number;
  damage: number;
  downs: number;
  bosses: number;
  rawXp: number;
  xpMult: number;
  bonusXp: number;
  tokensBonus: number;
  exfilRound: number;
  bestWeapon: string;
  unlocks: string[];
  shots: number;
  hits: number;
  perks: number;
  gates: number;
}

export const IDLE_INPUT: Readonly<PlayerInput> = Object.freeze(idleInput());

const BELT = new Set<string>(BELT_ITEMS);
const LIMIT = 1e6;

function num(v: unknown, lo: number, hi: number): number {
  return typeof v === 'number' && Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : 0;
}

/** Any value made into a well-formed input: bad numbers read as 0, held states as booleans. */
export function cleanInput(raw: unknown): PlayerInput {
  if (!raw || typeof raw !== 'object') return { ...IDLE_INPUT };
  const r = raw as Record<string, unknown>;
  let moveX = num(r.moveX, -1, 1), moveY = num(r.moveY, -1, 1);
  const len = Math.sqrt(moveX * moveX + moveY * moveY);
  if (len > 1) { moveX /= len; moveY /= len; }
  const slot = typeof r.slot === 'number' && Number.isInteger(r.slot) && r.slot >= 0 && r.slot <= 2 ? r.slot : -1;
  const cycle = r.cycle === 1 || r.cycle === -1 ? r.cycle : 0;
  return {
    moveX, moveY,
    aimX: num(r.aimX, -LIMIT, LIMIT), aimY: num(r.aimY, -LIMIT, LIMIT),
    fire: r.fire === true, sprint: r.sprint === true, interact: r.interact === true,
    reload: r.reload === true, melee: r.melee === true, ready: r.ready === true,
    slot, cycle,
    belt: typeof r.belt === 'string' && BELT.has(r.belt) ? (r.belt as BeltItem) : '',
  };
}
