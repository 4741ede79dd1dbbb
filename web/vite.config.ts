import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  base: '/',
  plugins: [vue()],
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
