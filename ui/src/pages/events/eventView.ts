// One event as the page shows it, read from either the public feed (camelCase) or the backend's
// lists and details (snake_case); missing or wrongly typed members count as absent.
import type { Region } from '../../bridge';
import { resolveLink } from '../../links';
import { num, str } from '../community';
import type { Obj } from '../community';
import { CATEGORY_NAMES } from './events';

export interface EventView {
  slug: string;
  title: string;
  summary: string;
  description: string;
  startsAt: string;
  endsAt: string;
  category: string;
  banner: string | null;
  location: string;
  host: string;
  going: number;
  interested: number;
  capacity: number;
}

const pick = (o: Obj, a: string, b: string) => str(o[a]) || str(o[b]);

export function eventView(o: Obj, region: Region): EventView {
  return {
    slug: str(o.slug),
    title: str(o.title),
    summary: str(o.summary),
    description: str(o.description),
    startsAt: pick(o, 'startsAt', 'starts_at'),
    endsAt: pick(o, 'endsAt', 'ends_at'),
    category: str(o.category),
    // Banners only through the banner-link policy: the community's own hosts or a portal path.
    banner: resolveLink(region, o.bannerUrl ?? o.banner_url),
    location: str(o.location),
    host: pick(o, 'hostUsername', 'host_username'),
    going: num(o.goingCount ?? o.going_count),
    interested: num(o.interested_count),
    capacity: num(o.capacity),
  };
}

/** The shown name of a category: the known ones translated by the caller, others as they are. */
export const categoryName = (c: string) => CATEGORY_NAMES[c] ?? c;
