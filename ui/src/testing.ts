// Test helpers: a fresh module graph with a mock channel installed, and a fresh Pinia.
import { vi } from 'vitest';
import { createMockIpc } from './bridge/mockIpc';
import type { MockAnswer, MockIpc } from './bridge/mockIpc';

export const INFO = { version: '0.21.2', os: 'linux', arch: 'x86_64', debug: false };

/** Installs a mock channel answering `answers`, resets modules and storage, and activates a new Pinia. */
export async function freshApp(answers: Record<string, MockAnswer> = {}, label?: string): Promise<MockIpc> {
  vi.resetModules();
  localStorage.clear();
  const ipc = createMockIpc({ app_info: () => INFO, get_prefs: () => ({ language: 'en', region: 'en' }), ...answers });
  (window as unknown as Record<string, unknown>).__KORVI_IPC__ = ipc;
  if (label) (window as unknown as Record<string, unknown>).__KORVI_WINDOW__ = label;
  else delete (window as unknown as Record<string, unknown>).__KORVI_WINDOW__;
  const { createPinia, setActivePinia } = await import('pinia');
  setActivePinia(createPinia());
  return ipc;
}

/** A command that fails with a command error. */
export const fails = (kind: string, message: string): MockAnswer => () => {
  throw { kind, message };
};
