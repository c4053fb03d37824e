import { afterEach, describe, expect, it } from 'vitest';
import { languageStore } from '../foundations/i18n';
import { appendQuote, formatMediaDuration, formatMediaSize, formatTimestamp, mediaQuoteBlock, transcriptLocator } from './transcript';

afterEach(() => languageStore.setState({ lang: 'it' }));

describe('times and sizes', () => {
  it.each([
    [0, '0:00'],
    [-5000, '0:00'],
    [999, '0:00'],
    [65_000, '1:05'],
    [600_000, '10:00'],
    [3_725_000, '1:02:05'],
  ])('formatTimestamp(%d) = %s', (ms, text) => expect(formatTimestamp(ms)).toBe(text));

  it.each([
    [undefined, '—'],
    [null, '—'],
    [Number.NaN, '—'],
    [3725, '1:02:05'],
    [2.9996, '0:03'],
  ])('formatMediaDuration(%s) = %s', (seconds, text) => expect(formatMediaDuration(seconds)).toBe(text));

  it.each([
    [undefined, '—'],
    [0, '1 KB'],
    [300, '1 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [2_097_152_000, '2000.0 MB'],
  ])('formatMediaSize(%s) = %s', (bytes, text) => expect(formatMediaSize(bytes)).toBe(text));
});

describe('transcriptLocator', () => {
  const segments = [
    { startMs: 0, endMs: 65_000, text: 'Buongiorno a tutti.' },
    { startMs: 65_000, endMs: 72_000, text: 'Il testimone   ha visto\nla macchina rossa.' },
    { startMs: 72_000, endMs: 80_000, text: 'Poi è andato via.' },
    { startMs: 5_200, endMs: 5_900, text: 'Breve.' },
  ];
  it.each([
    ['inside one segment, blanks collapsed', 'ha visto la  macchina', '[1:05–1:12]'],
    ['across two segments (in neither)', 'rossa. Poi è', 'trascrizione'],
    ['within one second', 'Breve', '[0:05]'],
    ['blank', '   ', 'trascrizione'],
    ['not in the transcript', 'altro testo', 'trascrizione'],
  ])('%s', (_name, text, locator) => expect(transcriptLocator(segments, text)).toBe(locator));

  it('without segments gives the fallback in the interface language', () => {
    languageStore.setState({ lang: 'en' });
    expect(transcriptLocator([], 'qualunque testo')).toBe('transcript');
  });
});

describe('mediaQuoteBlock', () => {
  it('quotes a passage and names the medium and its time, in Italian and English', () => {
    expect(mediaQuoteBlock(' Intervista ', ' il passaggio ', '[1:05–1:12]')).toBe(
      '> «il passaggio»\n> — Trascrizione «Intervista» [1:05–1:12]',
    );
    languageStore.setState({ lang: 'en' });
    expect(mediaQuoteBlock('', 'x', '[0:05]')).toBe('> "x"\n> — Transcription "transcript" [0:05]');
  });

  it('keeps every line of a multi-line passage inside the quotation', () => {
    expect(mediaQuoteBlock('A', 'prima riga\nseconda riga', '[0:01]')).toBe(
      '> «prima riga\n> seconda riga»\n> — Trascrizione «A» [0:01]',
    );
  });

  it('is appended after exactly one empty line, trailing blank lines removed', () => {
    expect(appendQuote('Testo\n\n\n  \n', '> q')).toBe('Testo\n\n> q');
    expect(appendQuote('  \n', '> q')).toBe('> q');
  });
});
