// The standing answer of the account portal (GET "/api/game/standing"), read in one place for every
// page that shows it: the account's tier under "account" with its XP, progress and next tier, the
// characters' tiers, XP boosts, the tier ladder, and the account's character count and play time.
// Anything missing or of the wrong type reads as absent.

type Rec = Record<string, unknown>;

const isObject = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const records = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isObject) : []);

/** A tier's label: a text as it is, or the "label" of a tier record. */
export function tierName(v: unknown): string {
  return isObject(v) ? text(v.label) : text(v);
}

export interface Standing {
  /** The account tier's label; '' without a tier. */
  tier: string;
  /** The account tier's key ("gold"): the record's "key", or the tier text itself. */
  tierKey: string;
  /** The account's XP. */
  xp: number;
  /** The way to the next tier, 0..100, rounded. */
  progress: number;
  /** The next tier, when there is one above. */
  next: { label: string; min: number | null } | null;
  /** The characters on the account: "characterCount", else the length of "characters". */
  characterCount: number;
  /** Minutes played on the account, when the answer says. */
  playTimeMinutes: number | null;
  characters: Rec[];
  boosts: Rec[];
  ladder: Rec[];
}

/** The standing answer, or null when it is not a record. */
export function readStanding(answer: unknown): Standing | null {
  if (!isObject(answer)) return null;
  const account = isObject(answer.account) ? answer.account : {};
  const tierKey = isObject(account.tier) ? text(account.tier.key) : text(account.tier);
  const nextLabel = tierName(account.next);
  const characters = records(answer.characters);
  return {
    tier: tierName(account.tier),
    tierKey,
    xp: num(account.xp) ?? 0,
    progress: Math.min(100, Math.max(0, Math.round(num(account.progressPercent) ?? 0))),
    next: nextLabel ? { label: nextLabel, min: isObject(account.next) ? num(account.next.min) : null } : null,
    characterCount: num(answer.characterCount) ?? characters.length,
    playTimeMinutes: num(answer.playTimeMinutes),
    characters,
    boosts: records(answer.boosts),
    ladder: records(answer.ladder),
  };
}

/** Up to three perks of the ladder's rung for the account's tier. */
export function tierPerks(s: Standing): string[] {
  if (!s.tierKey) return [];
  const rung = s.ladder.find((r) => text(r.key) === s.tierKey);
  const perks = rung?.perks;
  const list = Array.isArray(perks) ? perks.filter((p): p is string => typeof p === 'string' && p !== '') : text(perks) ? [text(perks)] : [];
  return list.slice(0, 3);
}

const timeOf = (v: unknown): number => (typeof v === 'string' || typeof v === 'number' ? new Date(v).getTime() : NaN);

/** Whether an XP boost runs at `now`: started (or without a start) and not ended. */
export function boostLive(b: Rec, now: number): boolean {
  const starts = timeOf(b.startsAt);
  const ends = timeOf(b.endsAt);
  return (!Number.isFinite(starts) || starts <= now) && (!Number.isFinite(ends) || ends > now);
}

/** The first XP boost that runs at `now`, or null. */
export function liveBoost(s: Standing, now: number): Rec | null {
  return s.boosts.find((b) => text(b.label) && boostLive(b, now)) ?? null;
}
