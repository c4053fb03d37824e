import { describe, expect, it } from 'vitest';
import { buildDocument, citesWholeSource, contentHeadingLevel, type CitationRecord } from '@common/document';
import { attachmentDisposition, downloadBaseName } from '@common/downloadName';

type N = { id: string; title: string; parentId: string | null; positionX: number; positionY: number; type?: string };

function node(id: string, parentId: string | null, y = 0): N {
  return { id, title: id.toUpperCase(), parentId, positionX: 0, positionY: y, type: parentId === null ? 'root' : 'node' };
}

function cite(id: string, nodeId: string, sourceId: string, createdAt: string): CitationRecord {
  return { id, nodeId, sourceId, quote: `q-${id}`, locator: null, createdAt, sourceUrl: `https://s/${sourceId}`, sourceTitle: '' };
}

const chain = Array.from({ length: 8 }, (_, i) => node(`c${i}`, i === 0 ? null : `c${i - 1}`));

describe('the document model', () => {
  it.each([
    {
      name: 'root with two children, the first with a child',
      nodes: [node('r', null), node('a', 'r', 0), node('a1', 'a'), node('b', 'r', 100)],
      citations: [],
      sections: [['r', 0, 2, []], ['a', 1, 3, []], ['a1', 2, 4, []], ['b', 1, 3, []]],
      bibliography: [],
    },
    {
      name: 'an eight-deep chain: h2 to h6, then heading-styled paragraphs',
      nodes: chain,
      citations: [],
      sections: chain.map((n, d) => [n.id, d, d <= 4 ? 2 + d : null, []]),
      bibliography: [],
    },
    {
      name: 'two citations on a node and one on its child from one source make one bibliography entry',
      nodes: [node('r', null), node('a', 'r'), node('a1', 'a')],
      citations: [cite('z', 'a1', 's', '2026-01-01T00:00:00.000Z'), cite('y', 'a', 's', '2026-01-02T00:00:00.000Z'), cite('x', 'a', 's', '2026-01-01T00:00:00.000Z')],
      sections: [['r', 0, 2, []], ['a', 1, 3, [1, 2]], ['a1', 2, 4, [3]]],
      bibliography: [['s', 'https://s/s', [1, 2, 3]]],
      footnoteIds: ['x', 'y', 'z'],
    },
    {
      name: 'ties on createdAt are broken by id; citations outside the outline are skipped; sources in first-footnote order',
      nodes: [node('r', null), node('a', 'r')],
      citations: [cite('c2', 'a', 't', 'same'), cite('c1', 'a', 's', 'same'), cite('c0', 'gone', 'u', ''), cite('c3', 'r', 't', 'later')],
      sections: [['r', 0, 2, [1]], ['a', 1, 3, [2, 3]]],
      bibliography: [['t', 'https://s/t', [1, 3]], ['s', 'https://s/s', [2]]],
      footnoteIds: ['c3', 'c1', 'c2'],
    },
  ])('$name', ({ nodes, citations, sections, bibliography, footnoteIds }) => {
    const doc = buildDocument({ nodes, rootNodeId: nodes[0].id, layoutMode: 'spatial', citations });
    expect(doc.sections.map((s) => [s.node.id, s.depth, s.level, s.footnotes])).toEqual(sections);
    expect(doc.bibliography.map((b) => [b.sourceId, b.title, b.footnotes])).toEqual(bibliography);
    if (footnoteIds) expect(doc.footnotes.map((f) => f.citation.id)).toEqual(footnoteIds);
  });
});

describe('download names from hostile titles', () => {
  it.each([
    ['../../etc/passwd', 'etc_passwd'],
    ['a"b\\c/d', "a'b_c_d"],
    ['riga\nnuova\u0007', 'riga_nuova'],
    ['..', 'mappa'],
    ['', 'mappa'],
    ['   ', 'mappa'],
    ['. . .', 'mappa'],
    ['Città è «bella»', 'Città è «bella»'],
    ['x'.repeat(300), 'x'.repeat(200)],
  ])('%j', (title, base) => {
    expect(downloadBaseName(title)).toBe(base);
    const header = attachmentDisposition(title, 'pdf');
    expect(header).toMatch(/^attachment; filename="[A-Za-z0-9 ._-]{1,100}\.pdf"; filename\*=UTF-8''[A-Za-z0-9%._~!-]+$/);
    const ascii = /filename="([^"]+)"/.exec(header)![1];
    const full = decodeURIComponent(/filename\*=UTF-8''(.+)$/.exec(header)![1]);
    expect(full).toBe(`${base}.pdf`);
    for (const name of [ascii, full]) {
      expect(name).not.toMatch(/[/\\"\u0000-\u001f\u007f]|\.\./);
      expect(name.length).toBeGreaterThan(4);
    }
  });
});

describe('headings inside a section', () => {
  it.each([
    // section level, heading depth, shown level
    [2, 1, 3],
    [2, 4, 6],
    [2, 5, null],
    [3, 1, 4],
    [6, 1, null],
    [null, 1, null],
  ])('under an h%s section, a level-%s heading is shown at %s', (section, depth, shown) => {
    expect(contentHeadingLevel(section, depth)).toBe(shown);
  });
});

describe('a citation of a whole source', () => {
  const url = 'https://example.org/a';
  const whole = { quote: 'Source: Title', locator: url, sourceTitle: 'Title', sourceUrl: url };
  it.each([
    ['made in English', whole, true],
    ['made in Italian', { ...whole, quote: 'Fonte: Title' }, true],
    ['of a source without a title, named by its address', { ...whole, quote: `Fonte: ${url}`, sourceTitle: '' }, true],
    ['a passage that reads like one, with its own locator', { ...whole, locator: '§1' }, false],
    ['a passage without a locator', { ...whole, locator: null }, false],
    ['another quote at the address', { ...whole, quote: 'Source: Other' }, false],
    ['a source retitled since', { ...whole, sourceTitle: 'New title' }, false],
  ])('%s: %s', (_name, citation, expected) => {
    expect(citesWholeSource(citation)).toBe(expected);
  });
});
