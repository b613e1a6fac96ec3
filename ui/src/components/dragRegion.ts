// The drag region of the title bar and the top bar: dragging the bar's own surface moves the window,
// a double click maximises or restores it. Buttons and links inside the bar keep their own clicks.
import { windowControls } from '../bridge';

const ignore = () => {};

function onBarSurface(event: MouseEvent): boolean {
  const target = event.target as Element | null;
  return !target?.closest('button, a, input, select, textarea, [data-no-drag]');
}

export function dragStart(event: MouseEvent): void {
  if (event.button !== 0 || event.detail > 1 || !onBarSurface(event)) return;
  windowControls.startDragging().catch(ignore);
}

export function dragDouble(event: MouseEvent): void {
  if (!onBarSurface(event)) return;
  windowControls.toggleMaximise().catch(ignore);
}
