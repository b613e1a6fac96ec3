// Item sources of later areas (friends, chat): each registers a function the palette reads
// reactively while it builds its items.
import { shallowReactive } from 'vue';
import type { PaletteItem } from './items';

export type ExtraSection = 'friends' | 'chat';
export interface PaletteSource {
  items: () => PaletteItem[];
  /** Called when the palette opens, e.g. to refresh stale friends. */
  onOpen?: () => void;
}

export const paletteSources = shallowReactive<Partial<Record<ExtraSection, PaletteSource>>>({});

export function registerPaletteSource(section: ExtraSection, source: PaletteSource | null): void {
  if (source) paletteSources[section] = source;
  else delete paletteSources[section];
}
