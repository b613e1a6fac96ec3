// Page-wide behaviour of a launcher window: no browser context menu outside text fields, no reload,
// print or zoom keys, and files dropped on the window are not opened by the web view.

function allowsContextMenu(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : null;
  return !!el?.closest('input, textarea, .selectable, [data-selectable]');
}

/** True for the keys the page swallows: F5 and Ctrl/Cmd with R, P, "+", "-" or "=". */
export function isSwallowedKey(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey'>): boolean {
  if (e.key === 'F5') return true;
  if (!(e.ctrlKey || e.metaKey)) return false;
  return ['r', 'R', 'p', 'P', '+', '-', '='].includes(e.key);
}

export function installPageBehaviour(win: Window): void {
  win.addEventListener('contextmenu', (e) => {
    if (!allowsContextMenu(e.target)) e.preventDefault();
  });
  win.addEventListener(
    'keydown',
    (e) => {
      if (isSwallowedKey(e)) e.preventDefault();
    },
    true,
  );
  win.addEventListener('dragover', (e) => e.preventDefault());
  win.addEventListener('drop', (e) => e.preventDefault());
}
