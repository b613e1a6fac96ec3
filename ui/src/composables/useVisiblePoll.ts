// A repeating task that runs only while the window is visible (Page Visibility API): ticks that fall
// while it is hidden are skipped. The timer stops when the component that started it closes.
import { onBeforeUnmount } from 'vue';

export function useVisiblePoll(ms: number, tick: () => void): { stop: () => void } {
  const visible = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';
  let timer: ReturnType<typeof setInterval> | null = setInterval(() => {
    if (visible()) tick();
  }, ms);
  function stop() {
    if (timer !== null) clearInterval(timer);
    timer = null;
  }
  onBeforeUnmount(stop);
  return { stop };
}
