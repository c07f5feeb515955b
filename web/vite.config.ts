// The front end builds to one main script module, one stylesheet and the icons of public/, plus
// the modules the page loads on first use (lazy-*.js), all under content-hashed names in
// /assets/, so that the native build can embed them.
import { defineConfig } from 'vitest/config';

const HOSTILE_PAYLOADS = 'src/chat/hostilePayloads.test.tsx';

export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/lazy-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    // A loaded two-core machine can spend seconds on a file's first render; a slow first test is
    // not a fault.
    testTimeout: 20_000,
    // Logic tests run in Node; component tests (*.test.tsx) in a DOM with Testing Library.
    projects: [
      { extends: true, test: { name: 'logic', environment: 'node', include: ['src/**/*.test.ts'] } },
      {
        extends: true,
        test: {
          name: 'dom',
          environment: 'jsdom',
          include: ['src/**/*.test.tsx'],
          exclude: [HOSTILE_PAYLOADS],
          setupFiles: ['src/testing/domSetup.ts'],
        },
      },
      // The table of hostile payloads seals, encodes and draws hundreds of 1 MiB values; beside
      // the other files on a loaded machine its worker stopped answering the runner in time, so
      // CTest runs it as a project of its own (web_vitest_hostile_payloads).
      {
        extends: true,
        test: {
          name: 'hostile',
          environment: 'jsdom',
          include: [HOSTILE_PAYLOADS],
          setupFiles: ['src/testing/domSetup.ts'],
        },
      },
    ],
  },
});
