import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import type { Plugin } from 'vite'

// The font is asked for only once the first layout needs it, and the text laid out before it
// arrives is laid out and painted again: preloaded from the document's head, it has arrived and
// been decoded by the time the sign-in screen is first laid out.
function preloadFonts(): Plugin {
  return {
    name: 'kestrum-preload-fonts',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        return Object.keys(ctx.bundle ?? {})
          .filter((file) => file.endsWith('.woff2'))
          .map((file) => ({
            tag: 'link',
            attrs: { rel: 'preload', href: `/${file}`, as: 'font', type: 'font/woff2', crossorigin: '' },
            injectTo: 'head' as const,
          }))
      },
    },
  }
}

export default defineConfig({
  base: '/',
  plugins: [vue(), preloadFonts()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Every asset and chunk must be a file of its own: the shell serves them by name.
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.ts'],
    // Every property test runs from the fixed seed (FC_SEED, FC_RUNS override it).
    setupFiles: ['tests/support/property.ts'],
    restoreMocks: true,
    // A deadline, not a bound: on a busy machine the first test of a file also waits for the
    // modules it imports to be transformed, which took over 5 s (the default) at a load of 15.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    benchmark: { include: ['bench/**/*.bench.ts'] },
  },
})
