// Short-lived effects both views draw: a fixed ring of slots that hands out the oldest one, the ageing
// step that retires an effect at the end of its life, and how a shot's tracer looks.
import { TINTS } from '../sim/economy';
import type { SimEvent } from '../sim/types';

/** An effect slot; `life` 0 is a free slot. */
export interface Timed {
  age: number;
  life: number;
}

/** Fixed slots reused in turn: a new effect takes the oldest, so nothing is allocated while playing. */
export class EffectRing<T extends Timed> {
  private at = 0;
  constructor(readonly items: T[]) {}

  next(): T {
    const t = this.items[this.at]!;
    this.at = (this.at + 1) % this.items.length;
    return t;
  }
}

/** Ages a live effect by `dt` seconds; false (and the slot freed) once its life is over or it was free. */
export function aged(e: Timed, dt: number): boolean {
  if (e.life <= 0) return false;
  e.age += dt;
  if (e.age < e.life) return true;
  e.life = 0;
  return false;
}

/** A shot's tracer: the Godslayer's violet beam, the ray gun's red, the tint of a tiered gun, else gold. */
export function tracerLook(e: SimEvent, tier: number): { colour: string; width: number; life: number } {
  return {
    colour: e.godly ? '#d29bff' : e.ray ? '#ff5a3c' : tier > 0 ? TINTS[tier % TINTS.length]! : '#ffe6a8',
    width: e.godly ? 0.16 : e.ray ? 0.07 : 0.035,
    life: e.godly ? 0.12 : 0.07,
  };
}
