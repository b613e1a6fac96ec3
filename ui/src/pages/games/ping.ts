// The player's ping to the game servers, from the game checks of the connection check. Every page
// shares one measurement, taken at most once per 10 minutes unless the player asks again.
import { reactive } from 'vue';
import { bridge } from '../../bridge';
import type { PlayRegion } from '../../stores/launch';

export const PING_EVERY_MS = 600_000;

export interface PingState {
  /** Milliseconds per region; null when the check failed or did not run. */
  ms: Record<PlayRegion, number | null>;
  /** Whether the last check of the region failed. */
  failed: Record<PlayRegion, boolean>;
  at: number;
  running: boolean;
}

export const ping = reactive<PingState>({ ms: { en: null, vc: null }, failed: { en: false, vc: false }, at: 0, running: false });

/** Measures unless a measurement younger than 10 minutes exists (or `force`). */
export async function measurePing(force = false, now = Date.now()): Promise<void> {
  if (ping.running || (!force && ping.at > 0 && now - ping.at < PING_EVERY_MS)) return;
  ping.running = true;
  try {
    const answer = (await bridge.connectionCheck()) as { checks?: unknown };
    const checks = Array.isArray(answer?.checks) ? (answer.checks as Array<Record<string, unknown>>) : [];
    for (const region of ['en', 'vc'] as const) {
      const c = checks.find((x) => x && typeof x === 'object' && x.id === `game_${region}`);
      const ok = !!c && (c.outcome === 'ok' || c.outcome === 'slow') && typeof c.ms === 'number';
      ping.ms[region] = ok ? (c!.ms as number) : null;
      ping.failed[region] = !!c && !ok;
    }
    ping.at = now;
  } catch {
    ping.at = now;
  } finally {
    ping.running = false;
  }
}
