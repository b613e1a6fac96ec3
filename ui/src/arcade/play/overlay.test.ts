import { describe, expect, it } from 'vitest';
import { ArcadeSim } from '../sim/sim';
import {
  chainBadge, damageNumberStyle, edgePoint, edgeTargets, MessageBoard, eventWords, PointGains, ScreenOverlay, stationLabels,
  type Labeller, type OverlayFrame,
} from './screen';
import { plain } from '../sim/texts';

const labels: Labeller = {
  station: (kind, id) => `${kind}:${id}`,
  price: (n) => `$${n}`,
  downed: (s) => (s < 0 ? 'DOWN' : `DOWN ${s}`),
};

/** A 2D context that records the texts it is asked to write. */
function recordingContext() {
  const texts: string[] = [];
  const noop = () => {};
  const g = new Proxy({ texts } as Record<string, unknown>, {
    get(target, key) {
      if (key === 'fillText') return (t: string) => texts.push(t);
      if (key === 'createRadialGradient') return () => ({ addColorStop: noop });
      if (key in target) return target[key as string];
      return noop;
    },
    set(target, key, value) {
      target[key as string] = value;
      return true;
    },
  });
  return { g: g as unknown as CanvasRenderingContext2D, texts };
}

function frame(over: Partial<OverlayFrame> = {}): OverlayFrame {
  return {
    width: 800, height: 600, dt: 0.016, alpha: 1, cursorX: 400, cursorY: 300, padAim: false,
    project: (x, y, up = 0) => ({ x: 400 + x * 30, y: 300 + (y - up) * 30 }),
    ...over,
  };
}

function coop(names: string[]) {
  return new ArcadeSim(null, {
    mode: 'classic', seed: 9, players: names.map((name) => ({ name, upgrades: {}, items: {}, prestige: 0 })),
  } as never, 0);
}

describe('point popups and the chain badge', () => {
  it('adds a popup only when the points rise, keeps at most five and lets each go after 900 ms', () => {
    const g = new PointGains();
    expect(g.update(500, 0)).toBe(false); // the first figure is only the baseline
    expect(g.update(400, 10)).toBe(false); // spending
    for (let i = 1; i <= 6; i++) g.update(400 + i * 10, 100 + i);
    expect(g.popups.map((p) => p.amount)).toEqual([10, 10, 10, 10, 10]);
    expect(g.popups[0].until).toBe(102 + 900);
    expect(g.expire(1003)).toBe(true);
    expect(g.popups.length).toBe(3);
    expect(g.expire(2000)).toBe(true);
    expect(g.popups).toEqual([]);
  });

  it.each([
    ['chain', 'double', 2, 'Double Kill', 1],
    ['chain', 'annihilation', 25, 'Annihilation', 8],
    ['streak', 'bloodthirsty', 25, 'Bloodthirsty', 5],
    ['streak', 'extinction', 500, 'Extinction Event', 9],
  ] as const)('%s %s shows as %s at level %d', (k, tier, count, label, level) => {
    expect(chainBadge({ k, p: 0, tier, count }, 100)).toEqual({ label, count, level, streak: k === 'streak', until: 1600 });
  });

  it('the board keeps the latest badge for 1500 ms; an unknown tier changes nothing', () => {
    const sim = new ArcadeSim(null, { mode: 'classic', seed: 1 });
    const b = new MessageBoard();
    expect(eventWords({ k: 'chain', p: 0, tier: 'triple', count: 3 }, b, 0, sim, plain)).toBe('chain');
    eventWords({ k: 'chain', p: 0, tier: 'bogus', count: 99 }, b, 10, sim, plain);
    expect(b.chain?.label).toBe('Triple Kill');
    expect(b.expire(1499)).toBe(false);
    expect(b.expire(1500)).toBe(true);
    expect(b.chain).toBeNull();
  });
});

describe('edge markers', () => {
  it.each([
    [{ x: 400, y: 300 }, null],
    [{ x: 1600, y: 300 }, { x: 774, y: 300 }],
    [{ x: 400, y: -900 }, { x: 400, y: 26 }],
    [{ x: -400, y: 1100 }, { x: 126, y: 574 }],
  ])('a point at %o sits at %o', (p, at) => {
    const e = edgePoint(p, 800, 600);
    if (!at) expect(e).toBeNull();
    else expect({ x: Math.round(e!.x), y: Math.round(e!.y) }).toEqual(at);
  });

  it('point to the boss in red, to stragglers only once they run, and to the called landing zone', () => {
    const sim = new ArcadeSim(null, { mode: 'classic', seed: 4 });
    const [a, b] = sim.zombies;
    Object.assign(a, { live: true, dead: false, boss: true, x: 40, y: 0 });
    Object.assign(b, { live: true, dead: false, boss: false, x: -40, y: 0 });
    expect(edgeTargets(sim).map((t) => t.colour)).toEqual(['#ff3b30']);
    sim.stragglers = true;
    expect(edgeTargets(sim).map((t) => t.colour)).toEqual(['#ff3b30', '#efe9dc']);
    sim.exfil = { stage: 'offer', round: 10, until: 0, horde: 1, voted: false, held: false, secured: false, resumeAt: 0, lz: { x: 5, y: 5 } } as ArcadeSim['exfil'];
    expect(edgeTargets(sim).length).toBe(2);
    sim.exfil!.stage = 'wave';
    expect(edgeTargets(sim).at(-1)?.colour).toBe('#ffaa28');
    sim.exfil!.held = true;
    expect(edgeTargets(sim).at(-1)?.colour).toBe('#3fef7a');
  });
});

