import { describe, expect, it, vi } from 'vitest';
import { REQUEST_KEY_RE } from './requests';
import { usePay } from './usePay';

function flow(send: (key: string, total: number) => Promise<unknown>) {
  const pay = usePay();
  const done = vi.fn();
  const priceChanged = vi.fn();
  const sendSpy = vi.fn(send);
  pay.open({ title: 'Renew', lines: [{ label: 'Renew', amount: 300 }], total: 300, bank: 1000, send: sendSpy, done, priceChanged });
  return { pay, done, priceChanged, send: sendSpy };
}

describe('confirm and pay', () => {
  it('sends once for a double click, with the key and the total shown', async () => {
    let finish: (v: unknown) => void = () => {};
    const f = flow(() => new Promise((r) => (finish = r)));
    const key = f.pay.dialog.key;
    expect(key).toMatch(REQUEST_KEY_RE);
    const first = f.pay.confirm();
    void f.pay.confirm();
    expect(f.send).toHaveBeenCalledTimes(1);
    expect(f.send).toHaveBeenCalledWith(key, 300);
    finish({ ok: true, replayed: true });
    await first;
    expect(f.done).toHaveBeenCalledWith({ ok: true, replayed: true }, true);
    expect(f.pay.dialog.open).toBe(false);
  });

  it('keeps the key after a failure to reach the server, and retries with it', async () => {
    const f = flow(vi.fn().mockRejectedValueOnce({ kind: 'offline', message: 'Could not reach the server' }).mockResolvedValueOnce({ ok: true }));
    const key = f.pay.dialog.key;
    await f.pay.confirm();
    expect(f.pay.dialog.error).toBe('Could not reach the server');
    expect(f.pay.dialog.open).toBe(true);
    await f.pay.confirm();
    expect(f.send.mock.calls.map((c) => c[0])).toEqual([key, key]);
    expect(f.done).toHaveBeenCalledWith({ ok: true }, false);
  });

  it('keeps the dialog open on a refusal; a changed price makes a new key first', async () => {
    const f = flow(vi.fn().mockResolvedValueOnce({ ok: false, refusal: 'no_policy' }).mockResolvedValueOnce({ ok: false, error: 'price_changed', total: 320 }));
    const key = f.pay.dialog.key;
    await f.pay.confirm();
    expect(f.pay.dialog.error).toBe('There is no policy on this vehicle.');
    expect(f.pay.dialog.key).toBe(key);
    await f.pay.confirm();
    expect(f.pay.dialog.error).toBe('The price changed since you looked. Check the new total.');
    expect(f.pay.dialog.key).not.toBe(key);
    expect(f.pay.dialog.key).toMatch(REQUEST_KEY_RE);
    expect(f.priceChanged).toHaveBeenCalledWith({ ok: false, error: 'price_changed', total: 320 });
    expect(f.pay.dialog.open).toBe(true);
    expect(f.done).not.toHaveBeenCalled();
  });

  it('makes a fresh key each time the dialog opens', () => {
    const f = flow(() => Promise.resolve({ ok: true }));
    const key = f.pay.dialog.key;
    f.pay.close();
    f.pay.open({ title: 'x', lines: [], total: 1, bank: null, send: () => Promise.resolve(null), done: () => {} });
    expect(f.pay.dialog.key).not.toBe(key);
  });
});
