// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { fails, freshApp } from '../testing';
import type { MockAnswer } from '../bridge/mockIpc';

const signedIn = (regions: string[]): MockAnswer => () =>
  ['en', 'bs', 'vc'].map((region) => ({
    region, signedIn: regions.includes(region), username: regions.includes(region) ? 'ana' : '', issuedAtMs: 1000,
    persisted: true, idleDays: 30, maxDays: 90,
  }));

async function store(answers: Record<string, MockAnswer>) {
  const ipc = await freshApp({ session_info: signedIn([]), ...answers });
  const { useSessionStore } = await import('./session');
  const { cacheGet, cacheSet } = await import('./cache');
  const session = useSessionStore();
  await session.load();
  return { ipc, session, cacheGet, cacheSet };
}

describe('the session store', () => {
  it('signs in with the code only when given, keeps the record and clears that region\'s banner', async () => {
    const { ipc, session, cacheGet } = await store({
      api_login: () => ({ me: { username: 'Ana', playerId: 7, adminLevel: 2 }, persisted: false }),
    });
    session.expired = 'vc';
    await session.login('vc', ' ana@example.com ', 'pw', null);
    expect(ipc.calls.at(-1)).toStrictEqual({
      cmd: 'api_login', args: { region: 'vc', identifier: ' ana@example.com ', password: 'pw', twofa: null },
    });
    expect(session.s.vc).toMatchObject({ signedIn: true, username: 'Ana', persisted: false, checked: true });
    expect(session.s.vc.issuedAtMs).toBeGreaterThan(1000);
    expect(session.expired).toBeNull();
    expect(cacheGet('vc.user.me')?.value).toStrictEqual({ username: 'Ana', playerId: 7, adminLevel: 2 });
    await session.login('en', 'ana', 'pw', '123456');
    expect(ipc.calls.at(-1)!.args.twofa).toBe('123456');
  });

  it('shows the typed identifier when the answer has no record, and passes the error on', async () => {
    let fail = false;
    const { session } = await store({
      api_login: (a) => {
        if (fail) throw { kind: 'bad_credentials', message: 'Wrong password', status: 401 };
        return a.region === 'en' ? { me: 'not a record', persisted: true } : {};
      },
    });
    await session.login('en', '  ana  ', 'pw');
    expect(session.s.en).toMatchObject({ signedIn: true, me: null, username: 'ana' });
    fail = true;
    await expect(session.login('vc', 'ana', 'pw')).rejects.toMatchObject({ kind: 'bad_credentials' });
    expect(session.s.vc.signedIn).toBe(false);
  });

  it('signs out without ever failing and clears only that region\'s saved screens', async () => {
    const { session, cacheGet, cacheSet } = await store({ session_info: signedIn(['en', 'vc']), api_logout: fails('offline', 'x') });
    cacheSet('en.user.account.overview', { a: 1 });
    cacheSet('vc.user.profile.me', { b: 2 });
    expect(await session.logout('en')).toBe(false);
    expect(session.s.en).toMatchObject({ signedIn: false, checked: true });
    expect(cacheGet('en.user.account.overview')).toBeNull();
    expect(cacheGet('vc.user.profile.me')).not.toBeNull();
    expect(session.anySignedIn).toBe(true);
  });

  it('counts the end of a sign-in from when it began, and ignores an expiry of a region that is not signed in', async () => {
    const { session } = await store({ session_info: signedIn(['en']) });
    expect(session.expiresAtMs).toBe(1000 + 90 * 86_400_000);
    session.markExpired('vc');
    expect(session.expired).toBeNull();
    session.markExpired('en');
    expect(session.expired).toBe('en');
    expect(session.expiresAtMs).toBe(0);
  });

  it('with only "bs" signed in nobody counts as signed in', async () => {
    const { session } = await store({ session_info: signedIn(['bs']) });
    expect(session.anySignedIn).toBe(false);
  });

  it.each([
    [null, 'Guest'],
    [{ isManagement: true, adminLevel: 0 }, 'Management'],
    [{ adminLevel: 1 }, 'Trial Administrator'],
    [{ adminLevel: 2 }, 'Administrator'],
    [{ adminLevel: 3 }, 'Senior Administrator'],
    [{ adminLevel: 4 }, 'Head Administrator'],
    [{ adminLevel: 9 }, 'Management'],
    [{}, 'Management'],
    [{ adminLevel: 0, subscriptionTier: 'plus' }, 'KorviRP+'],
    [{ adminLevel: 0, subscriptionTier: null }, 'Player'],
  ])('the rank of %j is %s', async (me, label) => {
    const { rankLabel } = await import('./session');
    expect(rankLabel(me)).toBe(label);
  });
});
