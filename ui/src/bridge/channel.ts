// The shell's command channel as the page sees it. The desktop shell installs
// window.__KORVI_IPC__ before any page script runs; a plain browser has none.

export interface KorviIpc {
  /** Calls a command by name; rejects with the core's failure value or the shell's refusal text. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Listens to a named event; the handler gets the payload alone. Answers a function that stops. */
  listen(event: string, handler: (payload: unknown) => void): (() => void) | Promise<() => void>;
}

declare global {
  interface Window {
    __KORVI_IPC__?: KorviIpc;
  }
}

/** The channel, read once when the module loads. */
export const channel: KorviIpc | undefined =
  typeof window !== 'undefined' && window.__KORVI_IPC__ ? window.__KORVI_IPC__ : undefined;

/** True when the page runs inside the desktop shell. */
export const inShell: boolean = channel !== undefined;

declare global {
  interface Window {
    /** The label of this window, when the desktop shell reports it. */
    __KORVI_WINDOW__?: unknown;
  }
}

/** The label of the current window: "main" outside the shell or when the shell reports none. */
export function windowLabel(): string {
  if (typeof window === 'undefined') return 'main';
  const label = window.__KORVI_WINDOW__;
  return typeof label === 'string' && label ? label : 'main';
}
