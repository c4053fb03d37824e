import { describe, expect, it } from 'vitest';
import { collapseWhitespace, cutUtf16, isCitableSelection, snapshotLocator } from './citable';

const SNAPSHOT = 'Primo.\n\n\nSecondo   paragrafo.\n\nTerzo.';

describe('citable selections and locators', () => {
  it.each([
    ['seven letters with blanks around', '   abcdefg  ', false],
    ['eight letters', 'abcdefgh', true],
    ['5000 characters', 'x'.repeat(5000), true],
    ['5001 characters', 'x'.repeat(5001), false],
    ['5000 characters padded with blanks', `  ${'x'.repeat(5000)}\n`, true],
    ['a blank selection', '      \n\t   ', false],
  ])('isCitableSelection: %s', (_name, text, expected) => {
    expect(isCitableSelection(text)).toBe(expected);
  });

  it.each([
    ['§2 although the snapshot has three blanks', 'Secondo paragrafo', '§2'],
    ['the search is case-sensitive', 'secondo paragrafo', 'snapshot'],
    ['a blank selection', '   ', 'snapshot'],
    ['a selection across two paragraphs', 'Primo. Secondo', 'snapshot'],
    ['the third paragraph', 'Terzo', '§3'],
    ['a selection with its own line feeds and blanks', ' Secondo\n  paragrafo. ', '§2'],
  ])('snapshotLocator: %s', (_name, selection, expected) => {
    expect(snapshotLocator(SNAPSHOT, selection)).toBe(expected);
  });

  it('collapses every run of white space and trims', () => {
    expect(collapseWhitespace('\t a \n\n b   c \r\n')).toBe('a b c');
  });

  it('cuts never split a surrogate pair', () => {
    expect(cutUtf16('abc😀', 4)).toBe('abc');
    expect(cutUtf16('abc😀', 5)).toBe('abc😀');
    expect(cutUtf16('ab', 5)).toBe('ab');
  });
});
