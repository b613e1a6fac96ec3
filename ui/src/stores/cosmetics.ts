// Profile cosmetics of Korvi Chat: what can be worn on the chat profile in each slot, what the player
// owns and wears, and the Korvi Points wallets that pay for them. Every call goes to the chat service
// through a small adapter (`CosmeticsBackend`), so the pages never name its routes and tests can stand
// in for it. Only one wear or purchase runs at a time.
import { defineStore } from 'pinia';
import { bridge } from '../bridge';
import { t } from '../i18n/i18n';
import { useChatStore } from './chat';
import type { ChatUser } from './chat';
import { chatErrorCode, chatErrorText } from './chatErrors';

export const SLOTS = ['name', 'frame', 'banner', 'badge', 'effect'] as const;
export type Slot = (typeof SLOTS)[number];
export const SLOT_LABELS: Record<Slot, string> = {
  name: 'Name style', frame: 'Avatar frame', banner: 'Banner', badge: 'Badge', effect: 'Card effect',
};

/** What goes in a slot: the slot's name, a dot and a short lower-case name. */
const ITEM_ID = /^(name|frame|banner|badge|effect)\.[a-z0-9_]{1,40}$/;
const HEX = /^#[0-9a-fA-F]{6}$/;

export interface CosmeticItem {
  id: string;
  slot: Slot;
  name: string;
  description: string;
  /** The look, as the service describes it; read only through `styleColours`. */
  style: unknown;
  tag: string;
  /** The price in Korvi Points, or null when none is given. */
  priceKp: number | null;
}

/** A Korvi Points wallet: the chat service's region name ("en", "bs", "vo") and its balance, null when unknown. */
export interface Wallet {
  region: string;
  balance: number | null;
}

export type SlotChanges = Partial<Record<Slot, string | null>>;

/** The chat service's cosmetics calls. */
export interface CosmeticsBackend {
  get(): Promise<unknown>;
  equip(changes: SlotChanges): Promise<unknown>;
  purchase(itemId: string, region: string, priceKp: number): Promise<unknown>;
}

const chatBackend: CosmeticsBackend = {
  get: () => bridge.korvichat.request('cosmetics.get', []),
  equip: (changes) => bridge.korvichat.request('cosmetics.equip', [], null, changes),
  purchase: (itemId, region, priceKp) =>
    bridge.korvichat.request('cosmetics.purchase', [], null, { item_id: itemId, region, price_kp: priceKp }),
};
let backend: CosmeticsBackend = chatBackend;

/** Puts another backend in place (tests); null restores the chat service. */
export function setCosmeticsBackend(b: CosmeticsBackend | null): void {
  backend = b ?? chatBackend;
}

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const itemId = (v: unknown): string | null => (typeof v === 'string' && ITEM_ID.test(v) ? v : null);
const slotOf = (id: string): Slot => id.slice(0, id.indexOf('.')) as Slot;

/** One item of the answer; anything without a usable id, or whose slot disagrees with its id, is left out. */
export function readItem(v: unknown): CosmeticItem | null {
  if (!isObject(v)) return null;
  const id = itemId(v.id);
  if (!id) return null;
  const slot = slotOf(id);
  if (v.slot !== undefined && v.slot !== slot) return null;
  const price = v.price_kp;
  return {
    id, slot, name: text(v.name) || id, description: text(v.description), style: v.style ?? null, tag: text(v.tag),
    priceKp: typeof price === 'number' && Number.isInteger(price) && price >= 0 ? price : null,
  };
}

/** The id worn in each slot, from a map of slot to an item id (or an object with one). */
export function readWorn(v: unknown): Partial<Record<Slot, string>> {
  const out: Partial<Record<Slot, string>> = {};
  if (!isObject(v)) return out;
  for (const slot of SLOTS) {
    const raw = v[slot];
    const id = itemId(isObject(raw) ? raw.id : raw);
    if (id && slotOf(id) === slot) out[slot] = id;
  }
  return out;
}

function readWallets(v: unknown): Wallet[] {
  if (!Array.isArray(v)) return [];
  const out: Wallet[] = [];
  for (const w of v) {
    if (!isObject(w) || typeof w.region !== 'string' || !w.region) continue;
    const b = w.balance;
    out.push({ region: w.region, balance: typeof b === 'number' && Number.isFinite(b) ? b : null });
  }
  return out;
}

/**
 * The colours of a look, at most four, each #RRGGBB: a colour given as text, or the colours found in
 * the members of an object (texts and lists of texts) in their order. Nothing else reaches a page.
 */
export function styleColours(style: unknown): string[] {
  const found: string[] = [];
  const take = (v: unknown) => {
    if (typeof v === 'string' && HEX.test(v)) found.push(v);
    else if (Array.isArray(v)) v.forEach((x) => typeof x === 'string' && HEX.test(x) && found.push(x));
  };
  if (isObject(style)) Object.values(style).forEach(take);
  else take(style);
  return found.slice(0, 4);
}

