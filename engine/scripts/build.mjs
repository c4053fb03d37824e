// Builds engine/dist: the complete folder the shell ships as resources/sidecar.
//   server.mjs     the engine, bundled (better-sqlite3 stays outside: it carries a native addon)
//   import-worker.mjs  the thread that parses and stores imported files, bundled the same way
//   migrations/    the SQL migrations
//   fonts/         the DejaVu faces the PDF export embeds (the machine's own fonts are never used)
//   node_modules/  better-sqlite3 and the packages it loads at run time, nothing else
import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const engineDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const dist = path.join(engineDir, 'dist');
const require = createRequire(path.join(engineDir, 'package.json'));

fs.rmSync(dist, { recursive: true, force: true });
fs.mkdirSync(dist, { recursive: true });

// The rules shared with the page live in the top-level common/ folder, reached through the "@common"
// alias. That folder has no node_modules of its own: its package imports resolve to the engine's copies,
// so that one drizzle instance handles both the tables and the queries.
const commonDir = path.resolve(engineDir, '../common');
const sharedFolder = {
  name: 'shared-folder',
  setup(b) {
    b.onResolve({ filter: /^@common\// }, (args) => ({ path: path.join(commonDir, `${args.path.slice('@common/'.length)}.ts`) }));
    b.onResolve({ filter: /^[^./]/ }, (args) => {
      if (args.pluginData === 'from-engine' || !args.importer.startsWith(commonDir + path.sep)) return undefined;
      return b.resolve(args.path, { kind: args.kind, resolveDir: engineDir, pluginData: 'from-engine' });
    });
  },
};

// tsconfig.json maps drizzle-orm and typebox to their folders so that common/ type-checks against the
// engine's copies; followed by the bundler, that mapping picks each package's "main" (its CommonJS build, all
// of it evaluated at start). The bundle resolves them as Node does, to their ES builds, and drops what no
// module uses; common/ already reaches the engine's node_modules through the plugin above.
const { paths: _typecheckOnly, baseUrl: _alsoTypecheckOnly, ...compilerOptions } = JSON.parse(
  fs.readFileSync(path.join(engineDir, 'tsconfig.json'), 'utf8'),
).compilerOptions;

await build({
  // The import thread's script is a second entry, found beside server.mjs at run time.
  entryPoints: {
    server: path.join(engineDir, 'src/server.ts'),
    'import-worker': path.join(engineDir, 'src/import-worker.ts'),
    'extract-worker': path.join(engineDir, 'src/extract-worker.ts'),
  },
  outdir: dist,
  outExtension: { '.js': '.mjs' },
  // Code loaded only when first needed (the PDF writer and its fonts library) goes to chunks of its own, so
  // that it does not slow every start.
  splitting: true,
  chunkNames: '[name]-[hash]',
  bundle: true,
  platform: 'node',
  target: 'node20',
  format: 'esm',
  external: ['better-sqlite3', 'sodium-native'],
  plugins: [sharedFolder],
  tsconfigRaw: { compilerOptions },
  // Bundled CommonJS packages call require(); give the ES module one.
  banner: { js: "import { createRequire as __engineRequire } from 'node:module'; const require = __engineRequire(import.meta.url);" },
  // Release builds name the product's feedback address here; the environment can still override it.
  define: { __TESSARIND_FEEDBACK_URL__: JSON.stringify(process.env.TESSARIND_FEEDBACK_ENDPOINT ?? '') },
  // Without blanks and comments, and with its syntax made shorter (names are kept: fastify, drizzle and the
  // error classes read them): the engine parses about a third less code on every start and keeps less of it.
  minifyWhitespace: true,
  minifySyntax: true,
  legalComments: 'linked',
  logLevel: 'warning',
});

fs.cpSync(path.join(engineDir, 'migrations'), path.join(dist, 'migrations'), { recursive: true });

// pdfkit is bundled: given its first font as a file, it never reads its own data folder.
const fontPackage = path.dirname(require.resolve('dejavu-fonts-ttf/package.json'));
fs.mkdirSync(path.join(dist, 'fonts'), { recursive: true });
for (const face of ['DejaVuSans.ttf', 'DejaVuSans-Bold.ttf', 'DejaVuSans-Oblique.ttf', 'DejaVuSans-BoldOblique.ttf', 'DejaVuSansMono.ttf']) {
  fs.copyFileSync(path.join(fontPackage, 'ttf', face), path.join(dist, 'fonts', face));
}
fs.copyFileSync(path.join(fontPackage, 'LICENSE'), path.join(dist, 'fonts', 'LICENSE'));

// Copy one package: its manifest, licence and the listed files/folders.
function copyPackage(name, parts) {
  const pkgDir = path.dirname(require.resolve(`${name}/package.json`));
  const target = path.join(dist, 'node_modules', name);
  fs.mkdirSync(target, { recursive: true });
  for (const entry of fs.readdirSync(pkgDir)) {
    if (entry === 'package.json' || /^(license|licence|copying)/i.test(entry)) {
      fs.copyFileSync(path.join(pkgDir, entry), path.join(target, entry));
    }
  }
  for (const part of parts) {
    const from = path.join(pkgDir, part);
    if (!fs.existsSync(from)) throw new Error(`${name}: missing ${part} (run npm ci in engine/)`);
    fs.mkdirSync(path.dirname(path.join(target, part)), { recursive: true });
    fs.cpSync(from, path.join(target, part), { recursive: true });
  }
}

copyPackage('better-sqlite3', ['lib', 'build/Release/better_sqlite3.node']);
copyPackage('bindings', ['bindings.js']);
copyPackage('file-uri-to-path', ['index.js']);

// sodium-native loads its addon from its own prebuilds folder: ship the package with what it requires at
// run time, and the prebuilt addons of Linux only.
function copyPackageTree(name, fromDir = engineDir, seen = new Set()) {
  if (seen.has(name)) return;
  seen.add(name);
  // Found the way Node looks up a package (some do not export their package.json to require.resolve).
  let pkgDir = null;
  for (let dir = fromDir; !pkgDir; dir = path.dirname(dir)) {
    const candidate = path.join(dir, 'node_modules', name);
    if (fs.existsSync(path.join(candidate, 'package.json'))) pkgDir = candidate;
    else if (dir === path.dirname(dir)) throw new Error(`${name}: not installed (run npm ci in engine/)`);
  }
  const target = path.join(dist, 'node_modules', name);
  fs.cpSync(pkgDir, target, {
    recursive: true,
    filter: (from) => {
      const rel = path.relative(pkgDir, from);
      if (rel.startsWith('node_modules')) return false;
      const prebuild = /^prebuilds[\\/]([^\\/]+)/.exec(rel);
      return !prebuild || prebuild[1].startsWith('linux-');
    },
  });
  const manifest = JSON.parse(fs.readFileSync(path.join(pkgDir, 'package.json'), 'utf8'));
  for (const dep of Object.keys(manifest.dependencies ?? {})) copyPackageTree(dep, pkgDir, seen);
}
copyPackageTree('sodium-native');

fs.writeFileSync(path.join(dist, 'package.json'), JSON.stringify({ type: 'module', private: true }, null, 2) + '\n');
console.log(`engine built into ${path.relative(process.cwd(), dist) || dist}`);
