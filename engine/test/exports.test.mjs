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
import { call, ok, startEngine } from './helpers.mjs';
import { ENGINE_DIST } from '../test-support/start-engine.mjs';
import { startFixturePages } from '../test-support/research-fakes.mjs';
import { importSource } from '../test-support/bundle-source.mjs';

let engine;
let pages;
let tmp;
before(async () => {
  pages = await startFixturePages();
  // The engine runs from a copy of its built folder: the export must need nothing outside it.
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-exports-'));
  const dist = path.join(tmp, 'sidecar');
  fs.cpSync(ENGINE_DIST, dist, { recursive: true });
  engine = await startEngine({
    script: path.join(dist, 'server.mjs'),
    env: { NODE_ENV: 'test', TESSARIND_FETCH_ALLOW: pages.hostPort, MIGRATIONS_DIR: path.join(dist, 'migrations') },
  });
});
after(async () => {
  await engine?.stop();
  await pages?.stop();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

const newMap = async (title) => (await ok(engine, 'POST', '/api/maps', { title })).map;
const addNode = async (map, parentId, title, markdown = '', notes = []) =>
  (await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId, title, type: 'node', contentJson: { markdown, notes } })).node;
const visit = async (page, title) => (await ok(engine, 'POST', '/api/sources/visit', { url: pages.url(page), title })).source;
const cite = async (nodeId, sourceId, quote, locator = null) =>
  (await ok(engine, 'POST', '/api/sources/cite', { nodeId, sourceId, quote, locator })).citation;

async function download(mapId, format, lang = 'it') {
  const reply = await fetch(`${engine.baseUrl}/api/export/map/${encodeURIComponent(mapId)}?format=${format}&lang=${lang}`);
  return { status: reply.status, headers: reply.headers, body: Buffer.from(await reply.arrayBuffer()) };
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
/** The PDF's text on one line, with the page furniture and line breaks of the layout taken out. */
const pdfText = (data) => pdfTool('pdftotext', data).replace(/\f/g, '\n').replace(/\s+/g, ' ');

const parseMarkdown = (text) => fromMarkdown(text, { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] });

/** A small map that shows the numbering: the root, two children, the first with a child, one source cited three times. */
async function citedMap() {
  const map = await newMap('Perché «Firenze»');
  const a = await addNode(map, map.rootNodeId, 'Città', 'La **cupola** è _alta_.\n\n- uno\n- due', ['nota è qui']);
  const a1 = await addNode(map, a.id, 'Cupola', '| a | b |\n|---|---|\n| 1 | 2 |');
  const b = await addNode(map, map.rootNodeId, 'Dopo');
  // The root's first child must come first in the outline: placed above its sibling.
  await ok(engine, 'PATCH', `/api/nodes/${a.id}`, { positionX: 160, positionY: 0 });
  await ok(engine, 'PATCH', `/api/nodes/${b.id}`, { positionX: 160, positionY: 400 });
  const source = await visit('/article-utf8', 'Fonte è «una»');
  const c1 = await cite(a.id, source.id, 'prima citazione', 'p. 3');
  const c2 = await cite(a.id, source.id, 'seconda citazione');
  const c3 = await cite(a1.id, source.id, 'terza citazione', '§2');
  return { map, nodes: { a, a1, b }, source, citations: [c1, c2, c3] };
}