/** A CSS background of a look: one colour, or a gradient of its colours; null without any. */
export function styleBackground(style: unknown): string | null {
  const c = styleColours(style);
  if (!c.length) return null;
  return c.length === 1 ? c[0]! : `linear-gradient(120deg, ${c.join(', ')})`;
}

/** The tag line of an item. */
export const tagText = (tag: string): string =>
  tag === 'seasonal' ? t('Seasonal') : tag === 'signature' ? t('Korvi signature') : t('New');

/** The wallet to pay from: the current one while it is still offered, else the one with the most points. */
export function chooseWallet(current: string | null, wallets: readonly Wallet[]): string | null {
  if (current && wallets.some((w) => w.region === current)) return current;
  let best: Wallet | null = null;
  for (const w of wallets) if (!best || (w.balance ?? -1) > (best.balance ?? -1)) best = w;
  return best?.region ?? null;
}

/** How many points a wallet lacks for a price; 0 when its balance is unknown or enough. */
export function walletShort(wallet: Wallet | null | undefined, price: number): number {
  if (!wallet || wallet.balance === null || wallet.balance >= price) return 0;
  return Math.ceil(price - wallet.balance);
}

/** The chat service names the Vardel Voice server "vo"; the launcher calls it "vc". */
export const walletServer = (region: string): string => (region === 'vo' ? 'vc' : region);

export interface CosmeticsFailure {
  code: string | null;
  text: string;
}

const failureOf = (e: unknown): CosmeticsFailure => ({ code: chatErrorCode(e), text: chatErrorText(e) });

export const useCosmeticsStore = defineStore('cosmetics', {
  state: () => ({
    items: [] as CosmeticItem[],
    owned: [] as string[],
    equipped: {} as Partial<Record<Slot, string>>,
    wallets: [] as Wallet[],
    loading: false,
    loaded: false,
    error: null as CosmeticsFailure | null,
    /** A wear or purchase is running. */
    busy: false,
  }),
  getters: {
    /** The signed-in chat profile, or null while the player has no chat session. */
    profile(): ChatUser | null {
      const chat = useChatStore();
      return chat.account && chat.me && chat.state !== 'signed_out' ? chat.me : null;
    },
    /** The id worn in each slot: the last answer's, else the chat profile's. */
    worn(): Partial<Record<Slot, string>> {
      return this.loaded ? this.equipped : readWorn(this.profile?.cosmetics);
    },
    byId(): Map<string, CosmeticItem> {
      return new Map(this.items.map((i) => [i.id, i]));
    },
  },
  actions: {
    wornItem(slot: Slot): CosmeticItem | null {
      const id = this.worn[slot];
      return id ? this.byId.get(id) ?? null : null;
    },

    async load() {
      this.loading = true;
      try {
        const a = await backend.get();
        const answer = isObject(a) ? a : {};
        this.items = (Array.isArray(answer.items) ? answer.items : []).map(readItem).filter((i): i is CosmeticItem => i !== null);
        this.owned = Array.isArray(answer.owned) ? answer.owned.filter((x): x is string => itemId(x) !== null) : [];
        this.equipped = readWorn(answer.equipped);
        this.wallets = readWallets(answer.wallets);
        this.error = null;
        this.loaded = true;
      } catch (e) {
        this.error = failureOf(e);
      } finally {
        this.loading = false;
      }
    },

    /** Wears (an item id) or takes off (null) in the given slots; the failure's text, or null. */
    async wear(changes: SlotChanges): Promise<string | null> {
      if (this.busy) return null;
      this.busy = true;
      try {
        await backend.equip(changes);
        this.applyWorn(changes);
        return null;
      } catch (e) {
        return failureOf(e).text;
      } finally {
        this.busy = false;
      }
    },

    applyWorn(changes: SlotChanges) {
      const next = { ...this.worn };
      for (const slot of SLOTS) {
        if (!(slot in changes)) continue;
        const id = changes[slot];
        if (id) next[slot] = id;
        else delete next[slot];
      }
      this.equipped = next;
      this.loaded = true;
    },

    /** Buys an item from a wallet, then wears it; on a failure the cosmetics load again. The failure's text, or null. */
    async buy(item: CosmeticItem, region: string): Promise<string | null> {
      if (this.busy || item.priceKp === null) return null;
      this.busy = true;
      try {
        await backend.purchase(item.id, region, item.priceKp);
        if (!this.owned.includes(item.id)) this.owned.push(item.id);
        const wallet = this.wallets.find((w) => w.region === region);
        if (wallet && wallet.balance !== null) wallet.balance -= item.priceKp;
        await backend.equip({ [item.slot]: item.id });
        this.applyWorn({ [item.slot]: item.id });
        return null;
      } catch (e) {
        void this.load();
        return failureOf(e).text;
      } finally {
        this.busy = false;
      }
    },
  },
});
