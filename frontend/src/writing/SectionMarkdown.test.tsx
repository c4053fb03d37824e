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
    'Una [fonte](https://example.org/a/1) e `codice <b> & \\n`, (vedi [qui](https://Example.org?q=1#x)).',
    '- [uno](https://example.org) e `due`\n- tre',
    '> Citato con **grassetto**\n> e [fonte](http://example.org/x_y~z).',
    'prima\n```js\nconst a = "<b>";\n\n  rientrato\n```\ndopo',
    '```\nsolo codice\n```',
    '| Voce | Valore |\n| --- | ---: |\n| anno | `1900` |\n| luogo | [archivio](https://example.org/a) |',
    '|a|b|c|\n|:-|:-:|-|\n|*x*|__y__|z|',
    '# Fonti\n\n> una\n\n> due\n\n| a |\n| - |\n| b |\n\n- uno',
  ])('reads the common shape directly, as the full pipeline would: %j', (text) => {
    expect(plainMarkdown(text)).not.toBeNull();
    expect(shown(text)).toBe(full(text));
    expect(shown(text, belowH5)).toBe(full(text, belowH5));
  });

  it.each([
    ['a heading with a closing run', '# Titolo #'],
    ['a heading with text under it', '# Titolo\ntesto'],
    ['a heading seven deep', '####### Titolo'],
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
    ['a link with a title', '[testo](https://example.org "titolo")'],
    ['a link to another scheme', '[testo](ftp://example.org)'],
    ['a link with an escaped address', '[testo](https://example.org/a%20b)'],
    ['an image', '![testo](https://example.org/a.png)'],
    ['a reference link', '[testo][uno]\n\n[uno]: https://example.org'],
    ['emphasis in a link', '[**testo**](https://example.org)'],
    ['a footnote call', '[^1](https://example.org)'],
    ['code of two backticks', '``a ` b``'],
    ['code with spaces at its ends', '` a `'],
    ['unclosed code', 'usa `x'],
    ['code over two lines', '`a\nb`'],
    ['a quote with a lazy line', '> citato\ncontinua'],
    ['a nested quote', '> > citato'],
    ['a quote of a list', '> - a'],
    ['a quote of two paragraphs', '> a\n>\n> b'],
    ['an unclosed fence', '```\ncodice'],
    ['a fence of tildes', '~~~\ncodice\n~~~'],
    ['a fence with a long info', '```js title\ncodice\n```'],
    ['a longer fence inside a fence', '```\n````\n```'],
    ['an empty fence', '```\n```'],
    ['a fence of blank lines', '```\n\n```'],
    ['a fence starting with a blank line', '```\n\na\n```'],
    ['a table with a short row', '| a | b |\n| - | - |\n| c |'],
    ['a table without a body', '| a |\n| - |'],
    ['a table with an empty cell', '| a | b |\n| - | - |\n|  | c |'],
    ['a table with a lazy row', '| a |\n| - |\n| b |\nc'],
    ['a table with a bar in code', '| a |\n| - |\n| `x|y` |'],
    ['a table without outer bars', 'a | b\n- | -\n1 | 2'],
    ['a table of one column without bars', 'a\n:-'],
    ['an address', 'vedi https://example.org'],
    ['a www address', 'vedi www.example.org'],
    ['an e-mail address', 'scrivi a a@example.org'],
    ['raw HTML', '<b>x</b>'],
    ['an entity', 'a &amp; b'],
    ['an escape', 'a \\* b'],
    ['strikethrough', '~~via~~'],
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

  /**
   * Texts made of `pieces` at random, up to `longest` of them: whatever is read directly must match the full
   * pipeline, and enough of them must take the direct way for the comparison to mean something.
   */
  function compareComposed(pieces: readonly string[], seed: number, texts: number, longest: number): void {
    const rand = mulberry32(seed);
    let read = 0;
    for (let n = 0; n < texts; n++) {
      const length = 1 + Math.floor(rand() * longest);
      const text = Array.from({ length }, () => pieces[Math.floor(rand() * pieces.length)]).join('');
      if (text.trim() === '' || plainMarkdown(text) === null) continue;
      read++;
      const level = n % 2 === 0 ? belowH3 : belowH5;
      expect(shown(text, level), JSON.stringify(text)).toBe(full(text, level));
    }
    expect(read).toBeGreaterThan(300);
  }

  // Texts made of the pieces where emphasis, lists and paragraphs are subtle (the characters that are always left
  // to the full pipeline are in the table above).
  it('renders every randomly composed text exactly as the full pipeline does', () => {
    const pieces = [
      'a', 'parola', 'è', '1', '10.', '2)', ' ', ' ', ' ', '  ', '\n', '\n', '\n\n', '*', '**', '_', '__', '***',
      '*a*', '**a b**', '_è_', '__1__', '*a', 'b*', '_a _', '** a**', '*a*b', '_a_b',
      '- ', '* ', '+ ', '#', '# ', '\n## ', '###### ', '####### ', '>', '=', '-', '(', ')', '.', ',', ':', '!', '?', '"', "'",
    ];
    compareComposed(pieces, 34, 6000, 14);
  });

  // The same for the constructs sections with sources hold: links, code, quotes, fences and tables, with the
  // pieces around them where their edges are subtle.
  it('renders every randomly composed text with links, code, quotes and tables exactly as the full pipeline does', () => {
    const pieces = [
      'a', 'è', '1', ' ', ' ', '  ', '\n', '\n', '\n\n', '\n\n', '*', '_', '**a**', '_b_', '(', ')', '.', '!', ':', '-', '#',
      '[', ']', '`', '``', '`x`', '`a b`', '` `', '`<&>`', '`*`', '`\\`', '[t](https://example.org)', '[a b](http://x.org/p?q=1#f)',
      '[t](https://X.org:8080/a_b~c)', '(https://example.org)', '[t]', '![t](https://x.org)', 'https://x.org', '>', '> ', '\n> ',
      '|', '| ', ' |', '\n|', '|\n', '---', ':-', '-:', '| a | b |\n| --- | :-: |\n', '| c | d |', '\n| e | `f` |',
      '```', '```js', '\n```\n', '```\n', '\n```', '~~~', '- ', '\n- ',
    ];
    compareComposed(pieces, 48, 8000, 12);
  });

  it('renders every randomly composed table exactly as the full pipeline does', () => {
    const cells = ['a', 'a b', ' a ', '**b**', '_c_', '`d`', '`e f`', '[g](https://x.org)', '', ' ', '1.', '-', '---', ':-:', '*', '#', '> h', '- i'];
    const delimiters = ['---', ':--', '--:', ':-:', '-', ' - ', 'a', ''];
    const rand = mulberry32(4848);
    const pick = <T,>(list: readonly T[]) => list[Math.floor(rand() * list.length)];
    let read = 0;
    for (let n = 0; n < 3000; n++) {
      const width = 1 + Math.floor(rand() * 3);
      const row = (from: readonly string[]) => {
        const count = rand() < 0.1 ? width + 1 : width;
        const line = `|${Array.from({ length: count }, () => pick(from)).join('|')}|`;
        return rand() < 0.05 ? line.slice(1) : line;
      };
      const rows = [row(cells), row(delimiters), ...Array.from({ length: Math.floor(rand() * 3) }, () => row(cells))];
      const text = [rand() < 0.2 ? 'prima\n\n' : rand() < 0.05 ? 'prima\n' : '', rows.join('\n'), rand() < 0.2 ? '\n\ndopo' : rand() < 0.05 ? '\ndopo' : ''].join('');
      if (plainMarkdown(text) === null) continue;
      read++;
      expect(shown(text), JSON.stringify(text)).toBe(full(text));
    }
    expect(read).toBeGreaterThan(200);
  });
});
