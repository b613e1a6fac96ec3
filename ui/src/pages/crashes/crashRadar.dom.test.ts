// @vitest-environment happy-dom
// The crash radar page: figures and chart from the answer, range chips, the minute reload, the staff
// note, one open row at a time and the latest log.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MockAnswer } from '../../bridge/mockIpc';
import { mountComponent, removeMounted } from '../../test/mount';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  removeMounted();
});

const row = (signature: string, extra: Record<string, unknown> = {}) => ({
  signature, new: false, players: 1, reports: 3, regions: { vo: 2, en: 1 }, first_at: '2026-12-16T10:00:00Z',
  last_at: '2026-12-17T10:00:00Z', hints: ['Script error in foo', 'Could not load'], from_launcher: 2, from_server: 1,
  launcher_versions: ['0.21.2', '0.21.1'], sample_id: '', ...extra,
});
const radar = {
  since: '2026-12-16T12:00:00Z', hours: 24, reports: 101, players: 40, hourly: [0, 1, 100, 0],
  signatures: [row('GTA5_b2944.exe+1A2B3C', { new: true, sample_id: '9001' }), row('other.dll+10', { players: 5 })],
};

async function mountRadar(answer: MockAnswer) {
  const w = await mountComponent(() => import('./CrashRadarPage.vue'), {}, { answers: { korvichat_request: answer } });
  await w.flush();
  const q = (sel: string) => w.root.querySelector(sel) as HTMLElement | null;
  const all = (sel: string) => [...w.root.querySelectorAll(sel)] as HTMLElement[];
  const requests = () => w.ipc.calls.filter((c) => c.cmd === 'korvichat_request').map((c) => c.args);
  return { ...w, q, all, requests };
}

describe('the crash radar page', () => {
  it('shows the figures, the chart and the rows, and reloads every minute', async () => {
    const p = await mountRadar((a) => (a.routeId === 'crashes.get' ? { id: '9001', log_excerpt: 'line 1\nline 2' } : radar));
    expect(p.requests()[0]).toStrictEqual({ routeId: 'crashes.radar', params: [], query: { hours: '24' }, body: null });
    expect(p.all('[data-test="radar-figure"]').map((f) => [...f.children].map((c) => c.textContent).join(' ')))
      .toStrictEqual(['101 Crashes', '40 Players affected', '2 Different crashes', '1 New this week']);
    expect(p.all('[data-test="radar-bar"]').map((b) => b.style.height)).toStrictEqual(['4%', '100%']);
    expect(p.q('[data-test="radar-chart"]')?.getAttribute('aria-label')).toBe('101 crashes in the last 24 hours, at most 100 in one hour');

    // The tip of the hovered hour.
    p.all('.radar-bar-slot')[2]!.dispatchEvent(new MouseEvent('mouseenter'));
    await p.flush();
    expect(p.q('[data-test="radar-tip"]')?.textContent).toContain('100 crashes');
    expect(p.q('[data-test="radar-tip"]')?.style.left).toBe('62.5%');
    p.q('[data-test="radar-chart"]')!.dispatchEvent(new MouseEvent('mouseleave'));
    await p.flush();
    expect(p.q('[data-test="radar-tip"]')).toBeNull();

    // Rows open one at a time.
    const heads = p.all('[data-test="radar-row-head"]');
    expect(heads[0]!.textContent).toContain('1 player');
    expect(heads[1]!.textContent).toContain('5 players');
    expect(heads[0]!.textContent).toContain('Vardel Voice 2');
    heads[0]!.click();
    await p.flush();
    heads[1]!.click();
    await p.flush();
    expect(p.all('[data-test="radar-detail"]')).toHaveLength(1);
    expect(p.q('[data-test="radar-detail"]')?.textContent).toContain('0.21.2, 0.21.1');
    heads[1]!.click();
    await p.flush();
    expect(p.all('[data-test="radar-detail"]')).toHaveLength(0);

    heads[0]!.click();
    await p.flush();
    p.q('[data-test="radar-show-log"]')!.click();
    await p.flush();
    expect(p.requests()[1]).toStrictEqual({ routeId: 'crashes.get', params: ['9001'], query: null, body: null });
    expect(p.q('[data-test="radar-log"]')?.textContent).toBe('line 1\nline 2');
    expect(p.q('[data-test="radar-show-log"]')).toBeNull();

    // A range chip loads that range; the page reloads each minute until it is left.
    p.all('[data-test="radar-range"]')[2]!.click();
    await p.flush();
    expect(p.requests().at(-1)).toMatchObject({ query: { hours: '168' } });
    const before = p.requests().length;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(p.requests().length).toBe(before + 1);
    p.unmount();
    await vi.advanceTimersByTimeAsync(180_000);
    expect(p.requests().length).toBe(before + 1);
  });

  it('tells non-staff apart and keeps what it showed on a failed reload', async () => {
    let fail: unknown = null;
    const p = await mountRadar(() => {
      if (fail) throw fail;
      return { ...radar, hourly: [0, 0], signatures: [] };
    });
    expect(p.all('[data-test="radar-bar"]')).toHaveLength(0);
    expect(p.q('[data-test="radar-none"]')?.textContent).toContain('No crashes in this time. Nice.');

    fail = { kind: 'offline', message: 'Could not reach the server' };
    (p.q('[data-test="radar-refresh"]') as HTMLButtonElement).click();
    await p.flush();
    expect(p.q('[data-test="radar-error"]')?.textContent).toBe('Could not reach the server');
    expect(p.q('[data-test="radar-none"]')).not.toBeNull();

    fail = { kind: 'forbidden', message: 'Missing permissions', status: 403, code: 'forbidden' };
    (p.q('[data-test="radar-refresh"]') as HTMLButtonElement).click();
    await p.flush();
    expect(p.q('[data-test="radar-forbidden"]')?.textContent?.trim()).toBe('The crash radar is for Korvi staff.');
    expect(p.q('[data-test="radar-figure"]')).toBeNull();
  });
});
