import { describe, expect, it, vi } from 'vitest';
import { FakeGame, fakeGameFactory } from './fakeGame';
import { LockstepMatch, newPaceState, packInput, paceFrame, unpackInput, TICK_MS } from './lockstep';
import type { CoopNet, LockstepFrame } from './lockstep';
import { idleInput } from './sim';
import type { MatchSetup, PlayerInput } from './sim';

const setup = (players = 3): MatchSetup => ({
  mode: 'classic', seed: 7,
  players: Array.from({ length: players }, (_, i) => ({ name: `P${i}`, upgrades: {}, items: {}, prestige: 0 })),
});
const input = (over: Partial<PlayerInput>): PlayerInput => ({ ...idleInput(), ...over });
const match = (players = 3) => new LockstepMatch(setup(players), 0, fakeGameFactory);
const game = (m: LockstepMatch) => m.game as FakeGame;
const frames = (n: number, extra: (i: number) => LockstepFrame = () => [[]]) => Array.from({ length: n }, (_, i) => extra(i));

describe('packing', () => {
  it.each([
    ['movement and aim, halves up', input({ moveX: 0.0005, moveY: -0.0005, aimX: 0.125, aimY: -0.125 }), [1, 0, 13, -12, 0, -1, 0, -1]],
    ['clamped', input({ moveX: 3, moveY: -7, aimX: 900, aimY: -900 }), [1000, -1000, 50000, -50000, 0, -1, 0, -1]],
    ['buttons as a bit sum', input({ fire: true, sprint: true, interact: true, reload: true, melee: true, ready: true }), [0, 0, 0, 0, 63, -1, 0, -1]],
    ['slot, cycle and belt', input({ slot: 2, cycle: -5, belt: 'ammopack' }), [0, 0, 0, 0, 0, 2, -1, 4]],
    ['a slot out of range', input({ slot: 3, cycle: 0.2, belt: 'medpack' }), [0, 0, 0, 0, 0, -1, 1, 0]],
    ['not finite counts as 0', input({ moveX: Number.NaN, aimY: Infinity }), [0, 0, 0, 0, 0, -1, 0, -1]],
  ])('%s', (_name, given, packed) => {
    expect(packInput(given)).toEqual(packed);
  });

  it.each([
    ['a belt of 4.5 uses the ammo pack', [0, 0, 0, 0, 0, 0, 0, 4.5], { belt: 'ammopack', slot: 0 }],
    ['a belt of 5 uses nothing, a slot of 3 becomes -1', [0, 0, 0, 0, 0, 3, 0, 5], { belt: '', slot: -1 }],
    ['values are rounded and clamped', [1500.5, -0.5, 60000, 12.5, 33, 1, -0.1, -1], { moveX: 1, moveY: 0, aimX: 500, aimY: 0.13, fire: true, ready: true, slot: 1, cycle: -1 }],
  ])('unpacks %s', (_name, packed, expected) => {
    expect(unpackInput(packed)).toMatchObject(expected);
  });

  it('refuses anything but 8 finite numbers', () => {
    for (const bad of [[0, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0, 0, 0], [0, 0, 0, 0, 0, 0, 0, Number.NaN], [0, 0, 0, 0, 0, 0, 0, '1'], null, {}]) {
      expect(unpackInput(bad)).toBeNull();
    }
  });

  it('round-trips a packed input', () => {
    const given = input({ moveX: 0.25, moveY: -1, aimX: 12.34, aimY: -56.78, fire: true, melee: true, slot: 1, cycle: 1, belt: 'decoy' });
    expect(packInput(unpackInput(packInput(given))!)).toEqual(packInput(given));
  });
});

