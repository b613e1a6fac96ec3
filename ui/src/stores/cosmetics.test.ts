// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { freshApp } from '../testing';
import type { MockAnswer } from '../bridge/mockIpc';
import type { CosmeticsBackend, SlotChanges } from './cosmetics';

const ANSWER = {
  items: [
    { id: 'frame.gold_ring', slot: 'frame', name: 'Gold Ring', description: 'A ring of gold.', style: { from: '#d6b563', to: '#8b6a2b' }, tag: 'signature', price_kp: 400 },
    { id: 'name.neon', slot: 'name', name: 'Neon', style: '#3fae74', tag: 'seasonal', price_kp: 250 },
    { id: 'banner.sky', name: 'Sky', style: 'url(javascript:alert(1))', price_kp: 'free' },
    { id: 'banner.bad', slot: 'frame', name: 'Wrong slot' },
    { id: 'Frame.Caps', slot: 'frame', name: 'Caps' },
    'not an item',
  ],
  owned: ['name.neon', 42, 'nonsense'],
  equipped: { name: 'name.neon', frame: 'banner.sky', banner: null },
  wallets: [{ region: 'en', balance: 500 }, { region: 'vo', balance: null }, { balance: 5 }, { region: 'bs', balance: 'lots' }],
};

/** A stand-in for the chat service: records each call and fails the ones named in `failing`. */
function fakeBackend(failing: Partial<Record<keyof CosmeticsBackend, unknown>> = {}) {
  const calls: Array<[string, unknown]> = [];
  let release: (() => void) | null = null;
  const run = (name: keyof CosmeticsBackend, arg: unknown, answer: unknown) => {
    calls.push([name, arg]);
    if (failing[name]) return Promise.reject(failing[name]);
    return Promise.resolve(answer);
  };
  const backend: CosmeticsBackend = {
    get: () => run('get', null, ANSWER),
    equip: (changes: SlotChanges) => run('equip', changes, {}),
    purchase: (itemId, region, priceKp) => {
      calls.push(['purchase', { itemId, region, priceKp }]);
      if (failing.purchase) return Promise.reject(failing.purchase);
      return new Promise((r) => { release = () => r({}); });
    },
  };
  return { backend, calls, release: () => release?.() };
}

async function setup(answers: Record<string, MockAnswer> = {}) {
  const ipc = await freshApp(answers);
  const mod = await import('./cosmetics');
  return { ipc, mod, store: mod.useCosmeticsStore() };
}

afterEach(async () => (await import('./cosmetics')).setCosmeticsBackend(null));

describe('the cosmetics adapter', () => {
  it('asks the chat service through its three routes, with the bodies its checks accept', async () => {
    const { ipc, mod, store } = await setup({ korvichat_request: () => ANSWER });
    await store.load();
    const item = store.items.find((i) => i.id === 'frame.gold_ring')!;
    expect(await store.buy(item, 'vo')).toBeNull();
    expect(await store.wear({ frame: null })).toBeNull();
    expect(ipc.calls.filter((c) => c.cmd === 'korvichat_request').map((c) => c.args)).toStrictEqual([
      { routeId: 'cosmetics.get', params: [], query: null, body: null },
      { routeId: 'cosmetics.purchase', params: [], query: null, body: { item_id: 'frame.gold_ring', region: 'vo', price_kp: 400 } },
      { routeId: 'cosmetics.equip', params: [], query: null, body: { frame: 'frame.gold_ring' } },
      { routeId: 'cosmetics.equip', params: [], query: null, body: { frame: null } },
    ]);
    expect(mod.walletServer('vo')).toBe('vc');
  });
});

