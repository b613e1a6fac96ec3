// A stand-in for the arcade simulation in co-op tests: it records what the lockstep match feeds it and
// answers a scripted checksum.
import type { GameFactory, LockstepGame, MatchCommand, MatchSetup, PlayerInput } from './sim';

export class FakeGame implements LockstepGame {
  readonly players: unknown[];
  steps: PlayerInput[][] = [];
  commands: [MatchCommand, number][] = [];
  over = false;
  /** The checksum after each step: by default the number of steps taken. */
  sum: (steps: number) => number = (n) => n;

  constructor(readonly setup: MatchSetup, readonly viewer: number) {
    this.players = (setup.players ?? [{}]).slice(0, 4);
  }

  step(inputs: PlayerInput[]): void {
    this.steps.push(inputs.map((i) => ({ ...i })));
  }
  command(command: MatchCommand, player: number): void {
    this.commands.push([command, player]);
  }
  checksum(): number {
    return this.sum(this.steps.length);
  }
  isOver(): boolean {
    return this.over;
  }
}

export const fakeGameFactory: GameFactory = (setup, viewer) => new FakeGame(setup, viewer);
