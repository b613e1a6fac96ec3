import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LINKS } from '../links';
import { bodyPartsOffered, bookingNote, emptyPicks, estimate, isIllegal, serialiseBuild } from './build';
import type { BuildPicks } from './build';
import { bar, garageFigures, needsAttention, readGarage } from './garage';
import { checkManifest, loadManifest, mediaOf, mediaStore, resetMediaStore } from './media';
import { isRefusal, resultMessage } from './messages';
import {
  bookingRefund, durationText, extraPaymentRange, extraPaymentStart, minutesUntil, orderRefund, quoteCheck, roundCents,
} from './money';
import { REQUEST_KEY_RE, newRequestKey } from './requests';
import { canReview, classRatings, filterModels, readModels } from './showroom';
import { dragFrame, dragStep, frameRect, keyFrame } from './turntable';

const bridgeFeed = vi.hoisted(() => ({ fn: vi.fn() }));
vi.mock('../bridge', async (orig) => {
  const real = await orig<typeof import('../bridge')>();
  return { ...real, bridge: { ...real.bridge, feed: (...a: unknown[]) => bridgeFeed.fn(...a) } };
});

const BASE = LINKS.vehicleMedia;
const sheet = { file: 'sultan/sheet.webp', cols: 6, rows: 6, w: 640, h: 360 };
const good = () => ({
  version: 1,
  base: BASE + 'v2',
  generatedAt: '2026-12-01',
  models: {
    sultan: { frames: 36, sheet, mask: { ...sheet, file: 'sultan/mask.webp' }, still: 'sultan/still.webp', hero: 9, bodySlots: { spoiler: 3 } },
  },
});
const entryOf = (model: unknown) => checkManifest({ ...good(), models: { m: model } })?.models.m;

describe('the media manifest', () => {
  it('keeps a good manifest and adds the final slash to its base', () => {
    const m = checkManifest(good())!;
    expect(m.base).toBe(BASE + 'v2/');
    expect(m.models.sultan).toEqual({
      frames: 36, sheet, mask: { ...sheet, file: 'sultan/mask.webp' }, still: 'sultan/still.webp', hero: 9, bodySlots: { spoiler: 3 },
    });
  });

  it.each([
    ['version 0', { version: 0 }],
    ['version 100', { version: 100 }],
    ['a fractional version', { version: 1.5 }],
    ['a base on another site', { base: 'https://evil.example/cdn/vehicles/' }],
    ['a base over http', { base: BASE.replace('https:', 'http:') }],
    ['a base climbing out', { base: BASE + '../../' }],
    ['a base that only shares the prefix', { base: BASE.slice(0, -1) + '-evil/' }],
    ['models as a list', { models: [] }],
    ['no models', { models: null }],
  ])('refuses the whole manifest with %s', (_, patch) => {
    expect(checkManifest({ ...good(), ...patch })).toBeNull();
  });

  it('refuses what is not an object', () => {
    expect(checkManifest(null)).toBeNull();
    expect(checkManifest([good()])).toBeNull();
  });

  it.each([
    ['a model name in capitals', 'Sultan'],
    ['a name with a dash', 'sul-tan'],
    ['a name of 41 characters', 'a'.repeat(41)],
  ])('drops %s', (_, name) => {
    const m = checkManifest({ ...good(), models: { [name]: good().models.sultan } })!;
    expect(Object.keys(m.models)).toEqual([]);
  });

  it.each([
    ['6 frames: no sheet, the still stays', { frames: 6, sheet, still: 's.webp' }, { frames: 6, hero: 0, still: 's.webp' }],
    ['4 x 4 cells for 20 frames', { frames: 20, sheet: { ...sheet, cols: 4, rows: 4 }, still: 's.webp' }, { frames: 20, hero: 0, still: 's.webp' }],
    ['frames above 120 read as 0', { frames: 121, sheet, still: 's.webp' }, { frames: 0, hero: 0, still: 's.webp' }],
    ['a mask of another grid', { frames: 36, sheet, mask: { ...sheet, cols: 9, rows: 4 } }, { frames: 36, hero: 0, sheet }],
    ['a huge grid', { frames: 36, sheet: { ...sheet, cols: 65 }, still: 's.webp' }, { frames: 36, hero: 0, still: 's.webp' }],
    ['a frame too wide', { frames: 36, sheet: { ...sheet, w: 2049 }, still: 's.webp' }, { frames: 36, hero: 0, still: 's.webp' }],
    ['a hero past the last frame', { frames: 36, sheet, hero: 36 }, { frames: 36, hero: 0, sheet }],
    ['a mask without a sheet', { frames: 4, mask: sheet, still: 's.webp' }, { frames: 4, hero: 0, still: 's.webp' }],
    ['bad slots dropped, good ones kept', { still: 's.webp', bodySlots: { spoiler: 2, 'bad-name': 1, skirts: 100, bonnet: 1.5 } },
      { frames: 0, hero: 0, still: 's.webp', bodySlots: { spoiler: 2 } }],
    ['no slot survives', { still: 's.webp', bodySlots: { skirts: -1 } }, { frames: 0, hero: 0, still: 's.webp' }],
    ['stats field by field', { still: 's.webp', stats: { maxSpeed: 201, acceleration: 7.5, braking: Infinity, seats: 2.5, traction: 12 } },
      { frames: 0, hero: 0, still: 's.webp', stats: { acceleration: 7.5, traction: 12 } }],
    ['no stat survives', { still: 's.webp', stats: { seats: 0 } }, { frames: 0, hero: 0, still: 's.webp' }],
  ])('%s', (_, model, want) => {
    expect(entryOf(model)).toEqual(want);
  });

  it.each([
    ['..', 'a/../b.webp'],
    ['//', 'a//b.webp'],
    ['a leading slash', '/etc/b.webp'],
    ['another extension', 'b.gif'],
    ['a capital', 'B.webp'],
    ['an address', 'https://evil.example/b.webp'],
    ['too long', 'a'.repeat(162) + '.webp'],
  ])('a file name with %s is not used, and a model left with nothing is dropped', (_, file) => {
    expect(entryOf({ still: file })).toBeUndefined();
    expect(entryOf({ frames: 36, sheet: { ...sheet, file } })).toBeUndefined();
  });
});

