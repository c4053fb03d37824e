import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import type { DocumentSection as Section } from '@common/document';
import type { NodeRecord } from '@common/records';
import { node } from '../map/test/fixtures';
import { DocumentSection, type SectionActions } from './DocumentSection';
import { MARKUP_SECTION_ATTR, sectionHtml, type SectionLabels } from './sectionHtml';

const LABELS: SectionLabels = {
  dragTitleHint: 'Trascina <qui> il "titolo"',
  dragBodyHint: "Rilascia sull'intestazione",
  editSection: 'Modifica',
  editSectionTitle: 'Modifica & salva',
  askAi: 'Chiedi',
  askAiTitle: 'Chiedi all’assistente',
  emptySection: 'Sezione vuota',
  noteLabel: 'Nota',
};
const NONE = () => undefined;
const ACTIONS: SectionActions = {
  edit: NONE,
  editorChange: NONE,
  editorClose: NONE,
  askAi: NONE,
  dragStart: NONE,
  overHeading: NONE,
  dropOnHeading: NONE,
  overBody: NONE,
  dropOnBody: NONE,
  dragEnd: NONE,
};

/** The markup with every tag's attributes in one order, and without the attribute only the markup carries. */
function normalised(html: string): string {
  return html
    .replace(new RegExp(` ${MARKUP_SECTION_ATTR}="[^"]*"`, 'g'), '')
    .replace(/<([a-z0-9]+)((?: [a-z-]+="[^"]*")*)>/g, (_, tag: string, attrs: string) => {
      const sorted = (attrs.match(/ [a-z-]+="[^"]*"/g) ?? []).sort().join('');
      return `<${tag}${sorted}>`;
    });
}

const section = (extra: Partial<NodeRecord>, level: number | null, footnotes: number[] = []): Section<NodeRecord> => ({
  node: node('n<1>', 'root', extra),
  depth: 1,
  level,
  footnotes,
});

describe('a section given as markup', () => {
  it.each([
    { case: 'a heading and a plain body', s: section({ title: 'Storia', contentJson: { markdown: 'Un paragrafo con **grassetto**.\n\n- uno\n- due' } }, 2) },
    { case: 'every heading level', s: section({ title: 'Livello', contentJson: { markdown: '# Sotto\n\ntesto' } }, 6) },
    { case: 'a section deeper than h6', s: section({ title: 'Profondo', contentJson: { markdown: 'testo' } }, null) },
    { case: 'the root, which does not drag', s: section({ type: 'root', title: 'Radice', contentJson: { markdown: 'testo' } }, 2) },
    { case: 'footnote marks', s: section({ title: 'Citata', contentJson: { markdown: 'testo' } }, 3, [4, 12]) },
    { case: 'notes', s: section({ title: 'Note', contentJson: { markdown: 'testo', notes: ['prima <nota>', 'seconda & "ultima"'] } }, 3) },
    { case: 'an empty body', s: section({ title: 'Vuota', contentJson: { markdown: '  \n' } }, 4) },
    { case: 'text to escape', s: section({ title: `<b>"Tom" & Jerry's</b>`, contentJson: { markdown: "Disse \"sì\" e l'altro > tutti", notes: ['&lt; già <scritto>'] } }, 5, [1]) },
    {
      case: 'links, code, a quote and a table',
      s: section({ title: 'Fonti', contentJson: { markdown: 'Una [fonte](https://example.org/a) e `x < y`.\n\n> Citato.\n\n| A | B |\n| --- | ---: |\n| 1 | 2 |' } }, 3),
    },
  ])('is the markup React renders for $case', ({ s }) => {
    const html = sectionHtml(s, LABELS);
    expect(html).not.toBeNull();
    const react = renderToStaticMarkup(
      <DocumentSection section={s} editorText={null} headingMark={null} bodyMarked={false} labels={LABELS} actions={ACTIONS} />,
    );
    expect(normalised(html as string)).toBe(normalised(react));
  });

  it('is not given for a text that needs the full Markdown pipeline', () => {
    expect(sectionHtml(section({ contentJson: { markdown: '1. primo\n2. secondo' } }, 2), LABELS)).toBeNull();
  });
});
