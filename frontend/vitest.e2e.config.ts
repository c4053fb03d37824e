import { defineConfig } from 'vitest/config';
import { sharedResolve } from './sharedResolve';

// Browser suites: each file starts its own engine, static server and Chromium through the shared fixture.
export default defineConfig({
  resolve: sharedResolve,
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: true,
    maxWorkers: 3,
    minWorkers: 1,
  },
});
