// The palette's recent list: up to 5 item ids, newest first, kept in local storage.
import { readLocal, writeLocal } from '../stores/cache';

export const RECENT_KEY = 'korvi.palette.recent';
export const RECENT_MAX = 5;

/** The stored list; unreadable storage or non-text entries are dropped. */
export function loadRecent(): string[] {
  const text = readLocal(RECENT_KEY);
  if (text === null) return [];
  try {
    const stored: unknown = JSON.parse(text);
    if (!Array.isArray(stored)) return [];
    return stored.filter((id): id is string => typeof id === 'string' && id.length > 0).slice(0, RECENT_MAX);
  } catch {
    return [];
  }
}

/** Moves `id` to the front (removing it elsewhere), keeps 5 and saves the list. */
export function pushRecent(list: readonly string[], id: string): string[] {
  const next = [id, ...list.filter((x) => x !== id)].slice(0, RECENT_MAX);
  writeLocal(RECENT_KEY, JSON.stringify(next));
  return next;
}
