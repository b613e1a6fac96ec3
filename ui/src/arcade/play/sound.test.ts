import { describe, expect, it, vi } from 'vitest';
import { ArcadeSim } from '../sim/sim';
import { defaultSettings } from '../profile/profile';
import type { SimEvent } from '../sim/types';
import { ArcadeSound, GUNS, MAX_VOICES, Music, MUSIC_AHEAD_S, MUSIC_TIMER_MS, SoundEngine, type MusicTimer, type PlayOptions, type Sound } from './sound';

/** A stand-in audio context that records what is built and where levels head. */
function fakeContext() {
  const made = { oscillators: 0, sources: 0, targets: [] as number[] };
  const param = () => ({
    value: 0,
    setValueAtTime() {}, exponentialRampToValueAtTime() {}, linearRampToValueAtTime() {},
    setTargetAtTime(v: number) { made.targets.push(v); },
  });
  const node = () => ({ connect() {}, disconnect() {}, gain: param(), frequency: param(), Q: param(), detune: param(), pan: param(),
    threshold: param(), knee: param(), ratio: param(), attack: param(), release: param(), type: '', buffer: null as unknown, loop: false,
    start() {}, stop() {}, onended: null as null | (() => void) });
  const ctx = {
    sampleRate: 8000, currentTime: 0 as number, state: 'running', destination: node(),
    resume: () => Promise.resolve(),
    createGain: node, createBiquadFilter: node, createStereoPanner: node, createConvolver: node, createDynamicsCompressor: node,
    createOscillator: () => { made.oscillators++; return node(); },
    createBufferSource: () => { made.sources++; return node(); },
    createBuffer: (_channels: number, len: number) => ({ getChannelData: () => new Float32Array(len) }),
  };
  return { ctx: ctx as unknown as AudioContext, raw: ctx, made };
}

/** A timer the test fires by hand. */
function fakeTimer() {
  const t = { fn: null as null | (() => void), ms: 0, cleared: 0 };
  const timer: MusicTimer = {
    setInterval: (fn, ms) => {
      t.fn = fn;
      t.ms = ms;
      return 1;
    },
    clearInterval: () => {
      t.fn = null;
      t.cleared++;
    },
  };
  return { timer, t };
}

/**
 * The score on a fake context and timer: `run` advances the audio clock in timer steps, and `plays`
 * holds every scheduled sound with its absolute start and the clock when it was scheduled.
 */
function score(random = () => 0.5) {
  const { ctx, raw } = fakeContext();
  const engine = new SoundEngine(() => ctx);
  const { timer, t } = fakeTimer();
  const music = new Music(engine, timer, random);
  const plays: { sound: Sound; at: number; now: number }[] = [];
  vi.spyOn(engine, 'playSound').mockImplementation((sound: Sound, o: PlayOptions = {}) => {
    plays.push({ sound, at: raw.currentTime + (o.delay ?? 0), now: raw.currentTime });
  });
  const run = (seconds: number) => {
    for (let i = 0; i < Math.round(seconds / (MUSIC_TIMER_MS / 1000)); i++) {
      raw.currentTime += MUSIC_TIMER_MS / 1000;
      t.fn?.();
    }
  };
  const thumps = () => plays.filter((p) => p.sound.tones?.[0]?.freq === 62).map((p) => p.at);
  return { music, plays, run, t, raw, thumps };
}

