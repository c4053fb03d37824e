import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { contentHeadingLevel } from '@common/document';
import { MarkdownView } from '../foundations/MarkdownView';
import { mulberry32 } from '../foundations/random';
import { plainMarkdown } from './plainMarkdown';
import { SectionMarkdown } from './SectionMarkdown';

// Headings of the text below a section's h3, and below an h5 where the deeper ones become bold paragraphs.
const belowH3 = (depth: number) => contentHeadingLevel(3, depth);
const belowH5 = (depth: number) => contentHeadingLevel(5, depth);
const full = (text: string, level = belowH3) => renderToStaticMarkup(<MarkdownView className="doc-markdown" text={text} headingLevel={level} />);
const shown = (text: string, level = belowH3) => renderToStaticMarkup(<SectionMarkdown text={text} headingLevel={level} />);

describe('section Markdown', () => {
  it.each([
    'Un paragrafo con **grassetto** e _corsivo_.\n\n- uno\n- due',
    'Prima riga\nseconda riga\n\n\n\naltro paragrafo\n',
    '* a\n* b\n\ndopo la lista',
    '+ __forte__, *lieve*; (_tra parentesi_)\n+ due parole: **una due**!',
    'È **così**: città, però, ü.',
    '**Nota**: 10.5 per cento, 2020 anni.',
    'Disse "sì" e l\'altro > tutti',
    '# Uno\n\n## Due *tre*\n\n###### Sei\n\ntesto',
  ])('reads the common shape directly, as the full pipeline would: %j', (text) => {
    expect(plainMarkdown(text)).not.toBeNull();
    expect(shown(text)).toBe(full(text));
    expect(shown(text, belowH5)).toBe(full(text, belowH5));
  });

  it.each([
    ['a heading with a closing run', '# Titolo #'],
    ['a heading with text under it', '# Titolo\ntesto'],
    ['a heading seven deep', '####### Titolo'],
    ['a quote', '> citato'],
    ['a setext underline', 'Titolo\n==='],
    ['a thematic break', 'sopra\n\n---'],
    ['an ordered list', '1. uno\n2. due'],
    ['a loose list', '- a\n\n- b'],
    ['a list interrupting a paragraph', 'testo\n- a'],
    ['a lazy line under an item', '- a\ntesto'],
    ['two markers', '- a\n* b'],
    ['a nested item', '- - a'],
    ['an indented line', 'a\n    codice'],
    ['a hard break', 'a  \nb'],
    ['a link', '[testo](https://example.org)'],
    ['an address', 'vedi https://example.org'],
    ['a www address', 'vedi www.example.org'],
    ['an e-mail address', 'scrivi a a@example.org'],
    ['code', 'usa `x`'],
    ['raw HTML', '<b>x</b>'],
    ['an entity', 'a &amp; b'],
    ['an escape', 'a \\* b'],
    ['strikethrough', '~~via~~'],
    ['a table', 'a | b\n--|--\n1 | 2'],
    ['intraword underscores', 'snake_case_name'],
    ['emphasis inside a word', 'un**po**co'],
    ['an unclosed run', 'a ** b'],
    ['a triple run', '***molto***'],
    ['emphasis over two lines', '*a\nb*'],
    ['emphasis ending on punctuation', '*a.*'],
    ['nested emphasis', '**a _b_ c**'],
    ['a carriage return', 'a\r\nb'],
  ])('leaves %s to the full pipeline', (_name, text) => {
    expect(plainMarkdown(text)).toBeNull();
    expect(shown(text)).toBe(full(text));
  });

  // Texts made of the pieces where emphasis, lists and paragraphs are subtle (the characters that are always left
  // to the full pipeline are in the table above): whatever is read directly must match the full pipeline.
  it('renders every randomly composed text exactly as the full pipeline does', () => {
    const pieces = [
      'a', 'parola', 'è', '1', '10.', '2)', ' ', ' ', ' ', '  ', '\n', '\n', '\n\n', '*', '**', '_', '__', '***',
      '*a*', '**a b**', '_è_', '__1__', '*a', 'b*', '_a _', '** a**', '*a*b', '_a_b',
      '- ', '* ', '+ ', '#', '# ', '\n## ', '###### ', '####### ', '>', '=', '-', '(', ')', '.', ',', ':', '!', '?', '"', "'",
    ];
    const rand = mulberry32(34);
    let read = 0;
    for (let n = 0; n < 6000; n++) {
      const length = 1 + Math.floor(rand() * 14);
      const text = Array.from({ length }, () => pieces[Math.floor(rand() * pieces.length)]).join('');
      if (text.trim() === '' || plainMarkdown(text) === null) continue;
      read++;
      const level = n % 2 === 0 ? belowH3 : belowH5;
      expect(shown(text, level), JSON.stringify(text)).toBe(full(text, level));
    }
    // Enough of them take the direct way for the comparison to mean something.
    expect(read).toBeGreaterThan(300);
  });
});
