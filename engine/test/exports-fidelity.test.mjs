// Exported files read as the view reads: every script and emoji in the PDF's text, footnote marks after the
// titles they follow, a Markdown file where no section's text reaches past its section, and no screen hint.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fromMarkdown } from 'mdast-util-from-markdown';
import { gfmFromMarkdown } from 'mdast-util-gfm';
import { gfm } from 'micromark-extension-gfm';
import { toString } from 'mdast-util-to-string';
import { ok, startEngine } from './helpers.mjs';
import { importSource } from '../test-support/bundle-source.mjs';
import { startFixturePages } from '../test-support/research-fakes.mjs';

let engine;
let pages;
let tmp;
before(async () => {
  pages = await startFixturePages();
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-fidelity-'));
  engine = await startEngine({ env: { NODE_ENV: 'test', TESSARIND_FETCH_ALLOW: pages.hostPort } });
});
after(async () => {
  await engine?.stop();
  await pages?.stop();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

const newMap = async (title) => (await ok(engine, 'POST', '/api/maps', { title })).map;
const addNode = async (map, parentId, title, markdown = '', notes = []) =>
  (await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId, title, type: 'node', contentJson: { markdown, notes } })).node;
const place = (node, y) => ok(engine, 'PATCH', `/api/nodes/${node.id}`, { positionX: 160, positionY: y });

async function download(mapId, format, lang = 'en') {
  const reply = await fetch(`${engine.baseUrl}/api/export/map/${encodeURIComponent(mapId)}?format=${format}&lang=${lang}`);
  assert.equal(reply.status, 200, `${format}: ${reply.status}`);
  return Buffer.from(await reply.arrayBuffer());
}

function pdfTool(tool, data, args = []) {
  const file = path.join(tmp, `doc-${Math.random().toString(36).slice(2)}.pdf`);
  fs.writeFileSync(file, data);
  try {
    return execFileSync(tool, [...args, file, ...(tool === 'pdftotext' ? ['-'] : [])], { encoding: 'utf8' });
  } finally {
    fs.rmSync(file, { force: true });
  }
}
const pdfText = (data) => pdfTool('pdftotext', data).replace(/\f/g, '\n').replace(/\s+/g, ' ');
const parseMarkdown = (text) => fromMarkdown(text, { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] });

/** Each piece found in the text, in this order. */
function assertInOrder(text, pieces) {
  let at = 0;
  for (const piece of pieces) {
    const found = text.indexOf(piece, at);
    assert.ok(found >= 0, `"${piece}" after position ${at} in: ${text}`);
    at = found + piece.length;
  }
}

const HINTS = [
  'The document grows out of the map',
  'Il documento nasce dalla mappa',
];