describe('station labels', () => {
  it('names open stations within reach in capitals, with the price in gold, and only the active crate', () => {
    const sim = new ArcadeSim(null, { mode: 'classic', seed: 2 });
    const me = sim.players[0];
    const wall = sim.stations.find((s) => s.kind === 'wall' && sim.zones.has(s.zone))!;
    Object.assign(me, { x: wall.x + 6, y: wall.y });
    const row = stationLabels(sim, labels).find((l) => l.x === wall.x && l.y === wall.y)!;
    expect(row.name).toBe(`WALL:${wall.content.toUpperCase()}`);
    expect(row.price).toBeGreaterThan(0);
    expect(row.alpha).toBeCloseTo(0.5);
    Object.assign(me, { x: wall.x + 7.5, y: wall.y });
    expect(stationLabels(sim, labels).some((l) => l.x === wall.x && l.y === wall.y)).toBe(false);
    let active = 0;
    for (const crate of sim.stations.filter((s) => s.kind === 'crate')) {
      Object.assign(me, { x: crate.x, y: crate.y + 1 });
      const shown = stationLabels(sim, labels).filter((l) => l.name === 'CRATE:');
      expect(shown.length).toBe(crate.index === sim.crate.index && sim.zones.has(crate.zone) ? 1 : 0);
      if (shown.length) {
        active++;
        expect(shown[0].price).toBe(950);
        sim.powerups.set('firesale', sim.t + 1000);
        expect(stationLabels(sim, labels).find((l) => l.name === 'CRATE:')!.price).toBe(10);
        sim.powerups.delete('firesale');
      }
    }
    expect(active).toBe(1);
  });
});

describe('the screen overlay', () => {
  it('shows damage numbers for the viewer only, never for teammates, and none when switched off', () => {
    const sim = coop(['Ana', 'Bo']);
    const o = new ScreenOverlay(labels);
    o.event({ k: 'hit', p: 1, x: 1, y: 1, dmg: 40 }, sim);
    expect(o.liveNumbers()).toBe(0);
    o.event({ k: 'hit', p: 0, x: 1, y: 1, dmg: 40, head: true }, sim);
    expect(o.liveNumbers()).toBe(1);
    o.setSettings({ damageNumbers: false });
    o.event({ k: 'hit', p: 0, x: 1, y: 1, dmg: 40 }, sim);
    expect(o.liveNumbers()).toBe(1);
    const { g } = recordingContext();
    for (let i = 0; i < 70; i++) o.draw(g, sim, frame());
    expect(o.liveNumbers()).toBe(0);
  });

  it.each([
    [{ dmg: 120000 }, { text: '120k', colour: '#efe9dc', size: 20 }],
    [{ dmg: 99999.4, crit: true }, { text: '99999', colour: '#ffb02e', size: 34 }],
    [{ dmg: 30, kill: true, head: true }, { text: '30', colour: '#ff3b30', size: 26 }],
    [{ dmg: 12, splash: true }, { text: '12', colour: '#7fd3ff', size: 15 }],
    [{ dmg: 0 }, null],
  ])('a hit %o shows as %o', (hit, style) => {
    const s = damageNumberStyle({ k: 'hit', p: 0, ...hit });
    expect(s && { text: s.text, colour: s.colour, size: s.size }).toEqual(style);
  });

  it('writes teammates\' names as plain text with their down timers, and survives points it cannot place', () => {
    const sim = coop(['<img src=x onerror=alert(1)>', 'Bo']);
    sim.viewer = 1;
    const mate = sim.players[0];
    Object.assign(mate, { state: 'downed', bleedUntil: sim.t + 12_300 });
    const { g, texts } = recordingContext();
    new ScreenOverlay(labels).draw(g, sim, frame());
    expect(texts).toContain('<img src=x onerror=alert(1)>');
    expect(texts).toContain('DOWN 13');
    mate.bleedUntil = 0;
    const again = recordingContext();
    new ScreenOverlay(labels).draw(again.g, sim, frame());
    expect(again.texts).toContain('DOWN');
    // A 3D camera that cannot place anything: nothing drawn at a point, nothing thrown.
    expect(() => new ScreenOverlay(labels).draw(again.g, sim, frame({ project: () => null, padAim: true }))).not.toThrow();
  });
});
