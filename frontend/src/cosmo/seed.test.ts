import { describe, expect, it } from 'vitest';
import { fnv1a32, seededRandom } from './seed';

// An independent reference on BigInt: the published algorithms written out with explicit 2^32 wrap-around.
const M = 1n << 32n;
function fnvBytes(bytes: Iterable<number>): number {
  let h = 2166136261n;
  for (const b of bytes) h = ((h ^ BigInt(b)) * 16777619n) % M;
  return Number(h);
}
function mulberryReference(seed: number, count: number): number[] {
  let state = BigInt(seed >>> 0);
  const mul = (a: bigint, b: bigint) => (a * b) % M;
  const out: number[] = [];
  for (let i = 0; i < count; i++) {
    state = (state + 1831565813n) % M;
    let t = mul(state ^ (state >> 15n), state | 1n);
    t = ((t + mul(t ^ (t >> 7n), t | 61n)) % M) ^ t;
    out.push(Number(t ^ (t >> 14n)) / 4294967296);
  }
  return out;
}

describe('fnv1a32', () => {
  it.each([
    ['', 2166136261],
    ['a', 0xe40c292c],
    ['foobar', 0xbf9cf968],
  ])('gives the published value for %j', (text, hash) => {
    expect(fnv1a32(text)).toBe(hash);
  });

  it('hashes an ASCII text like its bytes, and a non-ASCII one by whole code units', () => {
    const ascii = 'map-1234:disc';
    expect(fnv1a32(ascii)).toBe(fnvBytes(new TextEncoder().encode(ascii)));
    const accented = 'città 🌍';
    expect(fnv1a32(accented)).not.toBe(fnvBytes(new TextEncoder().encode(accented)));
    const codeUnits = Array.from({ length: accented.length }, (_, i) => accented.charCodeAt(i));
    expect(fnv1a32(accented)).toBe(fnvBytes(codeUnits));
  });
});

describe('seededRandom', () => {
  it.each([0, 1, 42, 0xffffffff, fnv1a32('3f2b7c1e-0000-4000-8000-000000000001')])(
    'follows mulberry32 for seed %d',
    (seed) => {
      const draw = seededRandom(seed);
      const values = Array.from({ length: 200 }, () => draw());
      expect(values).toEqual(mulberryReference(seed, 200));
      for (const v of values) expect(v >= 0 && v < 1).toBe(true);
    },
  );
});
