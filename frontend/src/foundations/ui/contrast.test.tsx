// The dialog buttons' text must stay readable in both themes: their colours
// are read from the rendered buttons, resolved in the style sheet, and held to
// the WCAG contrast of normal text.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';
import { accentButtonStyle } from './buttons';

const css = readFileSync(fileURLToPath(new URL('../styles.css', import.meta.url)), 'utf8');

function themeProperties(selector: string): Map<string, string> {
  const start = css.indexOf(selector + ' {');
  const block = css.slice(start, css.indexOf('}', start));
  return new Map([...block.matchAll(/(--[a-z-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
}

const dark = themeProperties(':root');
const light = { ...Object.fromEntries(dark), ...Object.fromEntries(themeProperties(':root[data-theme="chiaro"]')) };
const themes: Array<[string, (name: string) => string | undefined]> = [
  ['dark', (name) => dark.get(name)],
  ['light', (name) => light[name]],
];

/** Relative luminance of an opaque #rrggbb colour. */
function luminance(hex: string): number {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
  if (!m) throw new Error(`not an opaque colour: ${hex}`);
  const [r, g, b] = m.slice(1).map((h) => {
    const c = parseInt(h, 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** The custom properties behind the background and the text of a style attribute. */
function colourVars(style: string): { background: string; color: string } {
  const pick = (prop: string) => new RegExp(`(?:^|;)${prop}:var\\((--[a-z-]+)\\)`).exec(style)?.[1];
  const background = pick('background');
  const color = pick('color');
  if (!background || !color) throw new Error(`no colour variables in: ${style}`);
  return { background, color };
}

function confirmButtonStyle(): string {
  const html = renderToStaticMarkup(
    <ConfirmDialog title="t" message="m" confirmLabel="c" testId="confirm-x" onConfirm={() => {}} onClose={() => {}} />,
  );
  const button = /<button[^>]*data-testid="confirm-x"[^>]*>/.exec(html)?.[0] ?? '';
  const style = /style="([^"]*)"/.exec(button)?.[1];
  if (!style) throw new Error('confirm button not found');
  return style;
}

describe('dialog button contrast', () => {
  const buttons: Array<[string, { background: string; color: string }]> = [
    ['the destructive confirm button', colourVars(confirmButtonStyle())],
    ['the accent button', colourVars(`background:${accentButtonStyle.background};color:${accentButtonStyle.color}`)],
  ];

  it.each(buttons.flatMap(([name, vars]) => themes.map(([theme, lookup]) => [name, theme, vars, lookup] as const)))(
    '%s reaches 4.5:1 in the %s theme',
    (_name, _theme, vars, lookup) => {
      const background = lookup(vars.background);
      const color = lookup(vars.color);
      expect(background, vars.background).toBeDefined();
      expect(color, vars.color).toBeDefined();
      expect(contrast(background!, color!)).toBeGreaterThanOrEqual(4.5);
    },
  );

  it('measures the WCAG ratio', () => {
    expect(contrast('#000000', '#ffffff')).toBeCloseTo(21, 5);
    expect(contrast('#777777', '#ffffff')).toBeCloseTo(4.48, 2);
  });
});
