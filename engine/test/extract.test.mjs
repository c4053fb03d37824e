// Page decoding and text extraction on their own, with small pages that show each rule.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { importSource } from '../test-support/bundle-source.mjs';

const x = await importSource('src/services/extract.ts');
const LONG = 'This sentence is long enough to count as the text of an article for the reader, with some more words.';

test('charsets: the reply header, the page declaration, a BOM, else UTF-8', () => {
  const latin1 = Buffer.from(`<html><head><meta charset="iso-8859-1"></head><body><p>città perché</p></body></html>`, 'latin1');
  const cases = [
    ['declared in the page', latin1, 'text/html', null, /città perché/],
    ['named by the reply', Buffer.from('<p>città</p>', 'latin1'), 'text/html', 'ISO-8859-1', /città/],
    ['the reply wins over the page', Buffer.from('<meta charset="utf-8"><p>città</p>', 'latin1'), 'text/html', 'iso-8859-1', /città/],
    ['UTF-8 by default', Buffer.from('<p>città ☃</p>', 'utf8'), 'text/html', null, /città ☃/],
    ['plain text with a BOM', Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('città', 'utf8')]), 'text/plain', 'iso-8859-1', /^\uFEFF?città$/],
  ];
  for (const [name, body, type, charset, expected] of cases) assert.match(x.decodePage(body, type, charset), expected, name);
});

test('paragraphs: blocks and line breaks end them, blanks collapse, scripts and styles are left out', () => {
  const html = `<html><head><title> The   title </title><style>p{}</style></head><body>
    <script>var hidden = 1;</script>
    <article><h1>Heading</h1><p>${LONG}</p><p>Second <b>bold</b>
      part<br>after break</p><ul><li>One</li><li>Two</li></ul><p>   </p></article></body></html>`;
  const extracted = x.extractText(html, 'text/html', 'https://example.org/a');
  assert.equal(extracted.extractor, 'readability');
  assert.equal(extracted.title, 'The title');
  assert.deepEqual(extracted.text.split('\n\n'), ['Heading', LONG, 'Second bold part', 'after break', 'One', 'Two']);
  assert.ok(!extracted.text.includes('hidden'));
});

test('plain text keeps its blank-line paragraphs; an empty page has no text', () => {
  assert.deepEqual(x.extractText('a  b\nc\n\n\n d ', 'text/plain', 'u'), { text: 'a b c\n\nd', extractor: 'plain-text', title: '' });
  assert.equal(x.extractText('<html><body></body></html>', 'text/html', 'u').text, '');
});

test('a deeply nested page is walked without running out of stack', () => {
  const html = `<html><body>${'<div>'.repeat(20000)}deep text${'</div>'.repeat(20000)}</body></html>`;
  assert.match(x.extractText(html, 'text/html', 'u').text, /deep text/);
});
