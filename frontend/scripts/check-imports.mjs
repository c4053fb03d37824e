// The page's structure, checked from its imports: every import points down. Reads the imports of every
// TypeScript file under src/, e2e/ and bench/ (through the compiler's own pre-processor, so type-only and
// dynamic imports count too) and fails, naming the files, when
//   - the files import each other in a cycle;
//   - a file of the product (src/) imports the test or benchmark tooling (e2e/, bench/);
//   - the assistant imports the plan view, or the map imports the assistant;
//   - the drawing layer imports a view feature (it may use only itself, the foundations and the map's model).
// Usage: node scripts/check-imports.mjs   (exit status 1 on a breach)
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const scanned = ['src', 'e2e', 'bench'];

function sources(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'node_modules' ? [] : sources(path);
    return /\.(ts|tsx|mts)$/.test(name) && !name.endsWith('.d.ts') ? [path] : [];
  });
}

/** The file a relative specifier names, or null for a package, an alias or an asset. */
function resolveRelative(from, spec) {
  if (!spec.startsWith('.')) return null;
  const base = resolve(dirname(from), spec.replace(/\?.*$/, ''));
  const candidates = [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')];
  // An import written with a .js ending names the TypeScript file beside it.
  if (/\.js$/.test(base)) candidates.push(base.replace(/\.js$/, '.ts'), base.replace(/\.js$/, '.tsx'));
  return candidates.find((c) => existsSync(c) && statSync(c).isFile()) ?? null;
}

/** Each file's imports, as paths relative to the frontend folder with '/' separators. */
export function importGraph() {
  const rel = (p) => relative(root, p).split(sep).join('/');
  const graph = new Map();
  for (const file of scanned.flatMap((d) => sources(join(root, d)))) {
    const info = ts.preProcessFile(readFileSync(file, 'utf8'), true, true);
    const targets = info.importedFiles
      .map((f) => resolveRelative(file, f.fileName))
      .filter((t) => t !== null && /\.(ts|tsx|mts)$/.test(t))
      .map(rel);
    graph.set(rel(file), [...new Set(targets)]);
  }
  return graph;
}

/** The strongly connected parts of more than one file, or of one file importing itself (Tarjan). */
export function cycles(graph) {
  let counter = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  const visit = (v) => {
    index.set(v, counter);
    low.set(v, counter);
    counter += 1;
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v), index.get(w)));
      }
    }
    if (low.get(v) === index.get(v)) {
      const part = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        part.push(w);
      } while (w !== v);
      if (part.length > 1 || (graph.get(v) ?? []).includes(v)) found.push(part.sort());
    }
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return found;
}

const under = (path, folder) => path.startsWith(`${folder}/`);

/** Rules on single imports: [description, breaks(from, to)]. */
const rules = [
  ['the product imports test or benchmark tooling', (f, t) => under(f, 'src') && (under(t, 'e2e') || under(t, 'bench'))],
  ['the assistant imports the plan view', (f, t) => under(f, 'src/assistant') && under(t, 'src/planView')],
  ['the map imports the assistant', (f, t) => under(f, 'src/map') && under(t, 'src/assistant')],
  [
    'the drawing layer imports a view feature',
    (f, t) => under(f, 'src/drawing') && under(t, 'src') && !['src/drawing', 'src/foundations', 'src/map'].some((below) => under(t, below)),
  ],
];

export function breaches(graph) {
  const out = [];
  for (const [from, targets] of graph) {
    for (const to of targets) {
      for (const [what, breaks] of rules) if (breaks(from, to)) out.push(`${what}: ${from} → ${to}`);
    }
  }
  for (const part of cycles(graph)) out.push(`import cycle: ${part.join(', ')}`);
  return out;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const graph = importGraph();
  const found = breaches(graph);
  if (found.length > 0) {
    console.error(found.join('\n'));
    console.error(`${found.length} breach(es) of the page's import structure`);
    process.exit(1);
  }
  console.log(`import structure holds: ${graph.size} files, no cycle, every import points down`);
}
