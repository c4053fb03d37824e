// The foundations are what every feature builds on, so they must not reach up
// into a feature: every relative import of a foundations module stays inside
// this folder.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const root = dirname(fileURLToPath(import.meta.url));

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

/** Every module a source names: static imports and re-exports, and dynamic imports. */
function specifiers(text: string): string[] {
  const found = [...text.matchAll(/\bfrom\s+['"]([^'"]+)['"]/g), ...text.matchAll(/\bimport\s*\(\s*['"]([^'"]+)['"]/g)];
  return found.map((m) => m[1]);
}

describe('foundations layering', () => {
  const files = sources(root);

  it('finds the foundations sources', () => {
    expect(files.map((f) => relative(root, f))).toContain('api.ts');
  });

  it('imports nothing from outside the foundations except packages and the shared records', () => {
    const outside = files.flatMap((file) =>
      specifiers(readFileSync(file, 'utf8'))
        .filter((spec) => spec.startsWith('.'))
        .filter((spec) => {
          const target = relative(root, resolve(dirname(file), spec));
          return target === '..' || target.startsWith('..' + sep);
        })
        .map((spec) => `${relative(root, file)} → ${spec}`),
    );
    expect(outside).toEqual([]);
  });
});