describe('exports a reader can trust', () => {
  test('every script and emoji reaches the PDF text, in titles, bodies, notes, quotes and source titles', async () => {
    const scripts = [
      { name: 'Greek', title: 'Ιστορία της Αθήνας', body: 'Η **ακρόπολη** είναι _ψηλή_.', note: 'σημείωση εδώ', quote: 'ελληνικό απόσπασμα', source: 'Πηγή ελληνική' },
      { name: 'Chinese', title: '中文历史', body: '长城是**古代**的建筑。', note: '注释在这里', quote: '中文引文', source: '历史资料' },
      { name: 'Japanese', title: '日本の歴史', body: 'ひらがなとカタカナの_文章_です。', note: 'メモはここ', quote: '日本語の引用', source: '歴史の資料' },
      { name: 'Korean', title: '한국어 역사', body: '한글은 **아름다운** 글자입니다.', note: '여기 메모', quote: '한국어 인용', source: '역사 자료' },
      { name: 'emoji', title: 'Idee 🧠 nuove', body: 'Un razzo 🚀 e una stella ✨.', note: 'nota 📚', quote: 'citazione 🔬', source: 'Fonte 🌍' },
    ];
    const map = await newMap('Scritture 🧠 文字');
    for (const [i, s] of scripts.entries()) {
      const node = await addNode(map, map.rootNodeId, s.title, s.body, [s.note]);
      await place(node, i * 200);
      const { source } = await ok(engine, 'POST', '/api/sources/visit', { url: pages.url(`/article-utf8?${i}`), title: s.source });
      await ok(engine, 'POST', '/api/sources/cite', { nodeId: node.id, sourceId: source.id, quote: s.quote, locator: null });
    }
    const pdf = await download(map.id, 'pdf');
    const text = pdfText(pdf);
    assert.ok(text.startsWith('Scritture 🧠 文字'), text.slice(0, 80));
    const sectionPieces = scripts.flatMap((s, i) => [`${s.title} [${i + 1}]`, toPlain(s.body), `Note — ${s.note}`]);
    const notePieces = scripts.flatMap((s, i) => [`[${i + 1}] "${s.quote}" — Source: ${s.source}`]);
    const bibliography = scripts.flatMap((s, i) => [`${s.source} —`, `cited in [${i + 1}]`]);
    assertInOrder(text, [...sectionPieces, 'Notes', ...notePieces, 'Bibliography', ...bibliography]);

    // DejaVu for what it covers; the two fallback faces only for what it lacks, all embedded.
    const fonts = pdfTool('pdffonts', pdf).trim().split('\n').slice(2).join('\n');
    for (const face of ['DejaVuSans-Bold', 'DejaVuSans ', 'WenQuanYi', 'Symbola']) assert.match(fonts, new RegExp(`${face}.*\\byes\\b`), fonts);
  });

  test('footnote marks follow the title they belong to, on its line and past its last letter', async () => {
    const map = await newMap('Segni');
    const node = await addNode(map, map.rootNodeId, 'Un titolo abbastanza lungo 中文 🧠');
    const { source } = await ok(engine, 'POST', '/api/sources/visit', { url: pages.url('/article-utf8'), title: 'Fonte' });
    for (const quote of ['uno', 'due']) await ok(engine, 'POST', '/api/sources/cite', { nodeId: node.id, sourceId: source.id, quote, locator: null });
    const pdf = await download(map.id, 'pdf');
    const words = [...pdfTool('pdftotext', pdf, ['-bbox']).matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map(
      ([, x0, y0, x1, y1, word]) => ({ x0: Number(x0), y0: Number(y0), x1: Number(x1), y1: Number(y1), word }),
    );
    const last = words.find((w) => w.word === '🧠');
    const marks = words.filter((w) => w.word === '[1]' || w.word === '[2]');
    assert.ok(last, JSON.stringify(words.slice(0, 20)));
    assert.equal(marks.length >= 2, true, JSON.stringify(words.slice(0, 20)));
    const [one, two] = marks;
    // Same line as the title, each after what comes before it.
    for (const mark of [one, two]) assert.ok(mark.y1 > last.y0 && mark.y0 < last.y1, `${JSON.stringify(mark)} beside ${JSON.stringify(last)}`);
    assert.ok(one.x0 >= last.x1, `[1] at ${one.x0} starts before the title ends at ${last.x1}`);
    assert.ok(two.x0 >= one.x1, `[2] at ${two.x0} starts before [1] ends at ${one.x1}`);
  });

  test('a section with an unclosed fence, a top-level heading and raw HTML leaves every later part of the Markdown intact', async () => {
    const map = await newMap('Isolamento');
    const first = await addNode(map, map.rootNodeId, 'Prima', '# Titolo interno\n\nTesto con <b>html</b> e <i>altro</i>.\n\n<div>blocco</div>\n\n[^1]\n\n[^1]: nota privata\n\n```js\nconst aperto = true;\n## non un titolo');
    const deep = await addNode(map, first.id, 'Figlia', '## Sotto\n\n###### Profondo');
    const second = await addNode(map, map.rootNodeId, 'Seconda', 'Testo *normale*.');
    await place(first, 0);
    await place(second, 400);
    const { source } = await ok(engine, 'POST', '/api/sources/visit', { url: pages.url('/article-utf8'), title: 'Fonte' });
    for (const node of [first, deep, second]) await ok(engine, 'POST', '/api/sources/cite', { nodeId: node.id, sourceId: source.id, quote: `da ${node.title}`, locator: null });

    const md = (await download(map.id, 'md')).toString('utf8');
    const tree = parseMarkdown(md);
    const headings = [];
    const visit = (node) => {
      if (node.type === 'heading') headings.push([node.depth, toString(node)]);
      if (node.type !== 'code' && node.children) node.children.forEach(visit);
    };
    visit(tree);
    // The root is h2 and its children h3: a section's own headings sit below its heading; past h6 they are bold text.
    assert.deepEqual(headings, [
      [1, 'Isolamento'],
      [2, 'Isolamento'],
      [3, 'Prima'],
      [4, 'Titolo interno'],
      [4, 'Figlia'],
      [6, 'Sotto'],
      [3, 'Seconda'],
      [2, 'Notes'],
      [2, 'Bibliography'],
    ]);
    assert.ok(tree.children.some((n) => n.type === 'paragraph' && n.children[0]?.type === 'strong' && toString(n) === 'Profondo'), md);
    // The open fence is closed inside its section: its text is code, and nothing after it is.
    const code = tree.children.filter((n) => n.type === 'code');
    assert.deepEqual(code.map((c) => c.value), ['const aperto = true;\n## non un titolo']);
    // Raw HTML is text, as the view and the PDF show it.
    assert.ok(!tree.children.some((n) => n.type === 'html'), md);
    assert.ok(toString(tree).includes('Testo con <b>html</b> e <i>altro</i>.'), md);
    assert.ok(toString(tree).includes('<div>blocco</div>'), md);
    // The document's footnotes are the citations, numbered 1 to 3; the section's own note keeps a label of its own.
    const definitions = tree.children.filter((n) => n.type === 'footnoteDefinition');
    const numbered = definitions.filter((d) => /^\d+$/.test(d.identifier));
    assert.deepEqual(numbered.map((d) => [d.identifier, toString(d).split(' — ')[0]]), [['1', '"da Prima"'], ['2', '"da Figlia"'], ['3', '"da Seconda"']]);
    assert.equal(definitions.filter((d) => toString(d) === 'nota privata').length, 1);
    assert.ok(!definitions.some((d) => d.identifier === '1' && toString(d) === 'nota privata'), md);
    const bibliography = tree.children.at(-1);
    assert.equal(bibliography.type, 'list', md);
    assert.match(toString(bibliography), /Fonte — http.* — cited in \[1\], \[2\], \[3\]$/);

    // The PDF keeps the same levels: the inner heading is smaller than its section's, larger than body text.
    const pdf = await download(map.id, 'pdf');
    assertInOrder(pdfText(pdf), ['Prima [1]', 'Titolo interno', '<b>html</b>', 'const aperto = true;', '## non un titolo', 'Figlia [2]', 'Sotto', 'Profondo', 'Seconda [3]']);
  });

  test('each character goes to the first face that has it; a missing fallback face is named with its package', async () => {
    const { PdfFonts, FALLBACK_FACES } = await importSource('src/services/document/pdf-fonts.ts');
    const fonts = new PdfFonts(path.resolve('node_modules/dejavu-fonts-ttf/ttf'));
    const cases = [
      ['Città è Ελληνικά', 'regular', [['Città è Ελληνικά', 'regular']]],
      ['Storia 中文 e 한국어', 'bold', [['Storia ', 'bold'], ['中文 ', 'cjk'], ['e ', 'bold'], ['한국어', 'cjk']]],
      ['idea 🧠 nuova', 'italic', [['idea ', 'italic'], ['🧠 ', 'symbols'], ['nuova', 'italic']]],
      // A variation selector no face draws is left out rather than drawn as a box.
      ['ok ✔\uFE0F fine', 'mono', [['ok ✔ fine', 'mono']]],
    ];
    for (const [text, style, runs] of cases) {
      const got = fonts.split(text, style).map((r) => [r.text, r.face]);
      const merged = got.reduce((out, [t, f]) => (out.length && out.at(-1)[1] === f ? (out.at(-1)[0] += t, out) : [...out, [t, f]]), []);
      assert.deepEqual(merged, runs, text);
    }
    const gone = FALLBACK_FACES.map((f, i) => (i === 0 ? { ...f, file: path.join(tmp, 'nowhere.ttc') } : f));
    assert.throws(() => new PdfFonts(path.resolve('node_modules/dejavu-fonts-ttf/ttf'), gone), (error) => {
      assert.match(error.message, /^PDF fonts missing: .*nowhere\.ttc \(Debian package fonts-wqy-microhei\)$/);
      return true;
    });
  });

  test('no file carries the screen hint, in either language', async () => {
    const map = await newMap('Senza suggerimenti');
    await addNode(map, map.rootNodeId, 'Sezione', 'Testo.');
    for (const lang of ['it', 'en']) {
      for (const format of ['md', 'json', 'pdf']) {
        const body = await download(map.id, format, lang);
        const text = format === 'pdf' ? pdfText(body) : body.toString('utf8');
        for (const hint of HINTS) assert.ok(!text.includes(hint), `${format}/${lang} holds "${hint}"`);
        assert.ok(text.includes('Sezione'), `${format}/${lang}`);
      }
    }
  });
});

/** The text a reader sees of a small Markdown body. */
function toPlain(markdown) {
  return toString(parseMarkdown(markdown));
}
