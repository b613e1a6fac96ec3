// The heads-up display's snapshot: a small plain record built for the viewer from the simulation,
// pushed to the match screen about 15 times a second.
import type { ArcadeSim } from '../sim/sim';
import { weapon } from '../sim/weapons';
import { BELT_ORDER, perk, POWERUPS, shopItem, type Prompt } from '../sim/economy';
import { card } from '../sim/cards';
import { maxHealth } from '../sim/player';
import type { Phase } from '../sim/types';

export interface NetLine {
  rtt: number;
  waiting: boolean;
  drift: boolean;
}

export interface HudWeapon {
  id: string; tier: number; clip: number; reserve: number; max: number; godly: boolean; reloading: boolean; cls: string;
}

export interface HudSnapshot {
  phase: Phase;
  round: number;
  left: number;
  killed: number;
  phaseLeft: number;
  hp: number;
  maxHp: number;
  state: string;
  selfRevive: number;
  points: number;
  armor: number;
  perks: string[];
  perkSlots: number;
  weapon: HudWeapon | null;
  slots: { id: string; tier: number; current: boolean }[];
  melee: string;
  belt: { id: string; count: number; cooldown: number; key: string }[];
  powerups: { id: string; left: number }[];
  boss: { hp: number; max: number; phase: number } | null;
  mutators: string[];
  dogRound: boolean;
  exfil: { stage: string; left: number; held: boolean; zombies: number; round: number; distance: number; horde: number } | null;
  draft: { cards: string[]; left: number } | null;
  prompt: Prompt | null;
  stamina: number;
  sprinting: boolean;
  overclock: { weapon: string; left: number } | null;
  cards: { id: string; count: number }[];
  adrenaline: number;
  loadoutOpen: boolean;
  lowAmmo: boolean;
  t: number;
  fps: number;
  quality: string;
  team: { slot: number; name: string; hp: number; max: number; state: string; bleed: number; gone: boolean }[];
  revive: { name: string; progress: number } | null;
  net: NetLine | null;
}

const SELF_REVIVE_MS = 6000;
const DRAFT_MS = 12000;

export interface SnapshotExtras {
  fps: number;
  quality: string;
  net: NetLine | null;
  keyLabel: (action: string) => string;
}

export function buildSnapshot(sim: ArcadeSim, x: SnapshotExtras): HudSnapshot {
  const me = sim.players[sim.viewer];
  const t = sim.t;
  const slot = me.slots[me.current] ?? null;
  let w: HudWeapon | null = null;
  if (slot) {
    const def = weapon(slot.id);
    w = {
      id: slot.id, tier: slot.tier, clip: slot.clip, reserve: slot.reserve, max: sim.slotMax(slot, me), godly: def.godly,
      reloading: me.reloadUntil > t, cls: def.cls,
    };
  }
  const boss = sim.boss();
  const ex = sim.exfil;
  const hand = sim.draft && !sim.draft.picked[sim.viewer] ? sim.draft.hands[sim.viewer] ?? sim.draft.cards : null;
  const maxHp = maxHealth(me);
  let revive: HudSnapshot['revive'] = null;
  if (me.state === 'alive') {
    let best = 1.8;
    for (const o of sim.players) {
      if (o === me || o.state !== 'downed' || o.gone) continue;
      const d = Math.hypot(o.x - me.x, o.y - me.y);
      if (d <= best) {
        best = d;
        revive = { name: o.name, progress: me.reviveTarget === o.id ? Math.min(1, me.reviveMs / 3000) : 0 };
      }
    }
  }
  return {
    phase: sim.phase,
    round: sim.round,
    left: sim.left,
    killed: sim.killed,
    phaseLeft: sim.phase === 'starting' || sim.phase === 'intermission' ? Math.max(0, sim.phaseUntil - t) : 0,
    hp: Math.max(0, Math.round(me.hp)),
    maxHp,
    state: me.state,
    selfRevive: me.state === 'downed' && me.selfReviving ? Math.min(1, (t - me.stateAt) / SELF_REVIVE_MS) : -1,
    points: me.points,
    armor: me.armor,
    perks: [...me.perks],
    perkSlots: me.perkSlots,
    weapon: w,
    slots: me.slots.map((s, i) => ({ id: s.id, tier: s.tier, current: i === me.current })),
    melee: me.melee,
    belt: BELT_ORDER.filter((id) => me.belt[id] > 0).map((id) => ({
      id, count: me.belt[id], cooldown: Math.max(0, Math.min(1, (me.cooldowns[id] - t) / (shopItem(id)?.cooldown || 1))),
      key: x.keyLabel(id),
    })),
    powerups: POWERUPS.filter((p) => p.timed && (sim.powerups.get(p.id) ?? 0) > t).map((p) => ({ id: p.id, left: (sim.powerups.get(p.id) ?? 0) - t })),
    boss: boss ? { hp: Math.max(0, Math.round(boss.hp)), max: Math.round(boss.maxHp), phase: boss.bossPhase } : null,
    mutators: [...sim.mutators],
    dogRound: sim.dogRound,
    exfil: ex ? {
      stage: ex.stage, left: Math.max(0, ex.until - t), held: ex.held, zombies: sim.left, round: ex.round,
      distance: Math.round(Math.hypot(ex.lz.x - me.x, ex.lz.y - me.y)), horde: ex.horde,
    } : null,
    draft: hand && sim.draft ? { cards: [...hand], left: Math.max(0, Math.min(1, (sim.draft.until - t) / DRAFT_MS)) } : null,
    prompt: sim.prompts[sim.viewer] ?? null,
    stamina: me.stamina,
    sprinting: me.sprinting,
    overclock: me.overclockAt > t ? { weapon: me.overclockWeapon, left: me.overclockAt - t } : null,
    cards: [...me.cards.entries()].map(([id, count]) => ({ id, count })),
    adrenaline: Math.max(0, me.adrenalineUntil - t),
    loadoutOpen: sim.loadoutOpen(me),
    lowAmmo: !!w && !w.godly && w.max > 0 && w.clip + w.reserve < 0.2 * w.max,
    t,
    fps: x.fps,
    quality: x.quality,
    team: sim.players.filter((o) => o !== me).map((o) => ({
      slot: o.id, name: o.name, hp: Math.max(0, Math.round(o.hp)), max: Math.round(maxHealth(o)), state: o.state,
      bleed: o.state === 'downed' && o.bleedUntil > 0 ? Math.max(0, o.bleedUntil - t) : 0, gone: o.gone,
    })),
    revive,
    net: x.net,
  };
}


