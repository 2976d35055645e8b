// SPDX-License-Identifier: Apache-2.0
// Browser journeys: Debian's chromium driven by playwright-core against the built program
// (-headless) and the simulated farm, taken from KESTRIUM_BUILD_DIR (default ../build). They share
// the program's fixed ports, so files run one at a time; each file starts and stops its own.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: new URL('..', import.meta.url).pathname,
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    // Starting a file's farm and program may wait for the fixed ports (bounded in the support).
    hookTimeout: 180_000,
  },
});
