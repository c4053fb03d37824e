// The stored form of a vector: its 32-bit floats, little-endian, one after another. On a little-endian
// machine (every one the engine ships for) both directions are a plain copy of bytes.

const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

/** The bytes stored for a vector. */
export function vectorBytes(vector: Float32Array): Buffer {
  const out = Buffer.allocUnsafe(vector.length * 4);
  if (LITTLE_ENDIAN) {
    out.set(new Uint8Array(vector.buffer, vector.byteOffset, vector.byteLength));
  } else {
    for (let i = 0; i < vector.length; i++) out.writeFloatLE(vector[i], i * 4);
  }
  return out;
}

/** How many floats stored bytes hold; 0 when they are not a vector (empty, or not whole floats). */
export function storedLength(bytes: Uint8Array): number {
  return bytes.byteLength % 4 === 0 ? bytes.byteLength / 4 : 0;
}

/** Copies stored bytes into `into` from float `at` on (as many floats as `storedLength(bytes)`), whatever their alignment. */
export function copyStoredVector(bytes: Uint8Array, into: Float32Array, at: number): void {
  if (LITTLE_ENDIAN) {
    new Uint8Array(into.buffer, into.byteOffset + at * 4, bytes.byteLength).set(bytes);
    return;
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let i = 0; i * 4 < bytes.byteLength; i++) into[at + i] = view.getFloat32(i * 4, true);
}