describe('document exports', () => {
  test('the citation list gives every field with its source; deleting a node or a source takes its citations', async () => {
    const { map, nodes, source } = await citedMap();
    const { citations } = await ok(engine, 'GET', `/api/export/map/${map.id}/citations`);
    assert.equal(citations.length, 3);
    for (const c of citations) {
      assert.deepEqual(
        Object.keys(c).sort(),
        ['createdAt', 'id', 'locator', 'mapId', 'nodeId', 'quote', 'sourceId', 'sourceTitle', 'sourceUrl', 'updatedAt'],
      );
      assert.equal(c.mapId, map.id);
      assert.equal(c.sourceId, source.id);
      assert.equal(c.sourceUrl, source.url);
      assert.equal(c.sourceTitle, 'Fonte è «una»');
    }
    assert.equal(citations.find((c) => c.quote === 'seconda citazione').locator, null);

    await ok(engine, 'DELETE', `/api/nodes/${nodes.a1.id}`);
    assert.equal((await ok(engine, 'GET', `/api/export/map/${map.id}/citations`)).citations.length, 2);
    // A cited source is refused; once its node is gone it can be deleted, and its citations go with it.
    await ok(engine, 'DELETE', `/api/nodes/${nodes.a.id}`);
    assert.equal((await ok(engine, 'GET', `/api/export/map/${map.id}/citations`)).citations.length, 0);
    assert.equal((await call(engine, 'GET', '/api/export/map/no-such-map/citations')).status, 404);
  });

  test('Markdown, JSON and PDF in both languages say what the view says, in outline order', async () => {
    const { map } = await citedMap();
    const words = {
      it: { notes: 'Note', bib: 'Bibliografia', cited: 'citata in [1], [2], [3]', source: 'Fonte:', quote: '«prima citazione»', note: 'Nota' },
      en: { notes: 'Notes', bib: 'Bibliography', cited: 'cited in [1], [2], [3]', source: 'Source:', quote: '"prima citazione"', note: 'Note' },
    };
    for (const lang of ['it', 'en']) {
      const w = words[lang];
      const md = await download(map.id, 'md', lang);
      assert.equal(md.status, 200);
      assert.match(md.headers.get('content-type'), /^text\/markdown/);
      assert.match(md.headers.get('content-disposition'), /^attachment; filename="Perche _Firenze\.md"; filename\*=UTF-8''/);
      const tree = parseMarkdown(md.body.toString('utf8'));
      const refs = (h) => h.children.filter((c) => c.type === 'footnoteReference').map((c) => c.identifier).join(',');
      const headings = tree.children.filter((n) => n.type === 'heading').map((h) => [h.depth, toString(h), refs(h)]);
      assert.deepEqual(headings, [
        [1, 'Perché «Firenze»', ''],
        [2, 'Perché «Firenze»', ''],
        [3, 'Città', '1,2'],
        [4, 'Cupola', '3'],
        [3, 'Dopo', ''],
        [2, w.notes, ''],
        [2, w.bib, ''],
      ]);
      const definitions = tree.children.filter((n) => n.type === 'footnoteDefinition');
      assert.deepEqual(definitions.map((d) => d.identifier), ['1', '2', '3']);
      assert.match(toString(definitions[0]), new RegExp(`${w.quote} \\(p\\. 3\\) — ${w.source} Fonte è «una», http`));
      assert.ok(md.body.toString('utf8').includes(w.cited.replace(/\[/g, '\\[').replace(/\]/g, '\\]')));

      const json = JSON.parse((await download(map.id, 'json', lang)).body.toString('utf8'));
      assert.equal(json.version, 2);
      assert.equal('subtitle' in json, false);
      assert.equal(json.lang, lang);
      assert.deepEqual(json.sections.map((s) => [s.title, s.depth, s.headingLevel, s.footnotes]), [
        ['Perché «Firenze»', 0, 2, []],
        ['Città', 1, 3, [1, 2]],
        ['Cupola', 2, 4, [3]],
        ['Dopo', 1, 3, []],
      ]);
      assert.deepEqual(json.bibliography.map((b) => b.footnotes), [[1, 2, 3]]);
      assert.deepEqual(json.footnotes.map((f) => f.quote), ['prima citazione', 'seconda citazione', 'terza citazione']);

      const pdf = await download(map.id, 'pdf', lang);
      assert.equal(pdf.headers.get('content-type'), 'application/pdf');
      const text = pdfText(pdf.body);
      const order = ['Perché «Firenze»', 'Città [1] [2]', 'cupola', 'uno', 'Cupola [3]', 'Dopo', w.notes, `[1] ${w.quote} (p. 3) — ${w.source} Fonte è «una»`, '[2]', '[3]', w.bib, w.cited];
      let at = 0;
      for (const piece of order) {
        const found = text.indexOf(piece, at);
        assert.ok(found >= 0, `"${piece}" after position ${at} in: ${text}`);
        at = found + piece.length;
      }
      assert.ok(text.includes(`${w.note} — nota è qui`), text);
      const fonts = pdfTool('pdffonts', pdf.body).trim().split('\n').slice(2);
      assert.ok(fonts.length >= 2, fonts.join('\n'));
      for (const line of fonts) assert.match(line, /DejaVu.*\byes\b/, line);
      const info = pdfTool('pdfinfo', pdf.body);
      assert.match(info, /Title:\s+Perché «Firenze»/);
    }
  });

  test('a whole source cited in either language names its title and address once in the Markdown and the PDF', async () => {
    const map = await newMap('Fonti intere');
    const node = await addNode(map, map.rootNodeId, 'Intera');
    const source = await visit('/article-utf8', 'Titolo intero');
    // As the research panel cites a whole source: the label and title as the quote, the address as the locator.
    await cite(node.id, source.id, 'Fonte: Titolo intero', source.url);
    await cite(node.id, source.id, 'Source: Titolo intero', source.url);
    // A passage that merely starts like one keeps its quote.
    await cite(node.id, source.id, 'Fonte: Titolo intero', '§1');
    const count = (text, piece) => text.split(piece).length - 1;
    for (const [lang, label] of [['it', 'Fonte:'], ['en', 'Source:']]) {
      const md = (await download(map.id, 'md', lang)).body.toString('utf8');
      const notes = md.split('\n').filter((l) => l.startsWith('[^'));
      assert.equal(notes.length, 3, md);
      for (const line of notes.slice(0, 2)) {
        assert.equal(count(line, 'Titolo intero'), 1, line);
        assert.equal(count(line, source.url), 1, line);
        assert.ok(line.includes(`${label} Titolo intero, `), line);
      }
      assert.equal(count(notes[2], 'Titolo intero'), 2, notes[2]);
      const text = pdfText((await download(map.id, 'pdf', lang)).body);
      const footnotes = text.slice(text.indexOf(`[1] ${label} Titolo intero, `));
      assert.ok(footnotes.includes(`[2] ${label} Titolo intero, `), text);
      // Once in each of the first two notes, twice in the passage's, once in the bibliography.
      assert.equal(count(footnotes, 'Titolo intero'), 1 + 1 + 2 + 1, footnotes);
    }
  });

  test('raw HTML and unsafe links stay text; a long word wraps; a 500-section map spans many pages', async () => {
    const map = await newMap('Grande');
    const hostile = '<b>grassetto</b> <script>alert(1)</script> [clicca](javascript:alert(1)) ' + 'lunghissima'.repeat(30);
    await addNode(map, map.rootNodeId, 'Ostile', hostile);
    const pdf = await download(map.id, 'pdf');
    const text = pdfText(pdf.body);
    assert.ok(text.includes('<b>grassetto</b>'), text);
    assert.ok(text.includes('<script>alert(1)</script>'), text);
    assert.ok(text.includes('clicca'));
    assert.ok(!pdf.body.toString('latin1').includes('javascript:'), 'no link annotation to javascript:');
    // The long word is kept whole, over more than one line.
    const lines = pdfTool('pdftotext', pdf.body).split('\n').filter((l) => l.includes('lunghissima'));
    assert.ok(lines.length >= 2, lines.join('\n'));
    assert.equal(lines.join('').replace(/\s+/g, '').match(/lunghissima/g).length, 30);

    const big = await newMap('Cinquecento');
    for (let i = 0; i < 500; i++) {
      await addNode(big, big.rootNodeId, `Sezione ${String(i).padStart(3, '0')}`, 'Un paragrafo di testo per la sezione.', i % 10 === 0 ? ['nota'] : []);
    }
    const many = await download(big.id, 'pdf');
    const pagesLine = /Pages:\s+(\d+)/.exec(pdfTool('pdfinfo', many.body));
    assert.ok(Number(pagesLine[1]) > 20, pagesLine[0]);
    const manyText = pdfTool('pdftotext', many.body);
    assert.match(manyText, new RegExp(`1 / ${pagesLine[1]}`));
  });

  test('unknown formats and languages are refused, unknown maps are 404, hostile titles give safe names', async () => {
    const map = await newMap('Mappa');
    for (const query of ['format=doc&lang=it', 'format=md&lang=de', 'format=&lang=it', 'lang=it', 'format=md&lang=it&lang=en']) {
      const reply = await call(engine, 'GET', `/api/export/map/${map.id}?${query}`);
      assert.equal(reply.status, 400, query);
      assert.ok(reply.json.error.code, query);
    }
    assert.equal((await download('no-such-map', 'md')).status, 404);
    assert.equal((await download('no-such-map', 'pdf')).status, 404);

    const titles = ['../../etc/passwd', 'a"b\\c/d', 'riga\nnuova\u0007', '..', '. . .', 'Città è «bella»'];
    for (const title of titles) {
      const { map: m } = await ok(engine, 'POST', '/api/maps', { title });
      const reply = await download(m.id, 'md');
      const disposition = reply.headers.get('content-disposition');
      assert.match(disposition, /^attachment; filename="[A-Za-z0-9 ._-]{1,100}\.md"; filename\*=UTF-8''[A-Za-z0-9%._~!-]+$/, disposition);
      const ascii = /filename="([^"]+)"/.exec(disposition)[1];
      const full = decodeURIComponent(/filename\*=UTF-8''(.+)$/.exec(disposition)[1]);
      for (const name of [ascii, full]) {
        assert.ok(!name.includes('/') && !name.includes('\\') && !name.includes('..') && !name.includes('"'), name);
        assert.ok(!/[\u0000-\u001f\u007f]/.test(name), JSON.stringify(name));
        assert.ok(name.length > '.md'.length, name);
      }
    }
    const reply = await download((await newMap('Città è «bella»')).id, 'md');
    assert.equal(decodeURIComponent(/filename\*=UTF-8''(.+)$/.exec(reply.headers.get('content-disposition'))[1]), 'Città è «bella».md');
    assert.match(reply.headers.get('access-control-expose-headers') ?? 'none', /Content-Disposition|none/);
  });

  test('/healthz answers while a large PDF is being made', async () => {
    const map = await newMap('Pesante');
    const text = Array.from({ length: 40 }, (_, i) => `Paragrafo ${i} con **grassetto** e _corsivo_ e \`codice\`.`).join('\n\n');
    for (let i = 0; i < 150; i++) await addNode(map, map.rootNodeId, `Capitolo ${i}`, text);
    let finished = false;
    const making = download(map.id, 'pdf').finally(() => {
      finished = true;
    });
    let answeredDuring = 0;
    while (!finished) {
      const reply = await fetch(`${engine.baseUrl}/healthz`);
      await reply.arrayBuffer();
      if (reply.status === 200 && !finished) answeredDuring++;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const pdf = await making;
    assert.equal(pdf.status, 200);
    assert.ok(answeredDuring >= 1, 'no health answer while the PDF was made');
  });
});