describe('loading the manifest', () => {
  beforeEach(() => {
    resetMediaStore();
    bridgeFeed.fn.mockReset();
  });

  it('becomes ready once and then asks no more', async () => {
    bridgeFeed.fn.mockResolvedValue(good());
    await loadManifest();
    await loadManifest();
    expect(mediaStore.state).toBe('ready');
    expect(bridgeFeed.fn).toHaveBeenCalledTimes(1);
    expect(bridgeFeed.fn).toHaveBeenCalledWith('vehicle_media');
  });

  it('a refused manifest is missing and waits ten minutes before the next try', async () => {
    let now = 1_000_000;
    bridgeFeed.fn.mockResolvedValueOnce({ ...good(), version: 0 }).mockRejectedValueOnce({ kind: 'offline', message: 'x' });
    await loadManifest(() => now);
    expect(mediaStore.state).toBe('missing');
    now += 599_999;
    await loadManifest(() => now);
    expect(bridgeFeed.fn).toHaveBeenCalledTimes(1);
    now += 1;
    await loadManifest(() => now);
    expect(bridgeFeed.fn).toHaveBeenCalledTimes(2);
    expect(mediaStore.state).toBe('missing');
  });
});

describe('the pictures of a model', () => {
  const manifest = checkManifest(good());
  it.each([
    ['an add-on model', 'onx_custom', null],
    ['an invalid name', 'sul tan', null],
    ['a name too long', 'x'.repeat(41), null],
  ])('%s has none', (_, model, want) => {
    expect(mediaOf('en', model, manifest)).toBe(want);
  });

  it('a model in the manifest has its entry, still and turntable; any other its portal still', () => {
    const m = mediaOf('vc', 'SULTAN', manifest)!;
    expect(m.still).toBe(BASE + 'v2/sultan/still.webp');
    expect(m.spins).toBe(true);
    expect(mediaOf('vc', 'banshee', manifest)).toEqual({ entry: null, base: null, still: 'https://ucp-vc.korvi.drovanel.net/images/vehicles/banshee.webp', spins: false });
    expect(mediaOf('xx', 'banshee', null)!.still).toBe('https://ucp.korvi.drovanel.net/images/vehicles/banshee.webp');
  });
});