describe('sound', () => {
  it('twenty "hit" events in one frame make one hit sound', () => {
    const { ctx, made } = fakeContext();
    const sound = new ArcadeSound(new SoundEngine(() => ctx, () => 1000));
    const sim = new ArcadeSim(null, { mode: 'classic', seed: 1 });
    for (let i = 0; i < 20; i++) sound.event({ k: 'hit', p: 0, x: 1, y: 1 }, sim);
    expect([made.oscillators, made.sources]).toEqual([1, 1]);
  });

  it('a sound that would pass the voice cap is dropped whole', () => {
    const { ctx, made } = fakeContext();
    const engine = new SoundEngine(() => ctx);
    const big: Sound = { tones: Array.from({ length: 100 }, () => ({ type: 'sine' as const, freq: 440, dur: 1, gain: 0.1 })) };
    engine.playSound(big);
    engine.playSound(big);
    expect(engine.voices).toBe(100);
    expect(made.oscillators).toBe(100);
    engine.playSound({ tones: big.tones!.slice(0, MAX_VOICES - 100) });
    expect(engine.voices).toBe(MAX_VOICES);
  });

  it('with music off no drone plays and the menu starts none', () => {
    const { ctx, made } = fakeContext();
    const sound = new ArcadeSound(new SoundEngine(() => ctx), fakeTimer().timer);
    sound.setSettings({ ...defaultSettings(), musicOn: false });
    sound.menu();
    expect(sound.music.playing).toBe(false);
    expect(made.oscillators).toBe(0);
    sound.setSettings({ ...defaultSettings(), musicOn: true });
    sound.menu();
    expect(sound.music.playing).toBe(true);
  });

  it('pausing lowers everything to a quarter and resuming restores it', () => {
    const { ctx, made } = fakeContext();
    const sound = new ArcadeSound(new SoundEngine(() => ctx));
    sound.engine.context();
    sound.setSettings({ ...defaultSettings(), master: 0.8 });
    sound.pause(true);
    expect(made.targets).toContain(0.2);
    made.targets.length = 0;
    sound.pause(false);
    expect(made.targets[0]).toBe(0.8);
  });

  it('without a sound device every play is a silent no-op', () => {
    const sound = new ArcadeSound(new SoundEngine(() => { throw new Error('no device'); }));
    const sim = new ArcadeSim(null, { mode: 'classic', seed: 1 });
    expect(() => {
      sound.menu();
      sound.event({ k: 'kill', p: 0, x: 1, y: 1 }, sim);
      sound.tick(sim, 1);
      sound.pause(true);
    }).not.toThrow();
  });
});

describe('the score', () => {
  it('runs on a 100 ms timer and schedules each beat once, no more than 0.3 s ahead', () => {
    const { music, plays, run, t, thumps } = score();
    music.setMood('fight');
    expect(t.ms).toBe(100);
    run(5);
    const beat = 60 / 78;
    expect(thumps()).toHaveLength(Math.floor((5 + MUSIC_AHEAD_S - 0.05) / beat) + 1);
    thumps().forEach((at, i) => expect(at).toBeCloseTo(0.05 + i * beat, 9));
    for (const p of plays) expect(p.at - p.now).toBeLessThanOrEqual(MUSIC_AHEAD_S + 0.16 + 1e-9);
    const firstSeen = plays.filter((p) => p.sound.tones?.[0]?.freq === 62).map((p) => p.at - p.now);
    for (const lead of firstSeen) expect(lead).toBeLessThan(MUSIC_AHEAD_S);
  });

  it.each([
    ['fight', 0, 60 / 78],
    ['fight', 15, 60 / 100],
    ['fight', 90, 60 / 122],
    ['boss', 0, 60 / 132],
  ] as const)('beats in %s at round %i are %f s apart', (mood, round, beat) => {
    const { music, run, thumps } = score();
    music.setIntensity(round);
    music.setMood(mood);
    run(3);
    const at = thumps();
    expect(at.length).toBeGreaterThan(3);
    for (let i = 1; i < at.length; i++) expect(at[i]! - at[i - 1]!).toBeCloseTo(beat, 9);
  });

  it('plays two boss plucks per beat on the bass line, 30/132 s apart', () => {
    const { music, plays, run } = score();
    music.setMood('boss');
    run(1);
    const plucks = plays.filter((p) => p.sound.tones?.[0]?.type === 'sawtooth');
    const notes = plucks.map((p) => Math.round(69 + 12 * Math.log2(p.sound.tones![0]!.freq / 440)));
    expect(notes.slice(0, 6)).toEqual([45, 48, 52, 57, 52, 48]);
    expect(plucks[1]!.at - plucks[0]!.at).toBeCloseTo(30 / 132, 9);
  });

  it('rings the menu bells every 6th beat and the glide on beat 8 of 16', () => {
    const { music, plays, run } = score(() => 0);
    music.setMood('menu');
    run(17);
    const beatOf = (at: number) => Math.round(at - 0.05);
    const bells = plays.filter((p) => p.sound.tones?.length === 3).map((p) => beatOf(p.at));
    const glides = plays.filter((p) => p.sound.tones?.[0]?.glide === 2.4).map((p) => beatOf(p.at));
    expect(bells).toEqual([0, 6, 12]);
    expect(glides).toEqual([8]);
    expect(plays.some((p) => p.sound.tones?.[0]?.freq === 62)).toBe(false);
  });

  it('drops the beats missed while the timer stalled instead of playing them at once', () => {
    const { music, raw, t, run, thumps } = score();
    music.setMood('boss');
    run(1);
    const before = thumps().length;
    raw.currentTime += 10;
    t.fn?.();
    expect(thumps().length - before).toBeLessThanOrEqual(Math.ceil(MUSIC_AHEAD_S / (60 / 132)));
  });

  it('"off" stops the timer and schedules nothing more', () => {
    const { music, plays, run, t } = score();
    music.setMood('fight');
    run(1);
    music.setMood('off');
    expect([t.cleared, music.running, music.playing]).toEqual([1, false, false]);
    const count = plays.length;
    run(2);
    expect(plays.length).toBe(count);
  });
});

