// Loads one engine source module for a unit test: bundled with esbuild (as the build does) into a module
// file beside the engine, imported, and removed again.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'esbuild';

const engineDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

/** `external`: packages left to Node to load, such as native addons that find their binary beside themselves. */
export async function importSource(relativePath, { external = [] } = {}) {
  const out = path.join(engineDir, `.unit-${path.basename(relativePath, '.ts')}-${process.pid}.mjs`);
  await build({
    entryPoints: [path.join(engineDir, relativePath)],
    bundle: true,
    outfile: out,
    format: 'esm',
    platform: 'node',
    target: 'node20',
    logLevel: 'warning',
    external,
    banner: { js: "import { createRequire as __unitRequire } from 'node:module'; const require = __unitRequire(import.meta.url);" },
  });
  try {
    return await import(pathToFileURL(out).href);
  } finally {
    fs.rmSync(out, { force: true });
  }
}
