import { memo } from 'react';
import type { BibliographyEntry, Footnote } from '@common/document';
import { citesWholeSource, footnoteAnchor, sectionAnchor, sourceDisplayTitle } from '@common/document';
import { safeExternalUrl } from '../foundations/api';
import { useTranslate } from '../foundations/i18n';

function SourceLink({ url }: { url: string }) {
  const href = safeExternalUrl(url);
  return href ? (
    <a href={href} target="_blank" rel="noreferrer noopener" className="doc-source-link">
      {url}
    </a>
  ) : (
    <span className="doc-source-link">{url}</span>
  );
}

// Each run of text between elements is built as one string: React makes a text node of every piece, and a long
// document has thousands of these lines.
/** The numbered notes of the document, each pointing back at its section; rendered again only when they change. */
export const DocumentFootnotes = memo(function DocumentFootnotes({ footnotes, onJump }: { footnotes: readonly Footnote[]; onJump(nodeId: string): void }) {
  const t = useTranslate();
  if (footnotes.length === 0) return null;
  return (
    <section data-testid="doc-footnotes" style={{ marginTop: 28, borderTop: '1px solid var(--border-subtle)', paddingTop: 12 }}>
      <h2>{t('writing.notesTitle')}</h2>
      {footnotes.map(({ number, citation }) => (
        <p key={number} id={footnoteAnchor(number)} data-testid="doc-footnote" className="doc-footnote">
          <a
            href={`#${sectionAnchor(citation.nodeId)}`}
            onClick={(e) => {
              e.preventDefault();
              onJump(citation.nodeId);
            }}
          >
            {`[${number}]`}
          </a>
          {` ${citesWholeSource(citation) ? '' : `${t('writing.quote', { text: citation.quote })}${citation.locator ? ` (${citation.locator})` : ''} — `}${t('writing.sourceLabel')} ${sourceDisplayTitle(citation)}, `}
          <SourceLink url={citation.sourceUrl} />
        </p>
      ))}
    </section>
  );
});

/** One entry per cited source, in the order of its first footnote. */
export const DocumentBibliography = memo(function DocumentBibliography({ entries }: { entries: readonly BibliographyEntry[] }) {
  const t = useTranslate();
  if (entries.length === 0) return null;
  return (
    <section data-testid="doc-bibliography" style={{ marginTop: 20 }}>
      <h2>{t('writing.bibliography')}</h2>
      {entries.map((entry) => (
        <p key={entry.sourceId} data-testid="doc-bib-entry" className="doc-footnote">
          {`${entry.title} — `}
          <SourceLink url={entry.url} />
          {` — ${t('writing.citedIn')} ${entry.footnotes.map((n) => `[${n}]`).join(', ')}`}
        </p>
      ))}
    </section>
  );
});
