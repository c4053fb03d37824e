import { defineConfig } from 'vite';
import { sharedResolve } from './sharedResolve';
import { errorReportDsnProblem } from './src/settings/errorReportAddress';

// The error-report address is a build setting, empty unless a release build sets it; it must point to the
// one outside origin the shell's policy admits (the shell's TESSARIND_ERROR_REPORT_ORIGIN, same default).
const errorReportDsn = (process.env.TESSARIND_ERROR_REPORT_DSN ?? '').trim();
const errorReportOrigin = process.env.TESSARIND_ERROR_REPORT_ORIGIN ?? 'https://errors.tessarind.app';
const dsnProblem = errorReportDsnProblem(errorReportDsn, errorReportOrigin);
if (dsnProblem !== null) throw new Error(`TESSARIND_ERROR_REPORT_DSN: ${dsnProblem}`);

// React's automatic JSX runtime through esbuild is all the page needs; no React plugin.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  resolve: sharedResolve,
  define: {
    __TESSARIND_ERROR_REPORT_DSN__: JSON.stringify(errorReportDsn),
    __TESSARIND_ERROR_REPORT_ORIGIN__: JSON.stringify(errorReportOrigin),
  },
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