describe('the turntable', () => {
  it('100 px to the left on a 600 px, 36-frame sheet turns 4 frames', () => {
    expect(dragStep(600, 36)).toBeCloseTo(23.33, 2);
    expect(dragFrame(10, -100, 600, 36)).toBe(14);
    expect(dragFrame(2, 100, 600, 36)).toBe(34);
    expect(dragFrame(0, -100, 0, 36)).toBe(4);
  });
  it('never steps less than 4 px, and finds the cell of a frame', () => {
    expect(dragStep(100, 120)).toBe(4);
    expect(frameRect(13, { cols: 6, w: 640, h: 360 })).toEqual({ x: 640, y: 720, w: 640, h: 360 });
    expect(keyFrame(35, 'ArrowLeft', 36)).toBe(0);
    expect(keyFrame(0, 'ArrowRight', 36)).toBe(35);
    expect(keyFrame(0, 'a', 36)).toBeNull();
  });
});

describe('money and time', () => {
  it.each([
    [1.005, 1.01], [2.675, 2.68], [-1.005, -1], [10, 10], ['12', 0], [NaN, 0],
  ])('rounds %s to %s', (v, want) => {
    expect(roundCents(v)).toBe(want);
  });

  it.each([
    ['adds up', { lines: [{ amount: 100.1 }, { amount: 0.2 }], total: 100.3, bank: 500, bankAfter: 399.7 }, null],
    ['lines off by a cent', { lines: [{ amount: 100 }], total: 100.01, bank: 500, bankAfter: 399.99 }, 'lines'],
    ['lines off by less than a cent', { lines: [{ amount: 100.004 }], total: 100, bank: 500, bankAfter: 400 }, null],
    ['bank after wrong', { lines: [{ amount: 100 }], total: 100, bank: 500, bankAfter: 401 }, 'bank'],
  ])('the quote check: %s', (_, quote, want) => {
    expect(quoteCheck(quote)).toBe(want);
  });

  it('refunds half an order that is still being built, and a paid NPC mod bay booking in full', () => {
    expect(orderRefund({ status: 'ordered', total: 999.99 })).toBe(500);
    expect(orderRefund({ status: 'ready', total: 999.99 })).toBe(0);
    expect(bookingRefund({ kind: 'npc_bay', status: 'paid', total: 1250.5 })).toBe(1250.5);
    expect(bookingRefund({ kind: 'workshop', status: 'paid', total: 1250 })).toBe(0);
    expect(bookingRefund({ kind: 'npc_bay', status: 'pending', total: 1250 })).toBe(0);
  });

  it.each([
    ['plenty left', { remaining: 5000.5 }, { min: 100, max: 4999 }, 500],
    ['less than 500 left', { remaining: 300 }, { min: 100, max: 299 }, 299],
    ['exactly 101 left', { remaining: 101 }, { min: 100, max: 100 }, 100],
    ['100 left', { remaining: 100 }, null, null],
    ['arrears', { remaining: 5000, arrears: 10 }, null, null],
    ['fees', { remaining: 5000, fees: 5 }, null, null],
  ])('the early payment range: %s', (_, loan, range, start) => {
    const r = extraPaymentRange(loan);
    expect(r).toEqual(range);
    if (r) expect(extraPaymentStart(r)).toBe(start);
  });

  it('minutes until a time round up and never go below 0', () => {
    const now = Date.parse('2026-12-17T12:00:00Z');
    expect(minutesUntil('2026-12-17T12:04:01Z', now)).toBe(5);
    expect(minutesUntil('2026-12-17T11:00:00Z', now)).toBe(0);
    expect(minutesUntil('', now)).toBe(0);
    expect(minutesUntil('soon', now)).toBe(0);
    expect(durationText(125)).toBe('2 h 5 min');
    expect(durationText(120)).toBe('2 h');
    expect(durationText(5, { h: 'sat', min: 'min' })).toBe('5 min');
  });
});

describe('request keys', () => {
  afterEach(() => vi.restoreAllMocks());
  it('are a UUID without dashes, else 16 random bytes in hex, else "k", the time and ten characters', () => {
    const uuid = newRequestKey({ randomUUID: () => '123e4567-e89b-12d3-a456-426614174000' });
    expect(uuid).toBe('123e4567e89b12d3a456426614174000');
    const hex = newRequestKey({ getRandomValues: (a) => a.fill(171) });
    expect(hex).toBe('ab'.repeat(16));
    const plain = newRequestKey(null, () => 1_700_000_000_000);
    expect(plain).toMatch(/^k[0-9a-z]+$/);
    expect(plain.startsWith('k' + (1_700_000_000_000).toString(36))).toBe(true);
    expect(plain.length).toBe(1 + (1_700_000_000_000).toString(36).length + 10);
    for (const k of [uuid, hex, plain, newRequestKey()]) expect(k).toMatch(REQUEST_KEY_RE);
    expect(newRequestKey()).not.toBe(newRequestKey());
  });
});

