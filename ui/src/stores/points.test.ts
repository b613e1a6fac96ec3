// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { freshApp } from '../testing';

const sessions = (regions: string[]) => () =>
  ['en', 'bs', 'vc'].map((region) => ({ region, signedIn: regions.includes(region), username: 'ana', issuedAtMs: 1 }));

async function setup(api: (a: { region: string; path: string }) => unknown, signed = ['en']) {
  const ipc = await freshApp({ session_info: sessions(signed), api_request: (a) => api(a as never) });
  const { useSessionStore } = await import('./session');
  await useSessionStore().load();
  const mod = await import('./points');
  const { cacheGet, cacheSet } = await import('./cache');
  return { ipc, mod, points: mod.usePointsStore(), cacheGet, cacheSet };
}

describe('the points balance', () => {
  it('adds the account to every character and counts anything that is not a number as 0', async () => {
    const { mod } = await setup(() => null);
    const cases: Array<[unknown, number]> = [
      [{ account: 120, characters: [{ kp: 30 }, { kp: '40' }, { kp: null }, {}, 'x', { kp: 5.5 }] }, 155.5],
      [{ account: 'lots', characters: [{ kp: 10 }] }, 10],
      [{ characters: 'none' }, 0],
      [[1, 2], 0],
      [null, 0],
    ];
    for (const [data, total] of cases) expect(mod.pointsTotal(data)).toBe(total);
  });

  it('is null for a server that is not signed in, cached first, joined, and cleared only by an expired session', async () => {
    let fail: string | null = null;
    let release: (() => void) | null = null;
    const { ipc, points, cacheGet, cacheSet } = await setup(async () => {
      if (release === null) await new Promise<void>((r) => { release = r; });
      if (fail) throw { kind: fail, message: 'x' };
      return { account: 10, characters: [{ kp: 5 }] };
    });
    cacheSet('en.user.game.kp', { account: 1 }, 5);
    const first = points.load('en');
    const second = points.load('en');
    expect(points.balance).toBe(1);
    expect(points.r.en.loading).toBe(true);
    await Promise.resolve();
    release!();
    await Promise.all([first, second]);
    expect(ipc.calls.filter((c) => c.cmd === 'api_request')).toHaveLength(1);
    expect(points.balance).toBe(15);
    expect(cacheGet('en.user.game.kp')?.value).toStrictEqual({ account: 10, characters: [{ kp: 5 }] });

    await points.load('vc');
    expect(points.balanceOf('vc')).toBeNull();
    expect(ipc.calls.filter((c) => c.cmd === 'api_request')).toHaveLength(1);

    fail = 'offline';
    await points.load('en');
    expect(points.balance).toBe(15);
    fail = 'session_expired';
    await points.load('en');
    expect(points.r.en.data).toBeNull();
  });
});