/** Names and icons of the round modifiers. */
export const MUTATOR_LABELS: Record<string, string> = {
  frenzy: 'Frenzy', ironclad: 'Ironclad', bloodlust: 'Bloodlust', swarm: 'Swarm', fog: 'Fog', noregen: 'No regen',
  thickskull: 'Thick skulls', toxic: 'Toxic',
};
export const MUTATOR_ICONS: Record<string, string> = {
  frenzy: 'fa-bolt-lightning', ironclad: 'fa-shield', bloodlust: 'fa-droplet', swarm: 'fa-users', fog: 'fa-smog',
  noregen: 'fa-heart-crack', thickskull: 'fa-helmet-safety', toxic: 'fa-biohazard',
};

/** The extraction timer of an offer round, in ms. */
export function exfilTimerMs(round: number): number {
  return Math.min(180000, 90000 + 3000 * Math.max(0, round));
}

export interface PerkIcon { id: string; icon: string; colour: string; label: string }

/** The viewer's perks as icons in their colours, then empty places up to the slot count. */
export function perkIcons(h: Pick<HudSnapshot, 'perks' | 'perkSlots'>): { perks: PerkIcon[]; empty: number } {
  const perks = h.perks.map((id) => {
    const p = perk(id);
    return { id, icon: p?.icon ?? 'fa-circle', colour: p ? `rgb(${p.colour.join(',')})` : '#efe9dc', label: p?.label ?? id };
  });
  return { perks, empty: Math.max(0, h.perkSlots - perks.length) };
}

export interface CardIcon { id: string; icon: string; label: string; count: number; rarity: string }

/** The viewer's cards as icons with their stacks. */
export function cardIcons(h: Pick<HudSnapshot, 'cards'>): CardIcon[] {
  return h.cards.filter((c) => c.count > 0).map((c) => {
    const def = card(c.id);
    return { id: c.id, icon: def?.icon ?? 'fa-clone', label: def?.label ?? c.id, count: c.count, rarity: def?.rarity ?? 'common' };
  });
}

/** Power-up and belt icons. */
export function powerupIcon(id: string): string {
  return POWERUPS.find((p) => p.id === id)?.icon ?? 'fa-star';
}
export function powerupLabel(id: string): string {
  return POWERUPS.find((p) => p.id === id)?.label ?? id;
}
export function beltIcon(id: string): string {
  return shopItem(id)?.icon ?? 'fa-box';
}
export function beltLabel(id: string): string {
  return shopItem(id)?.label ?? id;
}
