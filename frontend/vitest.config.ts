import { defineConfig } from 'vitest/config';
import { sharedResolve } from './sharedResolve';

export default defineConfig({
  resolve: sharedResolve,
  esbuild: { jsx: 'automatic' },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    restoreMocks: true,
    unstubGlobals: true,
    // A guard against a hung test, not a speed goal: the property tests and the tests against the real engine
    // take seconds on a loaded two-core machine, far past the runner's default of five.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
