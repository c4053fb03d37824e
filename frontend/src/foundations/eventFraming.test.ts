import { describe, expect, it } from 'vitest';
import { EventFrameReader } from './eventFraming';

const bytes = (text: string) => new TextEncoder().encode(text);

/** Feeds the chunks in order and returns every event delivered, the body then ending. */
function read(chunks: Uint8Array[]): unknown[] {
  const reader = new EventFrameReader();
  const events = chunks.flatMap((c) => reader.push(c));
  reader.end();
  return events;
}

/** A text cut into byte chunks at the given byte offsets (which may fall inside a character). */
function cutAt(text: string, offsets: number[]): Uint8Array[] {
  const all = bytes(text);
  const out: Uint8Array[] = [];
  let from = 0;
  for (const at of [...offsets, all.length]) {
    out.push(all.subarray(from, at));
    from = at;
  }
  return out;
}

const city = 'data: {"type":"delta","text":"città 👋"}\n\n';

describe('event framing', () => {
  it.each([
    ['two events in one chunk', [bytes('data: {"type":"delta","text":"a"}\n\ndata: {"type":"done"}\n\n')], [{ type: 'delta', text: 'a' }, { type: 'done' }]],
    ['a split inside a multi-byte character', cutAt(city, [bytes(city.slice(0, city.indexOf('à'))).length + 1, bytes(city.slice(0, city.indexOf('👋'))).length + 2]), [{ type: 'delta', text: 'città 👋' }]],
    ['every byte its own chunk', cutAt(city, Array.from({ length: bytes(city).length - 1 }, (_, i) => i + 1)), [{ type: 'delta', text: 'città 👋' }]],
    ['two data lines in one block', [bytes('data: {"n":1}\ndata: {"n":2}\n\n')], [{ n: 1 }, { n: 2 }]],
    ['"data:" without the blank, event and id lines', [bytes('data:{"n":1}\nevent: delta\nid: 3\n: comment\ndata: {"n":2}\n\n')], [{ n: 2 }]],
    ['a line that is not JSON', [bytes('data: {oops\n\ndata: {"n":2}\n\n')], [{ n: 2 }]],
    ['an unterminated last block', [bytes('data: {"n":1}\n\ndata: {"n":2}\n')], [{ n: 1 }]],
    ['a carriage return is not a line end', [bytes('data: {"n":1}\r\n\r\n')], []],
  ] as const)('%s', (_name, chunks, expected) => {
    expect(read([...chunks])).toEqual(expected);
  });
});