describe('the sentences of a refusal', () => {
  it.each([
    ['a refusal with reasons', { ok: false, refusal: 'insurer_refused', reasons: ['Too many claims.', 7, 'Young driver.'] },
      'That insurer will not cover this vehicle or driver. Too many claims. Young driver.'],
    ['an unknown refusal', { ok: false, refusal: 'weather' }, 'The game server refused that.'],
    ['a block wins', { ok: false, block: 'jailed', refusal: 'out' }, 'That character is in jail.'],
    ['an unknown block', { ok: false, block: 'asleep' }, 'That character cannot do that right now.'],
    ['an error code', { ok: false, error: 'price_changed' }, 'The price changed since you looked. Check the new total.'],
    ['a code from the prototype', { ok: false, error: 'constructor' }, 'The game server refused that.'],
    ['nothing at all', { ok: false }, 'The game server refused that.'],
  ])('%s', (_, answer, want) => {
    expect(isRefusal(answer)).toBe(true);
    expect(resultMessage(answer)).toBe(want);
  });
  it('only "ok": false is a refusal', () => {
    expect(isRefusal({ ok: true })).toBe(false);
    expect(isRefusal([{ ok: false }])).toBe(false);
  });
});

describe('the build', () => {
  const picks = (): BuildPicks => ({
    ...emptyPicks(),
    performance: { suspension: 2, engine: 99 },
    turbo: true,
    body: { spoiler: 3, bonnet: -5, 'bad-name': 1 },
    windowTint: 7,
    wheels: { wheelType: 13, wheelIndex: -9 },
    tyres: 'drift_tyres',
    primary: { r: 300, g: -1, b: 12.4 },
    pearlescent: 161,
    wheelColour: NaN,
    xenon: { enabled: true, colorId: -5 },
    neon: { enabled: [true, false, true, false], r: 1, g: 2, b: 3 },
    tyreSmoke: { enabled: false, r: 0, g: 0, b: 0 },
    livery: 100,
    subwoofer: true,
  });

  it('is written in the workshop order with every number clamped, and Keep left out', () => {
    expect(serialiseBuild(picks())).toEqual([
      { modType: 'performance', modValue: { modName: 'engine', level: 49 } },
      { modType: 'performance', modValue: { modName: 'suspension', level: 2 } },
      { modType: 'turbo', modValue: { enabled: true } },
      { modType: 'body', modValue: { modName: 'bonnet', level: -1 } },
      { modType: 'body', modValue: { modName: 'spoiler', level: 3 } },
      { modType: 'windowTint', modValue: { level: 3 } },
      { modType: 'wheels', modValue: { wheelType: 12, wheelIndex: -1 } },
      { modType: 'tyres', modValue: { tyreId: 'drift_tyres' } },
      { modType: 'primaryColor', modValue: { r: 255, g: 0, b: 12 } },
      { modType: 'pearlescentColor', modValue: { pearlescentColor: 160 } },
      { modType: 'wheelColor', modValue: { wheelColor: 0 } },
      { modType: 'xenon', modValue: { enabled: true, colorId: -1 } },
      { modType: 'neon', modValue: { enabled: [true, false, true, false], r: 1, g: 2, b: 3 } },
      { modType: 'tyresmoke', modValue: { enabled: false, r: 0, g: 0, b: 0 } },
      { modType: 'livery', modValue: { index: 99 } },
      { modType: 'subwoofer', modValue: { enabled: true } },
    ]);
    expect(serialiseBuild(emptyPicks())).toEqual([]);
  });

  it('offers the body parts with slots (at most 24 styles), else every part with 12', () => {
    const parts = [{ name: 'spoiler', price: 500 }, { name: 'skirts', price: 300 }, { name: 'roof', price: 100 }, { name: 'x y', price: 1 }];
    expect(bodyPartsOffered(parts, { spoiler: 30, skirts: 0 }).map((p) => [p.name, p.styles])).toEqual([['spoiler', 24]]);
    expect(bodyPartsOffered(parts, undefined).map((p) => [p.name, p.styles])).toEqual([['spoiler', 12], ['skirts', 12], ['roof', 12]]);
  });

  it('estimates with the NPC markup rounded up, and marks what the police flag', () => {
    expect(estimate([100, 250.5], null)).toBe(350.5);
    expect(estimate([100], 10)).toBe(110);
    expect(estimate([999], 15)).toBe(1149);
    expect(estimate([1001], 15)).toBe(1152);
    const changes = serialiseBuild(picks());
    expect(changes.filter((c) => isIllegal(c, 3)).map((c) => c.modType)).toEqual(['performance', 'turbo']);
    expect(changes.filter((c) => isIllegal(c, null)).map((c) => c.modType)).toEqual(['turbo']);
  });

  it('sends the note trimmed, cut by characters, and none when empty', () => {
    expect(bookingNote('  ')).toBeUndefined();
    expect(bookingNote('  ok  ')).toBe('ok');
    const long = '😀'.repeat(201);
    expect(Array.from(bookingNote(long)!).length).toBe(200);
  });
});

