import { describe, expect, it } from 'vitest';
import { LockstepMatch, packInput, type LockstepFrame } from '../lockstep';
import { idleInput, type MatchSetup } from '../sim';
import { arcadeGameFactory } from './game';
import { ArcadeSim } from './sim';

const setup: MatchSetup = {
  mode: 'classic', seed: 31,
  players: [0, 1].map((i) => ({ name: `P${i}`, upgrades: { pockets: 3 }, items: {}, prestige: 0 })),
};

describe('co-op runs the simulation', () => {
  it('two peers stepping the same frames agree with the checksums a server would inject', () => {
    const frames: LockstepFrame[] = [];
    for (let i = 0; i < 900; i++) {
      const a = { ...idleInput(), moveX: i % 200 < 100 ? 1 : -1, aimX: 10, aimY: -3, fire: i % 3 === 0, interact: i % 40 === 0 };
      const b = { ...idleInput(), moveY: 0.5, aimX: -20, aimY: 4, fire: i % 2 === 0, belt: i === 700 ? 'medpack' as const : '' as const };
      const commands = i === 10 ? [[0, { k: 'loadout', id: 'banker' }], [1, { k: 'shop', id: 'medpack' }]] : [];
      frames.push([[packInput(a), packInput(b)], commands]);
    }
    // The server's reference copy computes the checksums it sends along.
    const server = new LockstepMatch(setup, 0, arcadeGameFactory);
    server.push(0, frames);
    const sums: number[] = [];
    while (server.step()) sums.push(server.game.checksum());
    expect(server.game).toBeInstanceOf(ArcadeSim);
    const sim = server.game as ArcadeSim;
    expect(sim.players[0].points).toBeGreaterThanOrEqual(1500 + 750);
    expect(sim.players[1].belt.medpack + sim.players[1].cooldowns.medpack).toBeGreaterThan(0);

    for (const you of [0, 1]) {
      const peer = new LockstepMatch(setup, you, arcadeGameFactory);
      peer.push(0, frames.map((f, i) => [f[0], f[1], sums[i]] as LockstepFrame));
      while (peer.step());
      expect(peer.played).toBe(900);
      expect(peer.drift).toEqual([]);
    }
  });
});
