// The clips store: the clip list and the recorder's status kept in step with the core's events, the
// actions the clips page and the editor call, and the thumbnail runner that grabs a frame of each clip
// without a thumbnail and hands it to the core.
import { defineStore } from 'pinia';
import { bridge, errorText, on } from '../bridge';
import { t } from '../i18n/i18n';
import {
  clipsPrefsOf, clipVideoUrl, grabFrames, highlightLabel,
} from '../pages/clips/clips';
import type { ClipItem, ClipsPrefs, RecorderStatus } from '../pages/clips/clips';
import { useAppStore } from './app';

export const STATUS_POLL_MS = 1000;

let pollTimer: ReturnType<typeof setInterval> | null = null;
let thumbQueue: string[] = [];
let thumbsBusy = false;

/** For tests: the module's state back to its start. */
export function resetClipsModule(): void {
  if (pollTimer) clearInterval(pollTimer);
  pollTimer = null;
  thumbQueue = [];
  thumbsBusy = false;
}
export const queuedThumbs = () => [...thumbQueue];

export const useClipsStore = defineStore('clips', {
  state: () => ({
    status: null as RecorderStatus | null,
    clips: [] as ClipItem[],
    loaded: false,
    loading: false,
    saving: false,
    versions: {} as Record<string, number>,
    watchers: 0,
    started: false,
  }),

  getters: {
    prefs(): ClipsPrefs {
      return clipsPrefsOf(useAppStore().prefs.clips);
    },
    totalBytes: (s) => s.clips.reduce((n, c) => n + (c.size || 0), 0),
  },

  actions: {
    async start() {
      if (this.started) return;
      this.started = true;
      const app = useAppStore();
      await on('clips:state', (p) => { this.status = p as RecorderStatus; });
      await on('clips:saved', (p) => {
        const clip = p as ClipItem;
        if (!clip || typeof clip.id !== 'string') return;
        this.putFront(clip, true);
        app.notify('ok', clip.highlight
          ? t('Highlight saved: {what}', { what: highlightLabel(clip.highlight) })
          : t('Clip saved: the last {n} seconds', { n: Math.round(clip.durationMs / 1000) }));
        this.queueThumb(clip.id);
      });
      await on('clips:error', (p) => app.notify('bad', errorText(p)));
      await on('clips:pruned', () => { if (this.loaded) void this.refresh(); });
      try {
        this.status = (await bridge.clips.status()) as RecorderStatus;
      } catch {
        // the next event or poll brings it
      }
    },

    attach() {
      this.watchers += 1;
      if (pollTimer) return;
      pollTimer = setInterval(() => {
        bridge.clips.status().then((s) => { this.status = s as RecorderStatus; }, () => {});
      }, STATUS_POLL_MS);
    },

    detach() {
      this.watchers = Math.max(0, this.watchers - 1);
      if (this.watchers === 0 && pollTimer) {
        clearInterval(pollTimer);
        pollTimer = null;
      }
    },

    async refresh() {
      this.loading = true;
      try {
        const list = (await bridge.clips.list()) as ClipItem[];
        this.clips = Array.isArray(list) ? list : [];
        this.loaded = true;
        for (const c of this.clips) if (!c.hasThumb) this.queueThumb(c.id);
      } catch (e) {
        useAppStore().notify('bad', errorText(e));
      } finally {
        this.loading = false;
      }
    },

    async setPrefs(patch: Partial<ClipsPrefs>): Promise<boolean> {
      const ok = await useAppStore().savePrefs({ clips: { ...this.prefs, ...patch } });
      if (ok) bridge.clips.status().then((s) => { this.status = s as RecorderStatus; }, () => {});
      return ok;
    },

    /** Puts a clip in front; `replace` drops a listed one of the same id first, else a listed id keeps its place. */
    putFront(clip: ClipItem, replace: boolean) {
      if (this.clips.some((c) => c.id === clip.id)) {
        if (!replace) return;
        this.clips = this.clips.filter((c) => c.id !== clip.id);
      }
      this.clips = [clip, ...this.clips];
    },

    async saveNow() {
      if (this.saving) return;
      this.saving = true;
      try {
        const clip = (await bridge.clips.save()) as ClipItem;
        if (clip && typeof clip.id === 'string') this.putFront(clip, false);
      } catch (e) {
        useAppStore().notify('bad', errorText(e));
      } finally {
        this.saving = false;
      }
    },

    replace(clip: ClipItem) {
      this.clips = this.clips.map((c) => (c.id === clip.id ? clip : c));
    },

    bump(id: string) {
      this.versions = { ...this.versions, [id]: (this.versions[id] ?? 0) + 1 };
    },

    async update(id: string, patch: { title?: string; favourite?: boolean }): Promise<boolean> {
      try {
        this.replace((await bridge.clips.update(id, patch)) as ClipItem);
        return true;
      } catch (e) {
        useAppStore().notify('bad', errorText(e));
        return false;
      }
    },

    /** `moved`, when given, runs once the core has moved the clip and before it leaves the list (the editor steps on). */
    async remove(id: string, moved?: () => void): Promise<boolean> {
      try {
        await bridge.clips.remove(id);
        moved?.();
        this.clips = this.clips.filter((c) => c.id !== id);
        useAppStore().notify('ok', t('Clip moved to the Recycle Bin'));
        return true;
      } catch (e) {
        useAppStore().notify('bad', errorText(e));
        return false;
      }
    },

    async trim(id: string, start: number, end: number, replace: boolean): Promise<ClipItem | null> {
      try {
        const clip = (await bridge.clips.trim(id, start, end, replace)) as ClipItem;
        if (replace) {
          this.replace(clip);
          this.bump(clip.id);
        } else {
          this.putFront(clip, true);
        }
        this.queueThumb(clip.id);
        useAppStore().notify('ok', replace ? t('Clip trimmed') : t('Saved as a new clip'));
        return clip;
      } catch (e) {
        useAppStore().notify('bad', errorText(e));
        return null;
      }
    },

    queueThumb(id: string) {
      if (!thumbQueue.includes(id)) thumbQueue.push(id);
      void this.runThumbs();
    },

    async runThumbs() {
      if (thumbsBusy) return;
      thumbsBusy = true;
      try {
        while (thumbQueue.length) {
          const id = thumbQueue.shift() as string;
          const clip = this.clips.find((c) => c.id === id);
          if (!clip) continue;
          try {
            const at = Math.min(2, clip.durationMs / 1000 / 3);
            const [frame] = await grabFrames(clipVideoUrl(id, this.versions[id] ?? 0), { at, width: 640 });
            if (!frame) continue;
            await bridge.clips.thumb(id, frame.slice(frame.indexOf(',') + 1));
            const now = this.clips.find((c) => c.id === id);
            if (now) this.replace({ ...now, hasThumb: true });
            this.bump(id);
          } catch {
            // the next refresh queues it again
          }
        }
      } finally {
        thumbsBusy = false;
      }
    },
  },
});
