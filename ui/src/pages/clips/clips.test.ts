// The clips page's pure rules: formats, key names and allowed clip keys, labels, media addresses, the
// editor's selection and marks, and the share panel's recipient list.
import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../i18n/i18n';
import {
  buildRecipients, clipMediaBase, clipName, clipsPrefsOf, encoderShortName, endForDuration, filterRecipients,
  formatBytes, formatClock, frameTimes, highlightLabel, hotkeyAllowed, hotkeyCaps, hotkeyFromEvent, keyName, qualityLabel,
  selectionChanged, setEnd, setStart, timeMarks,
} from './clips';

afterEach(() => setLanguage('en'));

describe('formats', () => {
  it.each([
    [10, '1 KB'], [1024, '1 KB'], [1536, '2 KB'], [1_572_864, '1.5 MB'], [2_147_483_648, '2 GB'], [1_610_612_736, '1.5 GB'],
  ])('formatBytes(%d) is %s', (bytes, shown) => expect(formatBytes(bytes, 'en-GB')).toBe(shown));

  it('writes the decimal in the locale', () => expect(formatBytes(1_572_864, 'bs-Latn-BA')).toBe('1,5 MB'));

  it.each([
    [0, false, '0:00'], [65, false, '1:05'], [65.37, true, '1:05.3'], [5.2, true, '0:05.2'], [-3, false, '0:00'],
    [600, false, '10:00'], [Number.NaN, false, '0:00'], [59.99, true, '0:59.9'],
  ])('formatClock(%d, %s) is %s', (s, tenths, shown) => expect(formatClock(s, tenths)).toBe(shown));
});

describe('clip keys', () => {
  it.each([
    [112, 'F1'], [135, 'F24'], [48, '0'], [65, 'A'], [90, 'Z'], [96, 'Num 0'], [105, 'Num 9'], [19, 'Pause'], [145, 'Scroll Lock'],
    [33, 'Page Up'], [34, 'Page Down'], [35, 'End'], [36, 'Home'], [45, 'Insert'], [13, '#13'],
  ])('keyName(%d) is %s', (code, name) => expect(keyName(code)).toBe(name));

  const hk = (key: number, mods: Partial<{ ctrl: boolean; alt: boolean; shift: boolean }> = {}) =>
    ({ ctrl: false, alt: false, shift: false, ...mods, key });
  it.each([
    ['F8', hk(119), true], ['Page Up', hk(33), true], ['Ctrl+A', hk(65, { ctrl: true }), true], ['Alt+7', hk(55, { alt: true }), true],
    ['Alt+Num 3', hk(99, { alt: true }), true], ['Shift+F2', hk(113, { shift: true }), true],
    ['F12', hk(123), false], ['Ctrl+F12', hk(123, { ctrl: true }), false], ['Shift+A', hk(65, { shift: true }), false],
    ['A', hk(65), false], ['Ctrl+Enter', hk(13, { ctrl: true }), false], ['Space', hk(32, { alt: true }), false],
  ])('%s allowed: %s', (_name, key, allowed) => expect(hotkeyAllowed(key)).toBe(allowed));

  it('lists the caps in order and reads a key press', () => {
    expect(hotkeyCaps({ ctrl: true, alt: true, shift: true, key: 119 })).toStrictEqual(['Ctrl', 'Alt', 'Shift', 'F8']);
    expect(hotkeyFromEvent({ key: 'Shift', keyCode: 16, ctrlKey: false, altKey: false, shiftKey: true })).toBeNull();
    expect(hotkeyFromEvent({ key: 'a', keyCode: 65, ctrlKey: true, altKey: false, shiftKey: false }))
      .toStrictEqual({ ctrl: true, alt: false, shift: false, key: 65 });
  });
});

describe('names and labels', () => {
  it('names a clip by title, then highlight, then date', () => {
    const now = new Date(2026, 2, 3, 18, 0);
    expect(clipName({ title: 'Chase', highlight: 'race_win', createdMs: 0 })).toBe('Chase');
    expect(clipName({ title: null, highlight: 'race_win', createdMs: 0 })).toBe('Race win');
    expect(clipName({ title: null, highlight: 'something_new', createdMs: 0 })).toBe('Highlight');
    expect(clipName({ title: null, highlight: null, createdMs: new Date(2026, 2, 3, 9, 5).getTime() }, now)).toBe('Clip from Today, 09:05');
    setLanguage('bs');
    expect(highlightLabel('gx_boss')).toBe('Ubijen boss');
    expect(qualityLabel('native').name).toBe('Najviše');
  });

  it('shows native quality as Maximum', () => expect(qualityLabel('native')).toStrictEqual({ name: 'Maximum', detail: 'Up to 1440p, 60 fps' }));

  it.each([
    ['NVIDIA H.264 Encoder MFT', 'NVIDIA'], ['AMD H264 encoder mft', 'AMD'], ['Encoder MFT', 'Encoder MFT'],
    ['Intel® Quick Sync Video H264 Encoder MFT', 'Intel® Quick Sync Video'], ['AVC Encoder MFT', 'AVC Encoder MFT'], ['libx264', 'libx264'],
  ])('encoder %s is shown as %s', (name, shown) => expect(encoderShortName(name)).toBe(shown));

  it('fills the stored clip settings over the defaults, the hot key field by field', () => {
    const p = clipsPrefsOf({ enabled: true, hotkey: { ctrl: true } });
    expect(p.enabled).toBe(true);
    expect(p.seconds).toBe(30);
    expect(p.hotkey).toStrictEqual({ ctrl: true, alt: true, shift: false, key: 119 });
    expect(clipsPrefsOf(null).quality).toBe('smooth');
  });

  it('takes the media base injected by the core, else the scheme inside the shell, else the development proxy', () => {
    expect(clipMediaBase({ __KORVI_CLIP_MEDIA__: 'http://127.0.0.1:4000/abc', __KORVI_IPC__: {} })).toBe('http://127.0.0.1:4000/abc');
    expect(clipMediaBase({ __KORVI_IPC__: {} })).toBe('korviclip://localhost');
    expect(clipMediaBase({})).toBe('/__korviclip');
  });
});

