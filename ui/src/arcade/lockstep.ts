// The lockstep match of co-op play: the wire form of one player's input, the server's numbered
// frames, stepping the local copy of the match with exactly those frames, the checksum comparison,
// and the pacing of steps against the display's animation frames.
import { BELT_ITEMS, idleInput, resetInput } from './sim';
import type { GameFactory, LockstepGame, MatchCommand, MatchSetup, PlayerInput } from './sim';

/** One player's input on the wire: exactly 8 numbers. */
export type PackedInput = number[];

/** [inputs of every player, optional [player, command] pairs, optional expected checksum]. */
export type LockstepFrame = unknown[];

export interface DriftEntry {
  tick: number;
  server: number;
  mine: number;
}

const BUTTONS: [keyof PlayerInput, number][] = [
  ['fire', 1], ['sprint', 2], ['interact', 4], ['reload', 8], ['melee', 16], ['ready', 32],
];

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const finite = (v: number) => (Number.isFinite(v) ? v : 0);
/** Nearest integer, halves upwards (towards positive infinity); Math.round rounds exactly so. */
const round = (v: number) => Math.round(v) + 0;  // + 0 turns -0 into 0
const sign = (v: number) => (v > 0 ? 1 : v < 0 ? -1 : 0);

export function packInput(input: PlayerInput): PackedInput {
  let buttons = 0;
  for (const [key, bit] of BUTTONS) if (input[key]) buttons += bit;
  const slot = input.slot === 0 || input.slot === 1 || input.slot === 2 ? input.slot : -1;
  return [
    round(clamp(finite(input.moveX), -1, 1) * 1000),
    round(clamp(finite(input.moveY), -1, 1) * 1000),
    round(clamp(finite(input.aimX), -500, 500) * 100),
    round(clamp(finite(input.aimY), -500, 500) * 100),
    buttons,
    slot,
    sign(finite(input.cycle)),
    (BELT_ITEMS as readonly string[]).indexOf(input.belt),
  ];
}

export function isPackedInput(value: unknown): value is PackedInput {
  return Array.isArray(value) && value.length === 8 && value.every((v) => typeof v === 'number' && Number.isFinite(v));
}

/** Unpacks into `target`; an invalid packed input leaves it untouched and answers false. */
export function unpackInto(packed: unknown, target: PlayerInput): boolean {
  if (!isPackedInput(packed)) return false;
  const [mx, my, ax, ay, buttons, slot, cycle, belt] = packed;
  target.moveX = clamp(round(mx), -1000, 1000) / 1000;
  target.moveY = clamp(round(my), -1000, 1000) / 1000;
  target.aimX = clamp(round(ax), -50000, 50000) / 100;
  target.aimY = clamp(round(ay), -50000, 50000) / 100;
  const bits = Math.floor(buttons);
  for (const [key, bit] of BUTTONS) (target[key] as boolean) = Math.floor(bits / bit) % 2 === 1;
  target.slot = slot === 0 || slot === 1 || slot === 2 ? slot : -1;
  target.cycle = sign(cycle);
  target.belt = belt >= 0 && belt < BELT_ITEMS.length ? BELT_ITEMS[Math.floor(belt)] : '';
  return true;
}

export function unpackInput(packed: unknown): PlayerInput | null {
  const input = idleInput();
  return unpackInto(packed, input) ? input : null;
}

/** Consumed frames are dropped from the queue once more than this many have been stepped. */
export const COMPACT_AFTER = 1024;

/** A running co-op match: the local copy of the game and the frames the server sent for it. */
export class LockstepMatch {
  readonly game: LockstepGame;
  readonly you: number;
  played = 0;
  received = 0;
  readonly drift: DriftEntry[] = [];
  queue: LockstepFrame[] = [];
  head = 0;
  readonly inputs: PlayerInput[];

  constructor(setup: MatchSetup, you: number, make: GameFactory) {
    this.game = make(setup, you);
    this.you = you;
    this.inputs = this.game.players.map(() => idleInput());
  }

