// SPDX-License-Identifier: Apache-2.0
/// <reference types="vitest/config" />
// The backend embeds the build output under fixed names (index.html, index.js, index.css,
// logo.png), so the bundle is one flat set of files without hashes or split chunks.
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    assetsDir: '',
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    // The licences of the npm packages bundled into the page, beside the page (not embedded):
    // the release packages' notices are made from it.
    license: { fileName: 'licenses.json' },
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'index.js',
        assetFileNames: (asset) => (asset.names.some((n) => n.endsWith('.css')) ? 'index.css' : '[name][extname]'),
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/setup.ts'],
    restoreMocks: true,
    unstubGlobals: true,
    // antd's first render in jsdom is slow on a shared machine.
    testTimeout: 20_000,
  },
});
