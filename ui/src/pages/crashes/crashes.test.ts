// @vitest-environment happy-dom
// The crash radar's rules (bar heights, region labels, answers read defensively) and the chat route
// request it goes through.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { fails, freshApp } from '../../testing';
import { barHeights, readRadar, regionLabel } from './crashes';

describe('the crash radar rules', () => {
  it('draws bars of at least 4 % and none when all are zero', () => {
    expect(barHeights([0, 0, 0])).toStrictEqual([0, 0, 0]);
    expect(barHeights([1, 100, 0])).toStrictEqual([4, 100, 0]);
    expect(barHeights([50, 100])).toStrictEqual([50, 100]);
    expect(barHeights([])).toStrictEqual([]);
  });

  it('labels the three servers and nothing else', () => {
    expect(['en', 'bs', 'vo', 'vc', 'toString', null].map(regionLabel))
      .toStrictEqual(['KorviRP', 'KorviRP Vardel', 'Vardel Voice', null, null, null]);
  });

  it('reads an answer member by member', () => {
    const r = readRadar({ hours: 24, hourly: [1, 'x', 3], signatures: [{ signature: 'a+1', regions: { vo: 2, en: 'x' }, hints: ['h', 5] }, 7] });
    expect(r.hourly).toStrictEqual([1, 0, 3]);
    expect(r.signatures).toHaveLength(1);
    expect(r.signatures[0]).toMatchObject({ signature: 'a+1', regions: { vo: 2, en: 0 }, hints: ['h'], sample_id: '', new: false });
    expect(readRadar(null)).toMatchObject({ reports: 0, signatures: [] });
  });
});

describe('the chat route request', () => {
  it('refuses unknown and core-only routes and keeps only the listed query keys', async () => {
    const ipc = await freshApp({ korvichat_request: () => ({ ok: true }) });
    const { routeRequest } = await import('../../chat/client');
    await expect(routeRequest('crashes.report', { body: {} })).rejects.toMatchObject({ code: 'unknown_route', kind: 'invalid' });
    await expect(routeRequest('no.such.route')).rejects.toMatchObject({ code: 'unknown_route' });
    expect(ipc.calls).toHaveLength(0);
    await routeRequest('crashes.radar', { query: { hours: 72, limit: 5, around: null } });
    await routeRequest('crashes.get', { params: ['123'], query: { hours: 1 } });
    expect(ipc.calls.map((c) => c.args)).toStrictEqual([
      { routeId: 'crashes.radar', params: [], query: { hours: '72' }, body: null },
      { routeId: 'crashes.get', params: ['123'], query: null, body: null },
    ]);
  });

  it('passes the core chat error on with its code', async () => {
    await freshApp({ korvichat_request: () => { throw { kind: 'forbidden', message: 'Forbidden', status: 403, code: 'missing_permissions' }; } });
    const { isForbidden, routeRequest } = await import('../../chat/client');
    const e = await routeRequest('crashes.radar').catch((x: unknown) => x);
    expect(e).toStrictEqual({ kind: 'forbidden', code: 'missing_permissions', message: 'Forbidden', status: 403 });
    expect(isForbidden(e)).toBe(true);
    await freshApp({ korvichat_request: fails('offline', 'Could not reach the server') });
    const c = await import('../../chat/client');
    const offline = await c.routeRequest('crashes.radar').catch((x: unknown) => x);
    expect(offline).toStrictEqual({ kind: 'offline', code: 'offline', message: 'Could not reach the server' });
    expect(c.isForbidden(offline)).toBe(false);
  });
});

describe('Bosnian texts of the crash dialog and the crash radar', () => {
  it('has an entry for every text they pass to t()', async () => {
    const { BS_DICTIONARY } = await import('../../i18n/bs');
    const here = dirname(fileURLToPath(import.meta.url));
    const files = ['CrashRadarPage.vue', 'CrashRadarCard.vue', 'crashes.ts', '../../components/CrashDialog.vue'];
    const literal = /\bt\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    const keys = files.flatMap((f) => [...readFileSync(join(here, f), 'utf8').matchAll(literal)].map((m) => m[2]!));
    keys.push('24 hours', '3 days', '7 days', 'Crashes', 'Players affected', 'Different crashes', 'New this week');
    expect(keys.length).toBeGreaterThan(30);
    expect([...new Set(keys.filter((k) => !BS_DICTIONARY.has(k)))]).toStrictEqual([]);
  });
});
