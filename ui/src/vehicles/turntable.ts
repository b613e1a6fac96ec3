// The turntable's arithmetic: where a frame sits on its sheet and which frame a drag lands on.
import type { Grid } from './media';

/** The cell of frame f: column f mod cols, row floor(f / cols), each w by h. */
export function frameRect(f: number, g: Pick<Grid, 'cols' | 'w' | 'h'>): { x: number; y: number; w: number; h: number } {
  return { x: (f % g.cols) * g.w, y: Math.floor(f / g.cols) * g.h, w: g.w, h: g.h };
}

/** Pixels of drag per frame: max(4, width × 1.4 / frames), the width 600 when unknown. */
export function dragStep(width: number, frames: number): number {
  const w = Number.isFinite(width) && width > 0 ? width : 600;
  return Math.max(4, (w * 1.4) / Math.max(1, frames));
}

/** A frame number taken into 0..frames-1. */
export function wrapFrame(f: number, frames: number): number {
  if (frames < 1) return 0;
  return ((f % frames) + frames) % frames;
}

/** The frame after dragging dx pixels from the start frame: a drag to the left turns it forward. */
export function dragFrame(start: number, dx: number, width: number, frames: number): number {
  return wrapFrame(start - Math.trunc(dx / dragStep(width, frames)), frames);
}

/** The arrow keys: left adds a frame, right takes one away; null for any other key. */
export function keyFrame(frame: number, key: string, frames: number): number | null {
  if (key === 'ArrowLeft') return wrapFrame(frame + 1, frames);
  if (key === 'ArrowRight') return wrapFrame(frame - 1, frames);
  return null;
}

export const ROTATE_MS = 110;