describe('the editor', () => {
  it('keeps the selection at least half a second long', () => {
    const sel = { start: 2, end: 10 };
    expect(setStart(sel, 12)).toStrictEqual({ start: 9.5, end: 10 });
    expect(setStart(sel, -1)).toStrictEqual({ start: 0, end: 10 });
    expect(setEnd(sel, 1, 30)).toStrictEqual({ start: 2, end: 2.5 });
    expect(setEnd(sel, 40, 30)).toStrictEqual({ start: 2, end: 30 });
  });

  it('sees a change only beyond 0.04 s at either end', () => {
    expect(selectionChanged({ start: 0.03, end: 29.97 }, 30)).toBe(false);
    expect(selectionChanged({ start: 0.05, end: 30 }, 30)).toBe(true);
    expect(selectionChanged({ start: 0, end: 29.9 }, 30)).toBe(true);
  });

  it('moves the end to the video\'s duration when it was past it, zero or the stated length', () => {
    expect(endForDuration(30, 29.97, 30000)).toBe(29.97);
    expect(endForDuration(0, 29.97, 30000)).toBe(29.97);
    expect(endForDuration(30.1, 30.2, 30000)).toBe(30.2);
    expect(endForDuration(12, 29.97, 30000)).toBe(12);
  });

  it.each([
    [30, [5, 10, 15, 20, 25]], [120, [15, 30, 45, 60, 75, 90, 105]], [10, [2, 4, 6, 8]], [41, [10, 20, 30]], [1, []],
  ])('marks of a %d s clip', (length, marks) => expect(timeMarks(length)).toStrictEqual(marks));

  it('grabs one frame inside the clip, or the middles of equal parts', () => {
    expect(frameTimes(1.4, { at: Math.min(2, 1.4 / 3) })[0]).toBeCloseTo(0.4667, 3);
    expect(frameTimes(600, { at: 2 })).toStrictEqual([2]);
    expect(frameTimes(0.05, { at: 2 })).toStrictEqual([0]);
    expect(frameTimes(12, { count: 4 })).toStrictEqual([1.5, 4.5, 7.5, 10.5]);
  });
});

describe('share recipients', () => {
  const me = '1';
  const conversations = [
    { id: '10', type: 'group' as const, request_state: 'accepted', name: 'Crew', icon_url: 'g.png', members: [] },
    { id: '11', type: 'dm' as const, request_state: 'accepted', members: [{ id: me }, { id: '2', display_name: 'Ana', avatar_url: 'a.png' }] },
    { id: '12', type: 'dm' as const, request_state: 'pending', members: [{ id: me }, { id: '3', display_name: 'Ivo' }] },
    { id: '13', type: 'group' as const, request_state: 'accepted', members: [{ id: me }, { id: '4', username: 'mia' }, { id: '5', username: 'lea' }] },
  ];
  const relationships = [
    { type: 'friend', user: { id: '2', display_name: 'Ana' } },
    { type: 'friend', nickname: 'Brother', user: { id: '3', display_name: 'Ivo' } },
    { type: 'blocked', user: { id: '6', display_name: 'Zed' } },
  ];

  it('lists accepted conversations first, then friends without a direct message', () => {
    const list = buildRecipients(conversations, relationships, me);
    expect(list.map((r) => [r.key, r.kind, r.name])).toStrictEqual([
      ['c:10', 'group', 'Crew'], ['c:11', 'dm', 'Ana'], ['c:13', 'group', 'mia, lea'], ['u:3', 'friend', 'Brother'],
    ]);
    expect(list[1].avatar).toBe('a.png');
  });

  it('searches by name in any case and shows at most 60', () => {
    const many = Array.from({ length: 80 }, (_, i) => ({ type: 'friend', user: { id: String(100 + i), display_name: `Player ${i}` } }));
    const list = buildRecipients([], many, me);
    expect(filterRecipients(list, '').length).toBe(60);
    expect(filterRecipients(list, '  PLAYER 7 ').map((r) => r.name)).toStrictEqual(['Player 7', 'Player 70', 'Player 71', 'Player 72',
      'Player 73', 'Player 74', 'Player 75', 'Player 76', 'Player 77', 'Player 78', 'Player 79']);
  });
});
