// SPDX-License-Identifier: Apache-2.0
// The page-at-farm-scale benchmark (bench/page_scale runs it in a network namespace of its own).
// It prints figures and asserts nothing; its steps are bounded instead of timed out.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['e2e/scale/*.scale.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 3_600_000,
    hookTimeout: 300_000,
  },
});
