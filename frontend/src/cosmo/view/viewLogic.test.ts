import type { SearchHit } from '@common/records';
import { describe, expect, it } from 'vitest';
import {
  cutNote,
  hitRowKey,
  inMapScores,
  isTypingTarget,
  linkableUrl,
  quotedTitles,
  similarityNodeIds,
  similarityStatus,
  telescopeResult,
} from './viewLogic';

const hit = (nodeId: string, mapId: string, score: number, extra: Partial<SearchHit> = {}): SearchHit => ({
  kind: 'node',
  nodeId,
  mapId,
  mapTitle: 'M',
  title: nodeId,
  score,
  ...extra,
});

describe('similarity node list', () => {
  it('asks the 80 oldest ordinary nodes before any root or topic', () => {
    const nodes = [
      { id: 'root', type: 'root', createdAt: '2020-01-01T00:00:00Z' },
      ...Array.from({ length: 100 }, (_, i) => ({ id: `n${i}`, type: 'node', createdAt: `2021-01-01T00:00:${String(99 - i).padStart(2, '0')}Z` })),
    ];
    const ids = similarityNodeIds(nodes);
    expect(ids).toHaveLength(80);
    expect(ids).not.toContain('root');
    expect(ids[0]).toBe('n99');
    expect(ids).not.toContain('n0');
    expect(similarityNodeIds(nodes.slice(0, 3)).at(-1)).toBe('root');
  });

  it.each([
    ['every request failed', [{ ok: false }, { ok: false }], 'error'],
    ['404s only', [{ ok: true, hits: null }], 'none'],
    ['empty lists', [{ ok: true, hits: [] }, { ok: false }], 'none'],
    ['one list', [{ ok: false }, { ok: true, hits: [1] }], 'ok'],
  ] as const)('status: %s', (_name, answers, status) => {
    expect(similarityStatus(answers as never)).toBe(status);
  });
});

describe('telescope', () => {
  it('keeps the best in-map hit and, for a node named twice, its highest score', () => {
    const hits = [hit('x', 'other', 0.9), hit('a', 'm', 0.8), hit('b', 'm', 0.5), hit('a', 'm', 0.3)];
    expect(telescopeResult(hits, 'm').bestInMap?.nodeId).toBe('a');
    expect(inMapScores(hits, 'm')).toEqual(new Map([['a', 0.8], ['b', 0.5]]));
    expect(inMapScores(hits, 'nowhere')).toBeNull();
    expect(telescopeResult(hits, 'nowhere').bestInMap).toBeNull();
  });

  it('keys rows by position and id, and links only http and https addresses', () => {
    const a = hit('n', 'm', 1, { kind: 'transcription', mediaId: 'med' });
    expect(new Set([hitRowKey(a, 0), hitRowKey(a, 1)]).size).toBe(2);
    expect(hitRowKey(hit('n', 'm', 1, { sourceId: 's' }), 2)).toBe('2:s');
    expect(linkableUrl('https://example.org/a')).toBe('https://example.org/a');
    expect(linkableUrl('http://example.org')).toBe('http://example.org/');
    for (const bad of ['javascript:alert(1)', 'file:///etc/passwd', 'data:text/html,x', 'not a url', undefined]) {
      expect(linkableUrl(bad)).toBeNull();
    }
  });
});

describe('texts', () => {
  it('cuts notes longer than 90 characters to 87 and an ellipsis', () => {
    expect(cutNote('x'.repeat(90))).toBe('x'.repeat(90));
    expect(cutNote('x'.repeat(91))).toBe('x'.repeat(87) + '…');
  });

  it('quotes members straight in English and with « » in Italian', () => {
    expect(quotedTitles(['A', 'B'], 'en')).toBe('"A", "B"');
    expect(quotedTitles(['A', 'B'], 'it')).toBe('«A», «B»');
  });

  it('treats fields, buttons and editable elements as typing targets', () => {
    const el = (tagName: string, editable = false) => ({ tagName, isContentEditable: editable, getAttribute: () => null }) as unknown as EventTarget;
    expect(['INPUT', 'TEXTAREA', 'SELECT', 'BUTTON'].map((t) => isTypingTarget(el(t)))).toEqual([true, true, true, true]);
    expect(isTypingTarget(el('DIV', true))).toBe(true);
    expect(isTypingTarget(el('DIV'))).toBe(false);
    expect(isTypingTarget(null)).toBe(false);
  });
});
