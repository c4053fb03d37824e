import { createElement, Fragment } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { renderCitationMarkers, splitCitationMarkers } from './citations';

describe('splitCitationMarkers', () => {
  const one = [{ url: 'https://example.org/a' }];
  it.each([
    ['a valid marker links to its source', 'See [1].', one, [{ text: 'See ' }, { text: '[1]', href: 'https://example.org/a' }, { text: '.' }]],
    ['a marker past the last source stays text', 'x [2]', one, [{ text: 'x ' }, { text: '[2]' }]],
    ['[0] stays text', '[0]', one, [{ text: '[0]' }]],
    ['markers need digits only', '[a] [1a] [ 1]', one, [{ text: '[a] [1a] [ 1]' }]],
    ['adjacent markers split apart', '[1][1]', one, [{ text: '[1]', href: 'https://example.org/a' }, { text: '[1]', href: 'https://example.org/a' }]],
    ['a javascript: source never becomes a link', '[1]', [{ url: 'javascript:alert(1)' }], [{ text: '[1]' }]],
    ['a data: source never becomes a link', '[1]', [{ url: 'data:text/html,x' }], [{ text: '[1]' }]],
    ['a missing address stays text', '[1]', [{}], [{ text: '[1]' }]],
    ['http is accepted', '[1]', [{ url: 'http://example.org' }], [{ text: '[1]', href: 'http://example.org/' }]],
    ['no markers: one piece', 'plain', [], [{ text: 'plain' }]],
  ])('%s', (_name, text, sources, expected) => {
    expect(splitCitationMarkers(text, sources)).toEqual(expected);
  });
});

describe('renderCitationMarkers', () => {
  it('renders valid markers as links that open outside the window, everything else as text', () => {
    const html = renderToStaticMarkup(
      createElement(Fragment, null, ...renderCitationMarkers('Vedi [1] e [2].', [{ url: 'https://example.org/a' }])),
    );
    expect(html).toBe(
      '<span>Vedi </span>' +
        '<a href="https://example.org/a" target="_blank" rel="noreferrer noopener" style="color:var(--link-alt)">[1]</a>' +
        '<span> e </span><span>[2]</span><span>.</span>',
    );
  });
});