describe('the garage', () => {
  const g = readGarage({
    bank: 1200,
    vehicles: [
      { state: 'parked', value: 1000, insured: true },
      { state: 'parked', value: 'x', insured: true, finance: { arrears: 20 } },
      { state: 'destroyed', value: 500 },
      { state: 'stolen', insured: true },
      { state: 'out', value: 200 },
    ],
  });
  it('counts four figures and what needs attention', () => {
    expect(garageFigures(g)).toEqual({ count: 5, value: 1700, bank: 1200, attention: 3 });
    expect(g.vehicles.map(needsAttention)).toEqual([false, true, false, true, true]);
  });
  it.each([[24, 'low'], [25, 'mid'], [59.4, 'mid'], [60, 'high'], [140, 'high'], ['x', 'low']])('bar %s is %s', (v, tone) => {
    expect(bar(v).tone).toBe(tone);
  });
});

describe('the showroom', () => {
  const models = readModels({
    models: [
      { model: 'asbo', name: 'Asbo', category: 'standard', class: 'Compacts', price: 9000, leadMinutes: 30 },
      { model: 'banshee', name: 'Banshee', category: 'sports', class: 'Sports', price: 90000, leadMinutes: 30 },
      { model: 'zentorno', name: 'Zentorno', category: 'sports', class: 'Super', price: 700000, leadMinutes: 600 },
      { model: 'mule', name: 'Mule', category: 'truck', class: 'Hauler', price: 40000, leadMinutes: 10 },
    ],
  });
  it('filters by category and search and sorts', () => {
    expect(filterModels(models, 'sports', '', 'price_desc').map((m) => m.model)).toEqual(['zentorno', 'banshee']);
    expect(filterModels(models, '', 'BAN', 'name').map((m) => m.model)).toEqual(['banshee']);
    expect(filterModels(models, '', 'zent', 'name').map((m) => m.model)).toEqual(['zentorno']);
    expect(filterModels(models, '', '', 'soonest').map((m) => m.model)).toEqual(['mule', 'asbo', 'banshee', 'zentorno']);
  });
  it('rates by class, then by category, then as a saloon', () => {
    expect(classRatings('Super', 'sports')).toEqual({ topSpeed: 10, acceleration: 9, braking: 9, grip: 8, seats: 2 });
    expect(classRatings('Hauler', 'truck')).toEqual({ topSpeed: 3, acceleration: 3, braking: 4, grip: 5, seats: 2 });
    expect(classRatings('', 'boat')).toEqual({ topSpeed: 5, acceleration: 5, braking: 5, grip: 6, seats: 4 });
  });
  it('lets an order be reviewed only with a quote that adds up and a complete delivery', () => {
    const quote = { ok: true, lines: [{ amount: 9000 }, { amount: 250 }], total: 9250, bank: 10000, bankAfter: 750 };
    const base = { buyingAllowed: true, quote, quoting: false, deliveryDone: true };
    expect(canReview(base)).toBe(true);
    expect(canReview({ ...base, quote: { ...quote, total: 9300, bankAfter: 700 } })).toBe(false);
    expect(canReview({ ...base, quote: { ...quote, bank: 9000, bankAfter: -250 } })).toBe(false);
    expect(canReview({ ...base, quote: { ...quote, allowed: false } })).toBe(false);
    expect(canReview({ ...base, quoting: true })).toBe(false);
    expect(canReview({ ...base, deliveryDone: false })).toBe(false);
    expect(canReview({ ...base, buyingAllowed: false })).toBe(false);
  });
});
