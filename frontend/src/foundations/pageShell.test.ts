import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const read = (relative: string) => readFileSync(fileURLToPath(new URL(relative, import.meta.url)), 'utf8');

describe('page shell', () => {
  const html = read('../../index.html');

  it('has the head in the required order, one inline script, and an empty root', () => {
    expect(html.startsWith('<!doctype html>')).toBe(true);
    expect(html).toMatch(/<html lang="it">/);
    const head = /<head>([\s\S]*)<\/head>/.exec(html)![1];
    const order = ['<meta charset="UTF-8"', '<meta name="viewport" content="width=device-width, initial-scale=1.0"', '<title>Tessarind</title>', '<script>', '<script type="module"'];
    const positions = order.map((needle) => head.indexOf(needle));
    expect(positions.every((p) => p >= 0)).toBe(true);
    expect([...positions].sort((a, b) => a - b)).toEqual(positions);
    // The policy admits exactly one inline script by its hash.
    expect(html.match(/<script>/g)).toHaveLength(1);
    expect(/<body>\s*<div id="root"><\/div>\s*<\/body>/.test(html)).toBe(true);
  });

  it('the pre-paint script sets the light theme only for "chiaro" and swallows storage errors', () => {
    const script = /<script>([\s\S]*?)<\/script>/.exec(html)![1];
    const run = (storage: unknown) => {
      const attrs: Record<string, string> = {};
      const documentStub = { documentElement: { setAttribute: (k: string, v: string) => (attrs[k] = v) } };
      new Function('window', 'document', script)({ localStorage: storage }, documentStub);
      return attrs['data-theme'];
    };
    const storing = (value: string | null) => ({ getItem: () => value });
    expect(run(storing('chiaro'))).toBe('chiaro');
    expect(run(storing('scuro'))).toBeUndefined();
    expect(run(storing('Chiaro'))).toBeUndefined();
    expect(run(storing(null))).toBeUndefined();
    expect(run({ getItem: () => { throw new Error('SecurityError'); } })).toBeUndefined();
    expect(run(undefined)).toBeUndefined();
  });
});

describe('style sheet custom properties', () => {
  const css = read('./styles.css');
  const block = (selector: string) => {
    const start = css.indexOf(selector + ' {');
    return css.slice(start, css.indexOf('}', start));
  };
  const props = (text: string) => new Map([...text.matchAll(/(--[a-z-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
  const dark = props(block(':root'));
  const light = props(block(':root[data-theme="chiaro"]'));
  const shared = ['--font-sans', '--font-mono', '--radius-sm', '--radius-md', '--transition-fast', '--plan-edge'];

  it('declares 72 on the root and redeclares all but the six shared ones for the light theme', () => {
    expect(dark.size).toBe(72);
    expect(light.size).toBe(66);
    expect([...dark.keys()].filter((k) => !light.has(k)).sort()).toEqual([...shared].sort());
    expect([...light.keys()].every((k) => dark.has(k))).toBe(true);
  });

  it('names the colour scheme of each theme', () => {
    expect(block(':root')).toContain('color-scheme: dark');
    expect(block(':root[data-theme="chiaro"]')).toContain('color-scheme: light');
  });

  it.each([
    ['--bg-app', '#070c12', '#f4efe4'],
    ['--accent', '#00d4aa', '#0a715c'],
    ['--accent-ink', '#06231d', '#ffffff'],
    ['--danger-bg', '#a03030', '#f7dedd'],
    ['--link-alt', '#5aa9e6', '#0369a1'],
    ['--backdrop', 'rgba(0, 0, 0, .55)', 'rgba(70, 56, 28, .35)'],
    ['--ok-bg-soft', '#0e2f2a33', '#d8f0e48c'],
  ])('%s is %s dark and %s light', (name, darkValue, lightValue) => {
    expect(dark.get(name)).toBe(darkValue);
    expect(light.get(name)).toBe(lightValue);
  });

  it('narrows the plan edge on narrow windows', () => {
    expect(css).toMatch(/@media \(max-width: 1023px\)\s*\{\s*:root\s*\{\s*--plan-edge:\s*16px;/);
  });
});
