import type { ReactNode } from 'react';
import { safeExternalUrl } from './api';

export interface CitationPiece {
  text: string;
  /** Set when the piece is a valid marker whose source has a safe address. */
  href?: string;
}

const MARKER = /(\[\d+\])/;

/**
 * Splits an answer into plain pieces and numbered markers. A marker [n] links to source n (counted from 1)
 * only when that source exists and its address is http or https; everything else stays text.
 */
export function splitCitationMarkers(text: string, sources: ReadonlyArray<{ url?: unknown }>): CitationPiece[] {
  const pieces: CitationPiece[] = [];
  for (const part of text.split(MARKER)) {
    if (part === '') continue;
    const marker = /^\[(\d+)\]$/.exec(part);
    if (marker) {
      const n = Number(marker[1]);
      const href = n >= 1 && n <= sources.length ? safeExternalUrl(sources[n - 1]?.url) : null;
      pieces.push(href ? { text: part, href } : { text: part });
    } else {
      pieces.push({ text: part });
    }
  }
  return pieces;
}

/** An answer text with its valid numbered markers as links that open outside the window. */
export function renderCitationMarkers(text: string, sources: ReadonlyArray<{ url?: unknown }>): ReactNode[] {
  return splitCitationMarkers(text, sources).map((piece, index) =>
    piece.href ? (
      <a key={index} href={piece.href} target="_blank" rel="noreferrer noopener" style={{ color: 'var(--link-alt)' }}>
        {piece.text}
      </a>
    ) : (
      <span key={index}>{piece.text}</span>
    ),
  );
}
