// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MockAnswer } from '../../bridge/mockIpc';
import { mountComponent, removeMounted } from '../../test/mount';

afterEach(() => {
  removeMounted();
  vi.useRealTimers();
});

async function mount(file: string, props: Record<string, unknown>, answers: Record<string, MockAnswer>, signedIn = false) {
  const w = await mountComponent(() => import(/* @vite-ignore */ file), props, {
    answers,
    before: async (pinia) => {
      const { useSessionStore } = await import('../../stores/session');
      if (signedIn) useSessionStore(pinia).s.en.signedIn = true;
    },
  });
  await w.flush();
  return { ...w, app: w.store };
}

const button = (root: HTMLElement, text: string) =>
  [...root.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;

describe('sign-in approval settings', () => {
  it('a control panel without approvals shows the unavailable sentence and no buttons', async () => {
    const w = await mount('./ApprovalRegionSettings.vue', { region: 'vc' }, {
      api_request: () => {
        throw { kind: 'not_found', message: 'Not found', status: 404 };
      },
    });
    expect(w.root.textContent).toContain('This control panel does not offer sign-in approvals yet.');
    expect(w.root.querySelectorAll('button')).toHaveLength(0);
    expect(w.ipc.calls.map((c) => c.args.path)).toStrictEqual(['/api/launcher/approvals/settings']);
    w.unmount();
  });

  it('an e-mailed code opens the code form and the resend button counts down from 60 s after each send', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    let enables = 0;
    const w = await mount('./ApprovalRegionSettings.vue', { region: 'en' }, {
      api_request: (a) => {
        if (a.path === '/api/launcher/approvals/settings') return { enabled: false };
        if (a.path === '/api/launcher/approvals/recent') return { recent: [] };
        enables++;
        if (a.path === '/api/launcher/approvals/enable' && (a.body as { code?: string }).code === '123456') {
          return { enabled: true, ready: true };
        }
        throw { kind: 'needs_two_factor', message: 'We e-mailed you a code' };
      },
    });
    expect(w.root.textContent).toContain('No sign-in requests yet.');
    button(w.root, 'Turn on')!.click();
    await w.flush();
    expect(w.root.textContent).toContain('To turn this on, enter the six-digit code we e-mailed you.');
    expect(w.root.textContent).toContain('We e-mailed you a code');
    expect(button(w.root, 'Resend in 60 s')!.disabled).toBe(true);
    vi.advanceTimersByTime(59_000);
    await w.flush();
    expect(button(w.root, 'Resend in 1 s')).toBeDefined();
    vi.advanceTimersByTime(1_000);
    await w.flush();
    button(w.root, 'Send a new code')!.click();
    await w.flush();
    expect(enables).toBe(2);
    expect(button(w.root, 'Resend in 60 s')).toBeDefined();

    const input = w.root.querySelector('input') as HTMLInputElement;
    input.value = '12a34567';
    input.dispatchEvent(new Event('input'));
    await w.flush();
    expect(input.value).toBe('123456');
    const turnOn = [...w.root.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Turn on')!;
    expect(turnOn.disabled).toBe(false);
    turnOn.click();
    await w.flush();
    expect(w.root.textContent).toContain('On. This launcher can approve sign-ins on this server.');
    expect(w.app.toast).toStrictEqual({ kind: 'ok', text: 'Sign-in approvals are on for this launcher.' });
    w.app.hideToast();
    w.unmount();
  });

  it('without a signed-in region shows the sign-in hint and the Windows Hello box, which shows what is stored', async () => {
    let refuse = true;
    const w = await mount('./ApprovalSettings.vue', {}, {
      approval_hello_status: () => 'unavailable',
      approval_hello_set: () => {
        if (refuse) throw { kind: 'forbidden', message: 'Windows Hello was cancelled, so nothing was approved' };
        return { language: 'en', approvalsHello: true };
      },
    });
    expect(w.root.textContent).toContain('Sign in to the launcher to use sign-in approvals.');
    expect(w.root.querySelector('[data-test="approval-region"]')).toBeNull();
    expect(w.root.querySelector('[data-test="hello-note"]')!.textContent).toContain('Windows Hello is not available on this computer');
    const box = w.root.querySelector('[data-test="approvals-hello"]') as HTMLInputElement;
    expect(box.checked).toBe(true);
    box.click();
    await w.flush();
    expect(w.ipc.calls.at(-1)).toStrictEqual({ cmd: 'approval_hello_set', args: { enabled: false } });
    expect(box.checked).toBe(true);
    expect(w.app.prefs.approvalsHello).toBe(true);
    expect(w.app.toast?.kind).toBe('bad');
    w.app.hideToast();
    // An answer that kept the old value puts the tick back too.
    refuse = false;
    box.click();
    await w.flush();
    expect(box.checked).toBe(true);
    expect(w.app.prefs.approvalsHello).toBe(true);
    w.unmount();
  });
});
