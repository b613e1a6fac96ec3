// @vitest-environment happy-dom
// The "FiveM crashed" dialog: its lead sentence by the crash's state, the server row, the send that
// changes the dialog at once, and a failed send shown as an alert.
import { afterEach, describe, expect, it } from 'vitest';
import type { MockAnswer } from '../bridge/mockIpc';
import { mountComponent, removeMounted } from '../test/mount';

afterEach(removeMounted);

const crash = (extra: Record<string, unknown> = {}) => ({
  guid: 'crash-guid-0001', signature: 'GTA5_b2944.exe+1A2B3C', region: 'vo', sent: false, atMs: Date.UTC(2026, 11, 17, 20, 5), reporting: true, ...extra,
});

async function mountDialog(answers: Record<string, MockAnswer> = {}) {
  const w = await mountComponent(() => import('./CrashDialog.vue'), {}, { answers });
  const { useCrashesStore } = await import('../stores/crashes');
  const store = useCrashesStore(w.pinia);
  await store.start();
  const q = (sel: string) => document.body.querySelector(sel) as HTMLElement | null;
  const show = async (payload: unknown) => {
    w.ipc.emit('crash:found', payload);
    await w.flush();
  };
  return { ...w, store, q, show };
}

describe('the crash dialog', () => {
  it('tells whether the report went out', async () => {
    const d = await mountDialog();
    expect(d.q('[data-test="crash-dialog"]')).toBeNull();
    await d.show(crash());
    expect(d.q('[data-test="crash-lead"]')?.textContent?.trim())
      .toBe('The crash report could not be sent yet. The launcher tries again in a few minutes.');
    expect(d.q('[data-test="crash-signature"]')?.textContent).toBe('GTA5_b2944.exe+1A2B3C');
    expect(d.q('[data-test="crash-server"]')?.textContent).toContain('Vardel Voice');
    expect(d.q('[data-test="crash-send"]')).not.toBeNull();

    await d.show(crash({ region: null, reporting: false }));
    expect(d.q('[data-test="crash-server"]')).toBeNull();
    expect(d.q('[data-test="crash-lead"]')?.textContent?.trim())
      .toBe('Sending a short crash report helps the team find and fix what went wrong.');

    await d.show(crash({ sent: true, region: 'xx' }));
    expect(d.q('[data-test="crash-lead"]')?.textContent?.trim())
      .toBe('We sent a short crash report to Korvi, so the team can see what went wrong and fix it.');
    expect(d.q('[data-test="crash-server"]')).toBeNull();
    expect(d.q('[data-test="crash-send"]')).toBeNull();
    d.q('[data-test="crash-close"]')!.click();
    await d.flush();
    expect(d.q('[data-test="crash-dialog"]')).toBeNull();
  });

  it('sends once and changes at once; a failure shows its sentence', async () => {
    let answer: MockAnswer = () => true;
    const d = await mountDialog({ crashes_send: (a) => answer(a), crashes_open_folder: () => { throw { kind: 'not_found', message: 'x' }; } });
    await d.show(crash());
    d.q('[data-test="crash-files"]')!.click();
    const send = d.q('[data-test="crash-send"]') as HTMLButtonElement;
    send.click();
    send.click();
    await d.flush();
    expect(d.ipc.calls.filter((c) => c.cmd === 'crashes_send')).toHaveLength(1);
    expect(d.ipc.calls.filter((c) => c.cmd === 'crashes_open_folder')).toHaveLength(1);
    expect(d.q('[data-test="crash-close"]')).not.toBeNull();
    expect(d.q('[data-test="crash-lead"]')?.textContent).toContain('We sent a short crash report');

    answer = () => { throw { kind: 'offline', message: 'The crash report could not be sent. Check that Korvi Chat is connected and try again.' }; };
    await d.show(crash({ guid: 'crash-guid-0002' }));
    (d.q('[data-test="crash-send"]') as HTMLButtonElement).click();
    await d.flush();
    expect(d.q('[data-test="crash-error"]')?.textContent)
      .toBe('The crash report could not be sent. Check that Korvi Chat is connected and try again.');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await d.flush();
    expect(d.store.current).toBeNull();
    expect(d.store.error).toBeNull();
  });
});