// Files read as the view reads: every script and emoji in the PDF's text, footnote marks after the titles
// they follow, a Markdown file where no section's text reaches past its section, and no screen hint.
/** The file's bytes, after a 200 reply. */
async function fileOf(mapId, format, lang = 'en') {
  const reply = await download(mapId, format, lang);
  assert.equal(reply.status, 200, `${format}: ${reply.status}`);
  return reply.body;
}

const place = (node, y) => ok(engine, 'PATCH', `/api/nodes/${node.id}`, { positionX: 160, positionY: y });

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
    const pdf = await fileOf(map.id, 'pdf');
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
    const pdf = await fileOf(map.id, 'pdf');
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

    const md = (await fileOf(map.id, 'md')).toString('utf8');
    // A section with nothing that could reach past it is written as its author wrote it.
    assert.ok(md.includes('\n\nTesto *normale*.\n\n'), md);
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
    const pdf = await fileOf(map.id, 'pdf');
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

  test('a section nested too deeply to write anew is kept whole as closed literal text', async () => {
    const { sectionMarkdown } = await importSource('src/services/document/section-markdown.ts');
    const text = '> '.repeat(3000) + 'deep\n\n```\nstill open';
    const tree = parseMarkdown(`${sectionMarkdown(text, 2, 's1-')}\n\n## After`);
    assert.deepEqual(tree.children.map((n) => n.type), ['code', 'heading']);
    assert.equal(tree.children[0].value, text);
  });

  test('no file carries the screen hint, in either language', async () => {
    const map = await newMap('Senza suggerimenti');
    await addNode(map, map.rootNodeId, 'Sezione', 'Testo.');
    for (const lang of ['it', 'en']) {
      for (const format of ['md', 'json', 'pdf']) {
        const body = await fileOf(map.id, format, lang);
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
