// A stand-in for the shell's command channel, for tests that run without the core.
import type { KorviIpc } from './channel';

export interface MockCall {
  cmd: string;
  args: Record<string, unknown>;
}

export type MockAnswer = (args: Record<string, unknown>) => unknown;

export interface MockIpc extends KorviIpc {
  calls: MockCall[];
  /** Delivers an event to the listeners of that name. */
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

/** A channel that records every call and answers from `answers` (null for a command without one). */
export function createMockIpc(answers: Record<string, MockAnswer> = {}): MockIpc {
  const calls: MockCall[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  return {
    calls,
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      try {
        return Promise.resolve(answer ? answer(args) : null);
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => {
        set.delete(handler);
      };
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
  };
}

/** Loads the bridge afresh with `ipc` installed as the page's channel (or none: a plain browser). */
export async function loadBridgeWith(ipc: KorviIpc | undefined) {
  const { vi } = await import('vitest');
  vi.resetModules();
  (globalThis as { window?: unknown }).window = ipc ? { __KORVI_IPC__: ipc } : undefined;
  return import('./index');
}
