// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import type { MockAnswer } from '../bridge/mockIpc';
import { mountComponent, removeMounted } from '../test/mount';

afterEach(removeMounted);

/** Mounts a widget with a fresh bridge over a mock channel; its close and retry events are recorded. */
async function mount(file: string, props: Record<string, unknown>, answers: Record<string, MockAnswer> = {}) {
  const events: string[] = [];
  const w = await mountComponent(
    () => import(/* @vite-ignore */ file),
    { ...props, onClose: () => events.push('close'), onRetry: () => events.push('retry') },
    { answers, slot: 'label' },
  );
  return { ...w, events };
}

describe('shared widgets in a page', () => {
  it('ExtLink opens its address through the core and shows a refusal as a bad toast', async () => {
    const w = await mount('./ExtLink.vue', { href: 'https://korvi.drovanel.net/rules' }, {
      open_external: () => {
        throw { kind: 'invalid', message: "That link is not on the launcher's allow-list" };
      },
    });
    (w.root.querySelector('a') as HTMLAnchorElement).click();
    await w.flush();
    expect(w.ipc.calls).toStrictEqual([{ cmd: 'open_external', args: { url: 'https://korvi.drovanel.net/rules' } }]);
    expect(w.store.toast).toStrictEqual({ kind: 'bad', text: "That link is not on the launcher's allow-list" });
    w.store.hideToast();
    w.unmount();
  });

  it('Unavailable offers the control-panel page of the active region only when one is named', async () => {
    const plain = await mount('./Unavailable.vue', {});
    expect(plain.root.textContent).toContain('Not available in the launcher yet');
    expect(plain.root.querySelector('[data-test="unavailable-open"]')).toBeNull();
    plain.unmount();
    plain.root.remove();

    const named = await mount('./Unavailable.vue', { ucp: 'characters' });
    expect(named.root.textContent).toContain('Until then you can see it on the control panel.');
    (named.root.querySelector('[data-test="unavailable-open"]') as HTMLButtonElement).click();
    await named.flush();
    expect(named.ipc.calls).toStrictEqual([{ cmd: 'open_ucp', args: { region: 'en', page: 'characters' } }]);
    named.unmount();
  });

  it('StaleNote warns with the saved time, or shows the failure, and asks to try again', async () => {
    const stale = await mount('./StaleNote.vue', { at: Date.now() - 5 * 60_000, error: 'Could not reach the server' });
    expect(stale.root.textContent).toContain('Showing what was saved 5 min ago. It will refresh when the connection is back.');
    (stale.root.querySelector('button') as HTMLButtonElement).click();
    expect(stale.events).toStrictEqual(['retry']);
    stale.unmount();
    stale.root.remove();

    const failed = await mount('./StaleNote.vue', { at: 0, error: 'Could not reach the server' });
    expect(failed.root.querySelector('.stale-note')!.className).toContain('error');
    expect(failed.root.textContent).toContain('Could not reach the server');
    failed.unmount();
  });

  it('Modal closes on Escape, on a press on the backdrop and on its button, never on a press inside', async () => {
    const w = await mount('./Modal.vue', { title: 'Title', width: 680 });
    const backdrop = document.querySelector('[data-test="modal-backdrop"]') as HTMLElement;
    const box = backdrop.querySelector('[role="dialog"]') as HTMLElement;
    expect(box.style.width).toBe('680px');
    box.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(w.events).toStrictEqual([]);
    backdrop.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    (box.querySelector('.modal-close') as HTMLButtonElement).click();
    expect(w.events).toStrictEqual(['close', 'close', 'close']);
    w.unmount();
    expect(document.querySelector('[data-test="modal-backdrop"]')).toBeNull();
  });

  it('Avatar falls back to initials on its colour when the picture fails', async () => {
    const w = await mount('./Avatar.vue', { name: 'night owl', src: 'https://korvi.drovanel.net/a.png', letters: 2, size: 40, presence: 'online' });
    const img = w.root.querySelector('img') as HTMLImageElement;
    img.dispatchEvent(new Event('error'));
    await w.flush();
    expect(w.root.querySelector('img')).toBeNull();
    expect(w.root.textContent).toContain('NO');
    const dot = w.root.querySelector('.avatar-dot') as HTMLElement;
    expect(dot.style.width).toBe('12px');
    w.unmount();
  });
});
