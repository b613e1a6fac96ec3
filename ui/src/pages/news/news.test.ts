// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { groupByDay, labelTone, parsePatchNotes } from './news';

const heading = (n: number) => `<h2>1.${n}.0: Update ${n}</h2><p>1 May 2026. <a href="/wiki/patch-1-${n}">Notes</a></p>`;

describe('parsePatchNotes', () => {
  it.each([
    [
      'version, title, date up to the first dot, wiki url and labelled items',
      '<h2>  2.3.1 :  Spring   fixes </h2><p>12 April 2026. Read <a href="/wiki/patches/2-3-1">more</a>.</p>' +
        '<ul><li><strong>New:</strong> Boats</li><li><b>Fix</b> the  bank</li><li>Plain item</li><li><strong>Empty:</strong></li></ul>',
      [{ version: '2.3.1', title: 'Spring fixes', date: '12 April 2026', url: 'https://wiki.korvirp.drovanel.net/wiki/patches/2-3-1',
        items: [{ label: 'New', text: 'Boats' }, { label: 'Fix', text: 'the bank' }, { label: '', text: 'Plain item' }] }],
    ],
    [
      'a heading without a three-part version starts nothing and its lists are ignored',
      '<h2>Older versions</h2><ul><li>Ignored</li></ul><h2>1.0.0: First</h2><ol><li>Kept</li></ol>',
      [{ version: '1.0.0', title: 'First', date: '', url: null, items: [{ label: '', text: 'Kept' }] }],
    ],
    [
      'a first paragraph without a dot is the whole date; a second paragraph changes nothing; foreign links give no url',
      '<h2>1.0.0: A</h2><p>Spring <a href="https://evil.example/wiki/x">x</a></p><p>Later. <a href="/wiki/y">y</a></p>',
      [{ version: '1.0.0', title: 'A', date: 'Spring x', url: null, items: [] }],
    ],
    [
      'wiki links with capitals or other paths give no url; nested lists are not items',
      '<h2>1.0.0: A</h2><p>Day. <a href="/wiki/Bad">b</a></p><div><ul><li>Nested</li></ul></div>',
      [{ version: '1.0.0', title: 'A', date: 'Day', url: null, items: [] }],
    ],
  ])('%s', (_name, html, expected) => {
    expect(parsePatchNotes(html)).toStrictEqual(expected);
  });

  it('keeps 25 entries and never reads the 26th heading', () => {
    const html = Array.from({ length: 30 }, (_, i) => heading(i)).join('');
    const notes = parsePatchNotes(html);
    expect(notes).toHaveLength(25);
    expect(notes[24]!.version).toBe('1.24.0');
    expect(notes.some((n) => n.version === '1.25.0')).toBe(false);
  });

  it('reads nothing from scripts and handlers and never runs them', () => {
    const w = window as unknown as { __ran?: number };
    const html = '<h2>1.0.0: <img src=x onerror="window.__ran=1">A</h2><script>window.__ran=2</script><ul><li><b onclick="x">New:</b> ok</li></ul>';
    expect(parsePatchNotes(html)).toStrictEqual([{ version: '1.0.0', title: 'A', date: '', url: null, items: [{ label: 'New', text: 'ok' }] }]);
    expect(w.__ran).toBeUndefined();
    expect(parsePatchNotes(42)).toStrictEqual([]);
  });
});

describe('labelTone and groupByDay', () => {
  it.each([['New feature', 'ok'], ['FIXED', 'warn'], ['Removed', 'bad'], ['Changed', null]])('%s', (label, tone) => {
    expect(labelTone(label)).toBe(tone);
  });

  it('groups by local day in the order received and leaves out unreadable dates', () => {
    const items = [{ at: '2026-05-01T10:00:00' }, { at: 'soon' }, { at: '2026-05-02T09:00:00' }, { at: '2026-05-01T20:00:00' }, { at: null }];
    const groups = groupByDay(items, (i) => i.at);
    expect(groups.map((g) => [g.day, g.items.length])).toStrictEqual([['2026-05-01', 2], ['2026-05-02', 1]]);
  });
});
