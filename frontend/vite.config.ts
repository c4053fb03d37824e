import { defineConfig } from 'vite';
import { sharedResolve } from './sharedResolve';

// React's automatic JSX runtime through esbuild is all the page needs; no React plugin.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  resolve: sharedResolve,
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    // The shell embeds dist/ file by file; keep every asset a real file (no data: inlining of CSS/JS).
    assetsInlineLimit: 0,
    sourcemap: false,
    target: 'es2022',
    chunkSizeWarningLimit: 4096,
  },
});
