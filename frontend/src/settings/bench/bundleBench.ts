// Bundle sizes of the built page (frontend/dist): the main script every start loads, and the error-report
// client's file, which only a start with consent fetches. The client's size is printed as a share of the
// main bundle's, both measured from the same build. Figures only.
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const dist = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../dist');
const assets = join(dist, 'assets');
const files = readdirSync(assets);
const html = readFileSync(join(dist, 'index.html'), 'utf8');

const kib = (n: number) => `${(n / 1024).toFixed(1)} KiB`;
const print = (name: string, value: string) => console.log(`${name.padEnd(56)} ${value}`);

function sizes(pattern: RegExp): { name: string; raw: number; gzip: number } {
  const name = files.find((f) => pattern.test(f));
  if (!name) throw new Error(`no file matching ${pattern} in ${assets}: run "npm run build" first`);
  const data = readFileSync(join(assets, name));
  return { name, raw: data.length, gzip: gzipSync(data).length };
}

const main = sizes(/^index-.*\.js$/);
const client = sizes(/^reportClient-.*\.js$/);
print('main bundle (raw / gzip)', `${kib(main.raw)} / ${kib(main.gzip)}`);
print('error-report client file (raw / gzip)', `${kib(client.raw)} / ${kib(client.gzip)}  ${(client.raw / main.raw).toFixed(2)}× of main`);
print('error-report client named by index.html (loaded at start)', html.includes(client.name) ? 'yes' : 'no');
