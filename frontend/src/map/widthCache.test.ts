import { describe, expect, it } from 'vitest';
import { WidthCache } from './widthCache';

describe('width cache', () => {
  it('forgets the texts unused for a whole generation and keeps the ones used since', () => {
    const cache = new WidthCache(4); // generations of two
    cache.set('a', 1);
    cache.set('b', 2);
    cache.set('c', 3); // turn: a, b become older
    expect(cache.get('a')).toBe(1); // used again: kept
    cache.set('d', 4); // turn: c, a become older, b is gone
    expect(cache.get('b')).toBeUndefined();
    expect([cache.get('a'), cache.get('c'), cache.get('d')]).toEqual([1, 3, 4]);
  });

  it('never holds more than its limit nor, once filled, less than half of it', () => {
    const cache = new WidthCache(100);
    for (let i = 0; i < 1000; i++) {
      cache.set(`t${i}`, i);
      cache.get(`t${i >> 1}`);
      expect(cache.size).toBeLessThanOrEqual(100);
      if (i >= 50) expect(cache.size).toBeGreaterThanOrEqual(50);
    }
    // The last 50 texts set are all still there.
    for (let i = 950; i < 1000; i++) expect(cache.get(`t${i}`)).toBe(i);
  });
});