describe('the cosmetics store', () => {
  it('reads the answer, leaving out what it cannot use', async () => {
    const { mod, store } = await setup();
    mod.setCosmeticsBackend(fakeBackend().backend);
    await store.load();
    expect(store.items.map((i) => [i.id, i.slot, i.priceKp])).toStrictEqual([
      ['frame.gold_ring', 'frame', 400], ['name.neon', 'name', 250], ['banner.sky', 'banner', null],
    ]);
    expect(store.owned).toStrictEqual(['name.neon']);
    expect(store.worn).toStrictEqual({ name: 'name.neon' });
    expect(store.wallets).toStrictEqual([{ region: 'en', balance: 500 }, { region: 'vo', balance: null }, { region: 'bs', balance: null }]);
    expect(store.items.map((i) => mod.styleBackground(i.style))).toStrictEqual(['linear-gradient(120deg, #d6b563, #8b6a2b)', '#3fae74', null]);
    expect(store.items.map((i) => mod.tagText(i.tag))).toStrictEqual(['Korvi signature', 'Seasonal', 'New']);
  });

  it('keeps the failure code, so "not_implemented" can say cosmetics are switching on', async () => {
    const { mod, store } = await setup();
    mod.setCosmeticsBackend(fakeBackend({ get: { kind: 'server', message: 'Soon', code: 'not_implemented' } }).backend);
    await store.load();
    expect(store.error).toStrictEqual({ code: 'not_implemented', text: 'Soon' });
    mod.setCosmeticsBackend(fakeBackend({ get: { kind: 'offline', message: 'x' } }).backend);
    await store.load();
    expect(store.error).toStrictEqual({ code: null, text: 'Korvi Chat cannot be reached. Check your connection.' });
  });

  it('runs one action at a time, buys then wears, and reloads after a failed purchase', async () => {
    const { mod, store } = await setup();
    const fake = fakeBackend();
    mod.setCosmeticsBackend(fake.backend);
    await store.load();
    const ring = store.items[0]!;
    const buying = store.buy(ring, 'en');
    expect(store.busy).toBe(true);
    expect(await store.wear({ name: null })).toBeNull();
    expect(fake.calls.filter(([n]) => n === 'equip')).toStrictEqual([]);
    fake.release();
    expect(await buying).toBeNull();
    expect(fake.calls.map(([n]) => n)).toStrictEqual(['get', 'purchase', 'equip']);
    expect(store.owned).toContain('frame.gold_ring');
    expect(store.worn).toStrictEqual({ name: 'name.neon', frame: 'frame.gold_ring' });
    expect(store.wallets[0]!.balance).toBe(100);

    const failing = fakeBackend({ purchase: { kind: 'invalid', message: 'x', code: 'insufficient_kp' } });
    mod.setCosmeticsBackend(failing.backend);
    expect(await store.buy(store.items[1]!, 'en')).toBe('x');
    await new Promise((r) => setTimeout(r, 0));
    expect(failing.calls.map(([n]) => n)).toStrictEqual(['purchase', 'get']);
  });

  it('chooses the wallet and never holds an unknown balance short', async () => {
    const { mod } = await setup();
    const wallets = [{ region: 'en', balance: 100 }, { region: 'vo', balance: null }, { region: 'bs', balance: 900 }];
    const cases: Array<[string | null, typeof wallets, string | null]> = [
      ['en', wallets, 'en'],
      ['vc', wallets, 'bs'],
      [null, [{ region: 'vo', balance: null }, { region: 'en', balance: 0 }], 'en'],
      [null, [{ region: 'vo', balance: null }], 'vo'],
      ['en', [], null],
    ];
    for (const [current, list, chosen] of cases) expect(mod.chooseWallet(current, list)).toBe(chosen);
    expect(mod.walletShort(wallets[0], 250)).toBe(150);
    expect(mod.walletShort(wallets[1], 1_000_000)).toBe(0);
    expect(mod.walletShort(wallets[2], 250)).toBe(0);
  });

  it('has a profile only while the player has a chat session', async () => {
    const { store } = await setup();
    const { useChatStore } = await import('./chat');
    const chat = useChatStore();
    chat.applyEvent({ t: 'READY', d: { user: { id: '1', username: 'ana', pronouns: 'she/her', cosmetics: { frame: { id: 'frame.gold_ring' }, name: 'banner.sky' } } } });
    expect(store.profile).toBeNull();
    chat.applyAccount({ links: [{ region: 'en' }], unlinkedRegions: [], readOnly: false, onboardingRequired: false });
    chat.applyState('ready');
    expect(store.profile).toMatchObject({ username: 'ana', pronouns: 'she/her' });
    expect(store.worn).toStrictEqual({ frame: 'frame.gold_ring' });
    chat.applyState('signed_out');
    expect(store.profile).toBeNull();
  });
});
