// Mounts one component in the document for a DOM test: a fresh module graph, a fresh bridge over a mock
// channel and a fresh Pinia, so nothing carries over from the test before.
import { vi } from 'vitest';
import type { Component } from 'vue';
import type { Pinia } from 'pinia';
import { createMockIpc } from '../bridge/mockIpc';
import type { MockAnswer } from '../bridge/mockIpc';

type Korvi = { __KORVI_IPC__?: unknown };

export interface MountOptions {
  /** What the mock channel answers. */
  answers?: Record<string, MockAnswer>;
  /** Text of the component's default slot. */
  slot?: string;
  /** Runs on the new Pinia before the component is mounted (to sign in, for one). */
  before?: (pinia: Pinia) => void | Promise<void>;
}

const hosts: HTMLElement[] = [];

/**
 * Mounts the component that `load` imports (called after the module graph is reset, so the component
 * shares the fresh Vue and stores) with `props`, and waits for the first render.
 */
export async function mountComponent(
  load: () => Promise<{ default: Component }>,
  props: Record<string, unknown>,
  options: MountOptions = {},
) {
  const ipc = createMockIpc(options.answers ?? {});
  (window as Korvi).__KORVI_IPC__ = ipc;
  vi.resetModules();
  const { createApp, h, nextTick } = await import('vue');
  const { createPinia } = await import('pinia');
  const component = (await load()).default;
  const { useAppStore } = await import('../stores/app');
  const pinia = createPinia();
  await options.before?.(pinia);
  const root = document.createElement('div');
  hosts.push(root);
  document.body.appendChild(root);
  const slot = options.slot;
  const app = createApp({ render: () => h(component, props, slot === undefined ? undefined : { default: () => slot }) });
  app.use(pinia).mount(root);
  await nextTick();
  /** Lets pending answers and the renders they cause run. */
  const flush = async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
    await nextTick();
  };
  return { ipc, root, pinia, store: useAppStore(pinia), flush, unmount: () => app.unmount() };
}

/** Takes every mounted component's element out of the document and removes the mock channel (afterEach). */
export function removeMounted() {
  for (const host of hosts.splice(0)) host.remove();
  delete (window as Korvi).__KORVI_IPC__;
}