describe('the director', () => {
  const sim = new ArcadeSim(null, { mode: 'classic', seed: 1 });
  it.each([
    [{ k: 'spawn', kind: 'dog' }, 'bark'],
    [{ k: 'spawn', kind: 'walker' }, 'spawn'],
    [{ k: 'attack', dog: true }, 'growl'],
    [{ k: 'hit', head: true }, 'head'],
    [{ k: 'hit', crit: true, head: true }, 'crit'],
    [{ k: 'pickup', kind: 'medkit' }, 'supply'],
    [{ k: 'pickup', kind: 'instakill' }, 'powerup'],
    [{ k: 'card' }, 'uiSelect'],
    [{ k: 'crateMoved' }, 'whoosh'],
    [{ k: 'hounds' }, 'hounds'],
  ])('plays %o as "%s"', (e, name) => {
    const sound = new ArcadeSound(new SoundEngine(() => fakeContext().ctx), fakeTimer().timer);
    const named = vi.spyOn(sound.engine, 'named');
    sound.event({ p: 0, x: 0, y: 0, ...e } as never, sim);
    expect(named.mock.calls.map((c) => c[0])).toEqual([name]);
  });

  it('follows the match with the score: fight with the round as intensity, boss while one lives, calm between and after', () => {
    const sound = new ArcadeSound(new SoundEngine(() => fakeContext().ctx), fakeTimer().timer);
    const m = new ArcadeSim(null, { mode: 'classic', seed: 2 });
    const moods: [string, number][] = [];
    const see = () => {
      sound.tick(m, 0.016);
      moods.push([sound.music.mood, sound.music.intensity]);
    };
    m.phase = 'intermission';
    see();
    m.phase = 'active';
    m.round = 15;
    see();
    Object.assign(m.zombies[0]!, { live: true, dead: false, boss: true, x: 500, y: 500 });
    see();
    m.endGame('quit');
    see();
    expect(moods).toEqual([['calm', 0], ['fight', 0.5], ['boss', 0.5], ['calm', 0.5]]);
    sound.setSettings({ ...defaultSettings(), musicOn: false });
    expect(sound.music.mood).toBe('off');
  });

  it("a shotgun's eight pellets make one shot event and one gun sound", () => {
    const fight = new ArcadeSim(null, { mode: 'classic', seed: 1 });
    const p = fight.players[0];
    p.slots = [{ id: 'pump', tier: 0, clip: 8, reserve: 0, acquired: 0 }];
    fight.tryFire(p);
    const events: SimEvent[] = [];
    fight.drain(events);
    const sound = new ArcadeSound(new SoundEngine(() => fakeContext().ctx), fakeTimer().timer);
    const played = vi.spyOn(sound.engine, 'playSound');
    for (const e of events) sound.event(e, fight);
    expect(events.filter((e) => e.k === 'tracer')).toHaveLength(8);
    expect(played.mock.calls.map((c) => c[0])).toEqual([GUNS.shotgun]);
  });

  it('plays a rarity jingle for a gun rolled from the crate and nothing for anything else', () => {
    const { ctx, made } = fakeContext();
    const sound = new ArcadeSound(new SoundEngine(() => ctx), fakeTimer().timer);
    sound.jingle('legendary');
    expect(made.oscillators).toBe(9);
    sound.jingle('teddy');
    expect(made.oscillators).toBe(9);
  });
});
