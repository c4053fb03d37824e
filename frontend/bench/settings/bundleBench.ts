// Bundle sizes of the built page (frontend/dist): the start set (every file index.html names, which each
// start loads before the home page shows), the map editor's chunk, fetched when a map opens or once the
// home page is idle, and the error-report client's file, which only a start with consent fetches. Sizes
// are compressed with Brotli, as the shell serves them; shares are of the same build's start set.
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, gzipSync } from 'node:zlib';

const dist = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../dist');
const assets = join(dist, 'assets');
const files = readdirSync(assets);
const html = readFileSync(join(dist, 'index.html'), 'utf8');

const kib = (n: number) => `${(n / 1024).toFixed(1)} KiB`;
const print = (name: string, value: string) => console.log(`${name.padEnd(56)} ${value}`);

interface Sizes {
  raw: number;
  gzip: number;
  brotli: number;
}

function measure(names: string[]): Sizes {
  const total: Sizes = { raw: 0, gzip: 0, brotli: 0 };
  for (const name of names) {
    const data = readFileSync(join(assets, name));
    total.raw += data.length;
    total.gzip += gzipSync(data).length;
    total.brotli += brotliCompressSync(data).length;
  }
  return total;
}

function named(pattern: RegExp): string {
  const name = files.find((f) => pattern.test(f));
  if (!name) throw new Error(`no file matching ${pattern} in ${assets}: run "npm run build" first`);
  return name;
}

const startFiles = files.filter((f) => html.includes(`assets/${f}`));
const start = measure(startFiles);
const editor = measure([named(/^MapEditor-.*\.js$/)]);
const client = measure([named(/^reportClient-.*\.js$/)]);
const line = (s: Sizes) => `${kib(s.raw)} raw / ${kib(s.gzip)} gzip / ${kib(s.brotli)} brotli`;

print(`start set (${startFiles.length} files named by index.html)`, line(start));
print('  goal: at most 120 KiB brotli', start.brotli <= 120 * 1024 ? 'met' : 'not met');
print('map editor chunk (when a map opens)', `${line(editor)}  ${(editor.brotli / start.brotli).toFixed(2)}× the start set`);
print('error-report client file', `${line(client)}  ${(client.brotli / start.brotli).toFixed(2)}× the start set`);
print('error-report client named by index.html (loaded at start)', html.includes(named(/^reportClient-.*\.js$/)) ? 'yes' : 'no');
