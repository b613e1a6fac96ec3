// Every vehicle request of the game server's launcher routes, and the request keys that paid requests
// carry so that a retry is never charged twice.
import { bridge } from '../bridge';
import type { QueryMap, Region } from '../bridge';

export const VEHICLES_API = '/api/launcher/vehicles';

type Id = number | string;
const seg = (v: Id) => encodeURIComponent(String(v));
const at = (cid: Id, rest = '') => `${VEHICLES_API}/${seg(cid)}${rest}`;
const car = (cid: Id, vid: Id, rest = '') => at(cid, `/vehicles/${seg(vid)}${rest}`);

export interface Keyed {
  requestKey: string;
}
export interface Confirmed extends Keyed {
  confirmTotal: number;
}
export interface VehicleChoice {
  model: string;
  colours: { primary: number; secondary: number };
  delivery: { kind: 'dealership' } | { kind: 'garage'; garageId: number };
}
export type Venue = { kind: 'workshop'; siteKey: number } | { kind: 'npc_bay' };
export interface BuildChange {
  modType: string;
  modValue: Record<string, unknown>;
}

export const vehicleApi = {
  catalogue: (region: Region) => bridge.api.get(region, `${VEHICLES_API}/catalogue`),
  characters: (region: Region) => bridge.api.get(region, `${VEHICLES_API}/characters`),
  buyQuote: (region: Region, cid: Id, body: VehicleChoice) => bridge.api.post(region, at(cid, '/buy/quote'), body),
  buy: (region: Region, cid: Id, body: VehicleChoice & Confirmed) => bridge.api.post(region, at(cid, '/buy'), body),
  cancelOrder: (region: Region, cid: Id, order: Id, body: Keyed) =>
    bridge.api.post(region, at(cid, `/orders/${seg(order)}/cancel`), body),
  garage: (region: Region, cid: Id) => bridge.api.get(region, at(cid, '/garage')),
  vehicle: (region: Region, cid: Id, vid: Id) => bridge.api.get(region, car(cid, vid)),
  tow: (region: Region, cid: Id, vid: Id, body: { garageId: number } & Confirmed) => bridge.api.post(region, car(cid, vid, '/tow'), body),
  insurance: (region: Region, cid: Id, vid: Id, addons: readonly string[] = []) => {
    const query: QueryMap | null = addons.length ? { addons: addons.join(',') } : null;
    return bridge.api.get(region, car(cid, vid, '/insurance'), query);
  },
  insure: (region: Region, cid: Id, vid: Id, body: { companyId: number; addons: string[] } & Confirmed) =>
    bridge.api.post(region, car(cid, vid, '/insurance'), body),
  renew: (region: Region, cid: Id, vid: Id, body: Confirmed) => bridge.api.post(region, car(cid, vid, '/insurance/renew'), body),
  autoRenew: (region: Region, cid: Id, vid: Id, body: { on: boolean }) =>
    bridge.api.post(region, car(cid, vid, '/insurance/autorenew'), body),
  finance: (region: Region, cid: Id, vid: Id, body: { kind: 'arrears' | 'overpay' | 'settle'; amount?: number } & Confirmed) =>
    bridge.api.post(region, car(cid, vid, '/finance'), body),
  lendKeys: (region: Region, cid: Id, vid: Id, body: { targetCharacterId: number }) => bridge.api.post(region, car(cid, vid, '/keys'), body),
  revokeKeys: (region: Region, cid: Id, vid: Id, character: Id) => bridge.api.del(region, car(cid, vid, `/keys/${seg(character)}`)),
  mods: (region: Region, cid: Id, vid: Id) => bridge.api.get(region, car(cid, vid, '/mods')),
  buildQuote: (region: Region, cid: Id, vid: Id, body: { venue: Venue; items: BuildChange[] }) =>
    bridge.api.post(region, car(cid, vid, '/build/quote'), body),
  buildBook: (region: Region, cid: Id, vid: Id, body: { venue: Venue; items: BuildChange[]; note?: string } & Confirmed) =>
    bridge.api.post(region, car(cid, vid, '/build/book'), body),
  cancelBooking: (region: Region, cid: Id, kind: 'workshop' | 'npc_bay', booking: Id, body: Keyed) =>
    bridge.api.post(region, at(cid, `/bookings/${kind}/${seg(booking)}/cancel`), body),
} as const;

/** What every key matches; the core refuses a paid request whose key does not. */
export const REQUEST_KEY_RE = /^[A-Za-z0-9_-]{8,64}$/;

interface RandomSource {
  randomUUID?: () => string;
  getRandomValues?: (array: Uint8Array<ArrayBuffer>) => Uint8Array<ArrayBuffer>;
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

/**
 * A fresh request key: a random UUID without its dashes; without that, 16 random bytes in hex; without
 * a random source at all, "k", the time in base 36 and ten random base-36 characters.
 */
export function newRequestKey(source: RandomSource | null = globalThis.crypto ?? null, now: () => number = Date.now): string {
  if (source && typeof source.randomUUID === 'function') {
    const key = source.randomUUID().replace(/-/g, '');
    if (REQUEST_KEY_RE.test(key)) return key;
  }
  if (source && typeof source.getRandomValues === 'function') {
    const bytes = source.getRandomValues(new Uint8Array(16));
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }
  let tail = '';
  for (let i = 0; i < 10; i++) tail += BASE36[Math.floor(Math.random() * 36)];
  return 'k' + Math.max(0, Math.floor(now())).toString(36) + tail;
}
