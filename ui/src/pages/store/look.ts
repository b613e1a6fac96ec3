// How worn cosmetics dress a profile card: the banner, the avatar frame, the name style, the badge and
// the card effect, as style objects built only from the checked colours of each look.
import { styleBackground, styleColours } from '../../stores/cosmetics';
import type { CosmeticItem, Slot } from '../../stores/cosmetics';

export type Worn = Partial<Record<Slot, CosmeticItem | null>>;

export interface Look {
  /** The banner band's style: the worn banner and the effect's glow. */
  banner: Record<string, string> | null;
  /** No banner is worn: the band shows the stock scene. */
  stock: boolean;
  frame: Record<string, string> | null;
  name: Record<string, string> | null;
  badge: { label: string; style: Record<string, string> } | null;
  effect: Record<string, string> | null;
}

export function lookOf(worn: Worn): Look {
  const bannerBg = worn.banner ? styleBackground(worn.banner.style) : null;
  const effect = worn.effect ? styleColours(worn.effect.style) : [];
  const frame = worn.frame ? styleColours(worn.frame.style) : [];
  const name = worn.name ? styleColours(worn.name.style) : [];
  const badge = worn.badge ? styleColours(worn.badge.style) : [];
  let banner: Record<string, string> | null = bannerBg ? { background: bannerBg } : null;
  if (effect.length) banner = { ...(banner ?? {}), boxShadow: `inset 0 -24px 48px -12px ${effect[0]}` };
  return {
    banner,
    stock: !bannerBg,
    frame: frame.length
      ? { boxShadow: `0 0 0 4px ${frame[0]}${frame[1] ? `, 0 0 0 7px ${frame[1]}` : ''}` }
      : null,
    name: name.length === 1
      ? { color: name[0]! }
      : name.length > 1
        ? { backgroundImage: `linear-gradient(90deg, ${name.join(', ')})`, backgroundClip: 'text', WebkitBackgroundClip: 'text', color: 'transparent' }
        : null,
    badge: worn.badge ? { label: worn.badge.name, style: badge.length ? { color: badge[0]!, borderColor: badge[0]! } : {} } : null,
    effect: effect.length ? { boxShadow: `0 0 28px -6px ${effect[0]}` } : null,
  };
}
