// A number that moves to its new value over 700 ms, or jumps when motion is reduced.
import { onBeforeUnmount, ref, watch } from 'vue';
import type { Ref } from 'vue';

export const COUNT_MS = 700;

/** The value shown `elapsed` ms into a move from `from` to `to` (ease-out, whole numbers). */
export function countAt(from: number, to: number, elapsed: number, duration = COUNT_MS): number {
  if (elapsed >= duration) return to;
  const p = Math.max(0, elapsed) / duration;
  return Math.round(from + (to - from) * (1 - (1 - p) ** 3));
}

export function useCountUp(target: () => number): Ref<number> {
  const reduced = typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
  const shown = ref(reduced ? target() : 0);
  let timer: ReturnType<typeof setInterval> | null = null;
  const stop = () => {
    if (timer) clearInterval(timer);
    timer = null;
  };
  watch(target, (to) => {
    stop();
    if (reduced) {
      shown.value = to;
      return;
    }
    const from = shown.value;
    const start = Date.now();
    timer = setInterval(() => {
      shown.value = countAt(from, to, Date.now() - start);
      if (shown.value === to) stop();
    }, 16);
  }, { immediate: true });
  onBeforeUnmount(stop);
  return shown;
}
