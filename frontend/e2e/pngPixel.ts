// Reads one pixel of a PNG screenshot: 8-bit RGB or RGBA, not interlaced, as both drivers write them.
import { inflateSync } from 'node:zlib';

function paeth(a: number, b: number, c: number): number {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

export function pngPixel(png: Buffer, x: number, y: number): [number, number, number] {
  return pngPixels(png, y)(x, y);
}

/** Reads pixels of a PNG screenshot, the rows down to `lastRow` (all when absent) decoded once. */
export function pngPixels(png: Buffer, lastRow = Infinity): (x: number, y: number) => [number, number, number] {
  let at = 8;
  let width = 0;
  let colourType = 0;
  const idat: Buffer[] = [];
  while (at < png.length) {
    const len = png.readUInt32BE(at);
    const type = png.toString('ascii', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      if (data[8] !== 8 || data[12] !== 0) throw new Error('only 8-bit, non-interlaced screenshots are read');
      colourType = data[9];
    }
    if (type === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  if (colourType !== 2 && colourType !== 6) throw new Error(`unexpected PNG colour type ${colourType}`);
  const bpp = colourType === 6 ? 4 : 3;
  const stride = width * bpp;
  const raw = inflateSync(Buffer.concat(idat));
  // Each row is stored relative to the one above it: undo the filters down to the last wanted row.
  const height = raw.length / (stride + 1);
  const rows: Uint8Array[] = [];
  let previous = new Uint8Array(stride);
  for (let row = 0; row < height && row <= lastRow; row++) {
    const filter = raw[row * (stride + 1)];
    const line = raw.subarray(row * (stride + 1) + 1, (row + 1) * (stride + 1));
    const out = new Uint8Array(stride);
    for (let i = 0; i < stride; i++) {
      const left = i >= bpp ? out[i - bpp] : 0;
      const up = previous[i];
      const upLeft = i >= bpp ? previous[i - bpp] : 0;
      const predicted = filter === 0 ? 0 : filter === 1 ? left : filter === 2 ? up : filter === 3 ? (left + up) >> 1 : paeth(left, up, upLeft);
      out[i] = (line[i] + predicted) & 0xff;
    }
    rows.push(out);
    previous = out;
  }
  return (x, y) => {
    const line = rows[Math.round(y)];
    const i = Math.round(x) * bpp;
    return [line[i], line[i + 1], line[i + 2]];
  };
}
