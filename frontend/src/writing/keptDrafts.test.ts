import { describe, expect, it } from 'vitest';
import { KEPT_DRAFT_PREFIX, forgetDraft, forgetMapDrafts, keepDraft, readKeptDraft } from './keptDrafts';

/** A Web Storage stand-in over a Map, in insertion order like the real one. */
function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    key: (i: number) => [...items.keys()][i] ?? null,
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, String(v)),
    removeItem: (k: string) => void items.delete(k),
    clear: () => items.clear(),
  };
}

describe('kept drafts', () => {
  it('keeps one draft per map and node until it is forgotten, alone or with its map', () => {
    const storage = memoryStorage();
    keepDraft('m1', 'a', { text: 'testo', notes: ['n'] }, 10, storage);
    keepDraft('m1', 'b', { text: 'altro', notes: [] }, 11, storage);
    keepDraft('m2', 'a', { text: 'in m2', notes: [] }, 12, storage);
    keepDraft('m1', 'a', { text: 'testo più lungo', notes: ['n'] }, 13, storage);
    expect(readKeptDraft('m1', 'a', storage)).toEqual({ text: 'testo più lungo', notes: ['n'], at: 13 });
    expect(readKeptDraft('m2', 'a', storage)).toEqual({ text: 'in m2', notes: [], at: 12 });

    forgetDraft('m1', 'b', storage);
    expect(readKeptDraft('m1', 'b', storage)).toBeNull();
    forgetMapDrafts('m1', storage);
    expect(readKeptDraft('m1', 'a', storage)).toBeNull();
    expect(readKeptDraft('m2', 'a', storage)).not.toBeNull();
  });

  it.each([
    ['not JSON', '{'],
    ['no text', JSON.stringify({ notes: [], at: 1 })],
    ['notes not texts', JSON.stringify({ text: 'x', notes: [1], at: 1 })],
    ['no time', JSON.stringify({ text: 'x', notes: [] })],
  ])('an entry that does not read back as a draft (%s) is removed, not offered', (_name, raw) => {
    const storage = memoryStorage();
    storage.setItem(`${KEPT_DRAFT_PREFIX}m:n`, raw);
    expect(readKeptDraft('m', 'n', storage)).toBeNull();
    expect(storage.getItem(`${KEPT_DRAFT_PREFIX}m:n`)).toBeNull();
  });

  it('a storage that refuses access keeps nothing and fails nothing', () => {
    const refusing = memoryStorage();
    refusing.setItem = () => {
      throw new Error('quota');
    };
    refusing.getItem = () => {
      throw new Error('denied');
    };
    expect(() => keepDraft('m', 'n', { text: 'x', notes: [] }, 1, refusing)).not.toThrow();
    expect(readKeptDraft('m', 'n', refusing)).toBeNull();
  });
});