describe('push and step', () => {
  it('drops a batch that leaves a gap and skips frames already received', () => {
    const m = match();
    expect(m.push(0, frames(3))).toBe(true);
    expect(m.push(5, frames(2))).toBe(false);
    expect(m.received).toBe(3);
    expect(m.push(0, frames(7))).toBe(true);
    expect(m.received).toBe(7);
    expect(m.pending()).toBe(7);
    const tagged = frames(4, (i) => [[], [], 5 + i]);
    expect(m.push(5, tagged)).toBe(true);
    expect(m.received).toBe(9);
    expect(m.queue.slice(7)).toEqual([tagged[2], tagged[3]]);
  });

  it('applies commands before the step, never carries inputs over, and records drift once per frame', () => {
    const m = match();
    const moving = packInput(input({ moveX: 1 }));
    m.push(0, [
      [[moving, moving, moving]],
      [[moving, null, moving.slice(0, 7)], [[2, { k: 'leave' }], [0, { k: 'card', id: 'x' }], 'junk']],
      [[moving], [], 3],  // the local checksum after 3 steps is 3
      [[moving], [], 99],
    ]);
    while (m.step()) { /* all four */ }
    const g = game(m);
    expect(g.steps[0].map((i) => i.moveX)).toEqual([1, 1, 1]);
    expect(g.steps[1].map((i) => i.moveX)).toEqual([1, 0, 0]);
    expect(g.commands).toEqual([[{ k: 'leave' }, 2], [{ k: 'card', id: 'x' }, 0]]);
    expect(g.steps[2].map((i) => i.moveX)).toEqual([1, 0, 0]);
    expect(m.drift).toEqual([{ tick: 3, server: 99, mine: 4 }]);
    expect(m.played).toBe(4);
    expect(m.step()).toBe(false);
  });

  it('keeps its queue bounded in a long match', () => {
    const m = match(1);
    m.push(0, frames(3000));
    for (let i = 0; i < 2500; i++) m.step();
    expect(m.played).toBe(2500);
    expect(m.pending()).toBe(500);
    expect(m.queue.length).toBeLessThan(1600);
  });
});

function net(m: LockstepMatch, rtt = 42): CoopNet & { offered: PlayerInput[]; drifts: number[][] } {
  const offered: PlayerInput[] = [];
  const drifts: number[][] = [];
  return {
    play: m, offered, drifts,
    offer: (i) => offered.push(i),
    drift: (tick, mine, server) => drifts.push([tick, mine, server]),
    rtt: () => rtt,
  };
}

describe('pacing', () => {
  it('works off a backlog of 91 frames down to 2 in one animation frame', () => {
    const m = match(1);
    m.push(0, frames(91));
    const state = newPaceState();
    state.acc = 50;
    const r = paceFrame(state, net(m), 16, idleInput());
    expect(r).toMatchObject({ steps: 89, catchUp: true });
    expect(m.pending()).toBe(2);
    expect(state.acc).toBe(0);
  });

  it('paces by time, at most 8 steps plus one extra, and steps once more above 4 waiting', () => {
    const m = match(1);
    m.push(0, frames(5));
    const state = newPaceState();
    expect(paceFrame(state, net(m), 0, idleInput()).steps).toBe(1);
    m.push(5, frames(60));
    expect(paceFrame(state, net(m), 250, idleInput()).steps).toBe(9);
    expect(state.acc).toBeCloseTo(250 - 8 * TICK_MS);
  });

  it('shows waiting after 400 ms without frames and clears it with the first one', () => {
    const m = match(1);
    const state = newPaceState();
    const n = net(m);
    let r = paceFrame(state, n, 200, idleInput());
    r = paceFrame(state, n, 200, idleInput());
    expect(r.waiting).toBe(false);
    r = paceFrame(state, n, 17, idleInput());
    expect(r.waiting).toBe(true);
    expect(state.acc).toBeCloseTo(TICK_MS);
    m.push(0, frames(1));
    r = paceFrame(state, n, 16, idleInput());
    expect(r).toMatchObject({ waiting: false, steps: 1, rtt: 42 });
  });

  it('reports each drift entry once and keeps the warning up', () => {
    const m = match(1);
    m.push(0, [[[]], [[], [], 1234]]);
    const state = newPaceState();
    const n = net(m);
    expect(paceFrame(state, n, 40, idleInput()).drift).toBe(true);
    expect(n.drifts).toEqual([[1, 2, 1234]]);
    m.push(2, frames(1));
    expect(paceFrame(state, n, 40, idleInput()).drift).toBe(true);
    expect(n.drifts).toHaveLength(1);
    expect(n.offered).toHaveLength(2);
  });

  it('never steps the game beyond what the server sent', () => {
    const m = match(1);
    const step = vi.spyOn(m, 'step');
    paceFrame(newPaceState(), net(m), 250, idleInput());
    expect(game(m).steps).toHaveLength(0);
    expect(step).toHaveBeenCalledTimes(0);
  });
});