  /** Adds the frames of a batch whose first frame has index `k`; false (dropped) when it leaves a gap. */
  push(k: number, frames: LockstepFrame[]): boolean {
    if (k > this.received) return false;
    for (let i = this.received - k; i < frames.length; i++) this.queue.push(frames[i]);
    this.received = Math.max(this.received, k + frames.length);
    return true;
  }

  pending(): number {
    return this.queue.length - this.head;
  }

  /** Steps one frame; false when none is waiting. */
  step(): boolean {
    if (this.pending() <= 0) return false;
    const frame = this.queue[this.head++];
    if (this.head > COMPACT_AFTER) {
      this.queue.splice(0, this.head);
      this.head = 0;
    }
    const commands = frame[1];
    if (Array.isArray(commands)) {
      for (const pair of commands) {
        if (!Array.isArray(pair) || typeof pair[0] !== 'number' || typeof pair[1] !== 'object' || pair[1] === null) continue;
        this.game.command(pair[1] as MatchCommand, pair[0]);
      }
    }
    const packed = Array.isArray(frame[0]) ? frame[0] : [];
    for (let i = 0; i < this.inputs.length; i++) {
      // A player's input is never carried over from an earlier frame.
      if (!unpackInto(packed[i], this.inputs[i])) resetInput(this.inputs[i]);
    }
    this.game.step(this.inputs);
    if (frame.length > 2 && frame[2] !== undefined) {
      const mine = this.game.checksum();
      if (frame[2] !== mine) this.drift.push({ tick: this.played, server: frame[2] as number, mine });
    }
    this.played++;
    return true;
  }
}

// ---- pacing ----

export const TICK_MS = 1000 / 60;
export const CATCH_UP_ABOVE = 90;
export const CATCH_UP_DOWN_TO = 2;
export const CATCH_UP_MAX_STEPS = 1500;
export const PACED_STEPS = 8;
export const WAITING_AFTER_MS = 400;

/** What the game loop hands the co-op code for a match: the match and its three callbacks. */
export interface CoopNet {
  play: LockstepMatch;
  offer(input: PlayerInput): void;
  drift(tick: number, mine: number, server: number): void;
  rtt(): number;
}

export interface PaceState {
  /** Step accumulator, ms; set to 0 when the view hands over a net object. */
  acc: number;
  /** How long no frame has been waiting while one was due, ms. */
  starve: number;
  /** Drift entries already reported. */
  reported: number;
}

export interface PaceResult {
  steps: number;
  /** A catch-up frame: of its simulation events only the match end is passed on. */
  catchUp: boolean;
  rtt: number;
  waiting: boolean;
  drift: boolean;
}

export function newPaceState(): PaceState {
  return { acc: 0, starve: 0, reported: 0 };
}

/**
 * One animation frame of a co-op match: offers the local input, steps the match (catching up on a
 * large backlog, else by the time that passed), tracks starvation and reports new drift entries.
 */
export function paceFrame(state: PaceState, net: CoopNet, dtMs: number, input: PlayerInput): PaceResult {
  const dt = Math.min(250, Math.max(0, dtMs));
  const play = net.play;
  net.offer(input);
  let steps = 0;
  let catchUp = false;
  if (play.pending() > CATCH_UP_ABOVE) {
    catchUp = true;
    while (play.pending() > CATCH_UP_DOWN_TO && steps < CATCH_UP_MAX_STEPS && play.step()) steps++;
    state.acc = 0;
  } else {
    state.acc += dt;
    while (state.acc >= TICK_MS && play.pending() > 0 && steps < PACED_STEPS) {
      play.step();
      steps++;
      state.acc -= TICK_MS;
    }
    if (play.pending() > 4 && play.step()) steps++;
    if (play.pending() === 0) {
      state.starve = state.acc >= TICK_MS ? state.starve + dt : 0;
      state.acc = Math.min(state.acc, TICK_MS);
    } else {
      state.starve = 0;
    }
  }
  while (state.reported < play.drift.length) {
    const d = play.drift[state.reported++];
    net.drift(d.tick, d.mine, d.server);
  }
  return { steps, catchUp, rtt: net.rtt(), waiting: state.starve > WAITING_AFTER_MS, drift: play.drift.length > 0 };
}
