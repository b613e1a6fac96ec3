// What the co-op code needs of the arcade's simulation: its inputs, setup and commands, and the few
// operations the lockstep match calls. The simulation itself implements this contract.

export const BELT_ITEMS = ['medpack', 'adrenaline', 'shock', 'decoy', 'ammopack'] as const;
export type BeltItem = (typeof BELT_ITEMS)[number];

/** One player's controls for one tick; the idle input is all zero, false or empty. */
export interface PlayerInput {
  moveX: number;
  moveY: number;
  aimX: number;
  aimY: number;
  fire: boolean;
  sprint: boolean;
  interact: boolean;
  reload: boolean;
  melee: boolean;
  ready: boolean;
  /** Weapon slot to switch to (0..2), or -1. */
  slot: number;
  /** -1, 0 or 1. */
  cycle: number;
  belt: BeltItem | '';
}

export function idleInput(): PlayerInput {
  return {
    moveX: 0, moveY: 0, aimX: 0, aimY: 0, fire: false, sprint: false, interact: false, reload: false,
    melee: false, ready: false, slot: -1, cycle: 0, belt: '',
  };
}

/** Makes `target` the idle input in place. */
export function resetInput(target: PlayerInput): void {
  Object.assign(target, idleInput());
}

export type ArcadeMode = 'classic' | 'hardcore';

/** One player of a co-op setup; a missing upgrade map, item map or prestige counts as none. */
export interface MatchPlayer {
  name: string;
  upgrades?: Record<string, number>;
  items?: Record<string, boolean>;
  prestige?: number;
}

export interface MatchSetup {
  mode: ArcadeMode;
  seed: number;
  upgrades?: Record<string, number>;
  items?: Record<string, boolean>;
  prestige?: number;
  players?: MatchPlayer[];
}

/** A discrete choice applied between ticks. */
export type MatchCommand =
  | { k: 'card'; id: string }
  | { k: 'exfil'; go: boolean }
  | { k: 'shop'; id: string }
  | { k: 'loadout'; id: string }
  | { k: 'leave' };

/** The operations of the simulation that the lockstep match uses. */
export interface LockstepGame {
  readonly setup: MatchSetup;
  readonly players: readonly unknown[];
  step(inputs: PlayerInput[]): void;
  command(command: MatchCommand, player: number): void;
  checksum(): number;
  isOver(): boolean;
}

/** Builds a match's simulation from its setup and the local player's index (the viewer). */
export type GameFactory = (setup: MatchSetup, viewer: number) => LockstepGame;

let factory: GameFactory | null = null;

/** Installs the simulation's constructor (the arcade does this once it is loaded). */
export function setGameFactory(make: GameFactory | null): void {
  factory = make;
}

export function gameFactory(): GameFactory {
  if (!factory) throw new Error('the arcade simulation is not loaded');
  return factory;
}
