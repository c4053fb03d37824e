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
  },
});
