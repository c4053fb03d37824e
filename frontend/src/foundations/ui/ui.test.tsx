import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { Icon, ICON_NAMES } from './Icon';
import { LanguageSelect } from './LanguageSelect';
import { ThemeSelect } from './ThemeSelect';
import { languageStore } from '../i18n';

describe('Icon', () => {
  it('scales the 16-unit drawing to the size asked, hidden from assistive technology', () => {
    const html = renderToStaticMarkup(<Icon name="plus" size={14} />);
    expect(html).toContain('width="14"');
    expect(html).toContain('height="14"');
    expect(html).toContain('viewBox="0 0 16 16"');
    expect(html).toContain('aria-hidden="true"');
    expect(html).toContain('focusable="false"');
    expect(html).toContain('<path d="M8 3v10M3 8h10">');
  });

  it('draws an unknown name as an empty icon that still takes its place', () => {
    const html = renderToStaticMarkup(<Icon name="nope" />);
    expect(html).toMatch(/^<svg [^>]*width="16"[^>]*><\/svg>$/);
    expect(renderToStaticMarkup(<Icon name="toString" />)).toMatch(/><\/svg>$/);
  });

  it('has all 28 drawings, the dots of "more" filled without stroke', () => {
    expect(ICON_NAMES).toHaveLength(28);
    for (const name of ICON_NAMES) expect(renderToStaticMarkup(<Icon name={name} />)).toMatch(/<(path|circle|rect) /);
    const more = renderToStaticMarkup(<Icon name="more" />);
    expect(more.match(/<circle [^>]*fill="currentColor" stroke="none"/g)).toHaveLength(3);
  });
});

describe('LanguageSelect', () => {
  it.each(['it', 'en'] as const)('names each language in its own language while the page speaks %s', (lang) => {
    languageStore.setState({ lang });
    const html = renderToStaticMarkup(<LanguageSelect />);
    expect(html).toContain('data-testid="lang-select"');
    expect(html).toMatch(/<option value="it"[^>]*>Italiano<\/option><option value="en"[^>]*>English<\/option>/);
    expect(html).toContain(`aria-label="${lang === 'it' ? 'Lingua' : 'Language'}"`);
    expect(html).not.toContain('title=');
  });
});

describe('ThemeSelect', () => {
  it.each([
    ['it', "Tema dell&#x27;interfaccia", 'Tema: scuro (inchiostro su notte) o chiaro (inchiostro su carta)', 'Scuro', 'Chiaro'],
    ['en', 'Interface theme', 'Theme: dark (ink on night) or light (ink on paper)', 'Dark', 'Light'],
  ] as const)('in %s: label, tooltip and the two themes in order', (lang, aria, title, dark, light) => {
    languageStore.setState({ lang });
    const html = renderToStaticMarkup(<ThemeSelect />);
    expect(html).toContain('class="lang-select"');
    expect(html).toContain('data-testid="theme-select"');
    expect(html).toContain(`aria-label="${aria}"`);
    expect(html).toContain(`title="${title}"`);
    expect(html).toMatch(new RegExp(`<option value="scuro"[^>]*>${dark}</option><option value="chiaro"[^>]*>${light}</option>`));
  });
});
