import { afterEach, describe, expect, it } from 'vitest';
import { languageStore } from '../foundations/i18n';
import { citationTarget, fileRefusal, mediaOfMap, mediaPresence, modelWaitText, uploadNodeId } from './mediaRules';

afterEach(() => languageStore.setState({ lang: 'it' }));
const MiB = 1024 * 1024;

describe('fileRefusal', () => {
  it.each([
    ['exactly 2000 MiB', 2000 * MiB, 'audio/wav', null],
    ['one byte more', 2000 * MiB + 1, 'audio/wav', 'file oltre il limite di 2000MB'],
    ['a video', 10, 'video/mp4', null],
    ['a text file', 10, 'text/plain', 'tipo non supportato: text/plain (solo audio/* e video/*)'],
    ['an empty type', 10, '', 'tipo non supportato: sconosciuto (solo audio/* e video/*)'],
  ])('%s', (_name, size, type, refusal) => expect(fileRefusal({ size, type })).toBe(refusal));
});

describe('modelWaitText', () => {
  it.each([
    ['it', { state: 'downloading', receivedBytes: 66_500_000, totalBytes: 190_000_000 }, 'il modello vocale (circa 182 MB) è in download: 35 %'],
    ['en', { state: 'downloading', receivedBytes: 66_500_000, totalBytes: 190_000_000 }, 'the speech model (about 182 MB) is being downloaded: 35 %'],
    ['en', { state: 'downloading', receivedBytes: 12, totalBytes: null }, 'the speech model (about 182 MB) is being downloaded'],
    ['en', { state: 'downloading', receivedBytes: 300, totalBytes: 200 }, 'the speech model (about 182 MB) is being downloaded: 100 %'],
    ['en', { state: 'failed', reason: 'HTTP 404 Not Found' }, 'the speech model (about 182 MB) is missing: its download failed: HTTP 404 Not Found; it is tried again at the next start'],
    ['it', { state: 'failed', reason: 'HTTP 404 Not Found' }, 'il modello vocale (circa 182 MB) manca: il suo download non è riuscito: HTTP 404 Not Found; verrà ritentato al prossimo avvio'],
    ['en', { state: 'missing' }, 'the speech model (about 182 MB) is not there yet: transcriptions wait for it'],
    ['en', { state: 'ready' }, null],
    ['en', undefined, null],
  ] as const)('%s: %j', (lang, model, text) => {
    languageStore.setState({ lang });
    expect(modelWaitText(model)).toBe(text);
  });
});

describe('targets', () => {
  it.each([
    [undefined, 'focus', 'focus'],
    ['', 'focus', null],
    ['chosen', 'focus', 'chosen'],
    [undefined, null, null],
  ])('upload node for choice %j and focus %j', (choice, focus, expected) => expect(uploadNodeId(choice, focus)).toBe(expected));

  it('cites into the node in focus, else the medium’s node', () => {
    expect(citationTarget('a', 'b')).toBe('a');
    expect(citationTarget(null, 'b')).toBe('b');
    expect(citationTarget(null, null)).toBe(null);
  });
});

describe('mediaOfMap', () => {
  it("keeps the media of the open map's nodes and those of no node, in the engine's order", () => {
    const items = [
      { id: 'here', nodeId: 'n1' },
      { id: 'elsewhere', nodeId: 'other-map-node' },
      { id: 'loose', nodeId: null },
      { id: 'here-too', nodeId: 'n2' },
      { id: 'inherited', nodeId: 'toString' },
    ];
    expect(mediaOfMap(items, { n1: {}, n2: {} }).map((i) => i.id)).toEqual(['here', 'loose', 'here-too']);
    expect(mediaOfMap(items, {}).map((i) => i.id)).toEqual(['loose']);
  });

  it('follows a node an undo brought back under a new id, and drops the media of a deleted node', () => {
    const items = [
      { id: 'm1', nodeId: 'deleted' },
      { id: 'm2', nodeId: 'kept' },
    ];
    const resolve = (id: string) => (id === 'deleted' ? 'restored' : id);
    expect(mediaOfMap(items, { kept: {} }, resolve)).toEqual([{ id: 'm2', nodeId: 'kept' }]);
    expect(mediaOfMap(items, { kept: {}, restored: {} }, resolve)).toEqual([
      { id: 'm1', nodeId: 'restored' },
      { id: 'm2', nodeId: 'kept' },
    ]);
    // What the panel watches: it changes with the deletion and with the undo, not with other nodes.
    const gone = mediaPresence(items, { kept: {} }, resolve);
    expect(mediaPresence(items, { kept: {}, other: {} }, resolve)).toBe(gone);
    expect(mediaPresence(items, { kept: {}, restored: {} }, resolve)).not.toBe(gone);
  });
});
