import { describe, expect, it } from 'vitest';
import { ArcadeSim } from '../sim/sim';
import { defaultSettings } from '../profile/profile';
import { ArcadeSound, MAX_VOICES, SoundEngine, type Sound } from './sound';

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
    sampleRate: 8000, currentTime: 0, state: 'running', destination: node(),
    resume: () => Promise.resolve(),
    createGain: node, createBiquadFilter: node, createStereoPanner: node, createConvolver: node, createDynamicsCompressor: node,
    createOscillator: () => { made.oscillators++; return node(); },
    createBufferSource: () => { made.sources++; return node(); },
    createBuffer: (_channels: number, len: number) => ({ getChannelData: () => new Float32Array(len) }),
  };
  return { ctx: ctx as unknown as AudioContext, made };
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
    engine.play(big);
    engine.play(big);
    expect(engine.voices).toBe(100);
    expect(made.oscillators).toBe(100);
    engine.play({ tones: big.tones!.slice(0, MAX_VOICES - 100) });
    expect(engine.voices).toBe(MAX_VOICES);
  });

  it('with music off no drone plays and the menu starts none', () => {
    const { ctx, made } = fakeContext();
    const sound = new ArcadeSound(new SoundEngine(() => ctx));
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
