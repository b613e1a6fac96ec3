import { defineConfig } from 'vitest/config';
import vue from '@vitejs/plugin-vue';

// On the development server, clip media is asked for under "/__korviclip" and passed on to a running
// core's loopback endpoint: KORVI_CLIP_MEDIA holds the base it printed ("http://127.0.0.1:<port>/<token>").
const clipMedia = process.env.KORVI_CLIP_MEDIA;

// The built interface is compiled into the launcher and served under a policy that refuses inline
// scripts and styles, so nothing may be inlined: every script and style sheet is its own file.
export default defineConfig({
  plugins: [vue()],
  base: '/',
  server: {
    proxy: clipMedia
      ? { '/__korviclip': { target: clipMedia, changeOrigin: true, rewrite: (path) => path.replace(/^\/__korviclip/, '') } }
      : undefined,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    cssCodeSplit: true,
    sourcemap: false,
    modulePreload: { polyfill: false },
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    // Worker threads rather than a process per worker: the same tests in less time and processor time.
    pool: 'threads',
    // A DOM test's first mount loads the whole module graph afresh, which takes seconds on a busy
    // two-core machine; the default 5 s fails such tests for the machine's load, not for a fault.
    testTimeout: 30_000,
  },
});
