// What the arcade's screens say about prices, prompts and refusals. The English sentences are the
// keys of the translation dictionary; screens pass their translation function in, so this file stays
// free of the interface.
import { weapon } from './weapons';
import { perk, tierNumeral, type Prompt } from './economy';

export type Translate = (text: string, params?: Record<string, string | number>) => string;

/** Fills "{name}" placeholders; what a screen passes instead also translates. */
export const plain: Translate = (text, params) =>
  params ? text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, k: string) => (k in params ? String(params[k]) : whole)) : text;

function grouped(n: number): string {
  const digits = String(n);
  let out = '';
  for (let i = 0; i < digits.length; i++) {
    if (i > 0 && (digits.length - i) % 3 === 0) out += ',';
    out += digits[i];
  }
  return out;
}

/**
 * A number as the arcade shows it: rounded and at least 0; from a billion "1.25B", from a million
 * "3.40M", from 100,000 "250k", below that grouped by thousands with commas ("12,500").
 */
export function formatNumber(n: number): string {
  const v = Number.isFinite(n) ? Math.max(0, Math.round(n)) : 0;
  if (v >= 1000000000) return `${(v / 1000000000).toFixed(2)}B`;
  if (v >= 1000000) return `${(v / 1000000).toFixed(2)}M`;
  if (v >= 100000) return `${Math.round(v / 1000)}k`;
  return grouped(v);
}

/** A price as shown beside a prompt or in the shop: "Free" for 0. */
export function priceText(price: number, tr: Translate = plain): string {
  return price === 0 ? tr('Free') : formatNumber(price);
}

export const STATION_NAMES = { crate: 'Mystery Crate', bench: 'Overclock Bench', armory: 'Armoury', ammo: 'Ammo crate' } as const;

export const GATE_LABELS: Record<string, string> = {
  sandbags: 'The sandbags', campGate: 'The camp gate', wreckage: 'The wreckage', barricade: 'The barricade',
};

export type Refusal =
  | 'points' | 'hold' | 'max' | 'owned' | 'full' | 'soldOut' | 'busy' | 'cooldown' | 'empty' | 'beltFull'
  | 'downed' | 'loadoutLocked' | 'held';

export const REFUSALS: Record<Refusal, string> = {
  points: 'You need {price} points.',
  hold: 'Hold the gun you want to use it on.',
  max: 'That is already maxed.',
  owned: 'You already have that.',
  full: 'Your perk slots are full.',
  soldOut: 'Second Wind is sold out for this match.',
  busy: 'Busy. Wait a moment.',
  cooldown: 'That item is still on cooldown.',
  empty: 'You have none of those. Buy them in the shop.',
  beltFull: 'Your belt is full of those. Use one first.',
  downed: "You can't shop while you're down.",
  loadoutLocked: 'Loadouts can only be picked once, before round 2.',
  held: 'You already have one of those.',
};

/** The sentence for a "denied" event; an unknown reason gives an empty text. */
export function refusalText(reason: string, price = 0, tr: Translate = plain): string {
  const text = (REFUSALS as Record<string, string>)[reason];
  if (!text) return '';
  return reason === 'points' ? tr(text, { price: formatNumber(price) }) : tr(text);
}

/** Prompt sentences by kind and block; "other" is every block without its own sentence. */
export const PROMPTS = {
  wall: { owned: 'You already carry the {weapon}', other: 'Buy {weapon}' },
  ammoWall: { other: 'Ammo for {weapon}' },
  perk: { owned: 'You already have {perk}', full: 'Your perk slots are full', soldOut: 'Second Wind is sold out for this match', other: 'Drink {perk}' },
  crate: { busy: 'The Mystery Crate is busy', other: 'Open the Mystery Crate' },
  crateTake: { other: 'Take {weapon}' },
  bench: { hold: 'Hold a gun to overclock it', max: 'This gun is fully overclocked', busy: 'Overclocking...', other: 'Overclock {weapon} to {tier}' },
  armory: { max: 'Armour maxed', other: 'Armour tier {tier}' },
  ammo: { hold: 'Hold a gun to refill it', other: 'Refill {weapon}' },
  gate: { other: 'Clear {label}' },
} as const;

/** A weapon's name with its tier numeral when overclocked ("SMG III"). */
export function weaponName(id: string, tier = 0, tr: Translate = plain): string {
  const n = tierNumeral(tier);
  const label = tr(weapon(id).label);
  return n ? `${label} ${n}` : label;
}

/** The sentence a prompt shows. */
export function promptText(p: Prompt, tr: Translate = plain): string {
  const table = PROMPTS[p.kind] as Record<string, string>;
  const text = table[p.blocked] ?? table.other;
  const params: Record<string, string | number> = {};
  switch (p.kind) {
    case 'wall': case 'crateTake': params.weapon = weaponName(p.subject, 0, tr); break;
    case 'ammoWall': case 'ammo': params.weapon = weaponName(p.subject, p.tier, tr); break;
    case 'bench': params.weapon = weaponName(p.subject, p.tier - 1, tr); params.tier = tierNumeral(p.tier); break;
    case 'perk': params.perk = tr(perk(p.subject)?.label ?? p.subject); break;
    case 'armory': params.tier = p.tier; break;
    case 'gate': params.label = tr(GATE_LABELS[p.subject] ?? p.subject); break;
    default: break;
  }
  return tr(text, params);
}
