import zlib from 'node:zlib';

// A small zip reader and writer, enough for XMind files: the reader walks the central directory and
// inflates only the entry asked for, in memory, with hard caps; the writer stores deflated entries.

export class ZipError extends Error {
  constructor(
    readonly code: 'NOT_ZIP' | 'TOO_MANY_ENTRIES' | 'TOO_LARGE' | 'CORRUPT' | 'UNSUPPORTED',
    message: string,
  ) {
    super(message);
  }
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(data: Uint8Array): number {
  let crc = 0xffffffff;
  for (let i = 0; i < data.length; i++) crc = CRC_TABLE[(crc ^ data[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

export interface ZipEntry {
  name: string;
  method: number;
  compressedSize: number;
  size: number;
  crc: number;
  localOffset: number;
  flags: number;
}

export interface ZipLimits {
  maxEntries: number;
  maxEntrySize: number;
}

export class ZipReader {
  readonly entries: ZipEntry[] = [];

  constructor(
    private readonly data: Buffer,
    private readonly limits: ZipLimits,
  ) {
    const eocd = this.findEndOfDirectory();
    const count = data.readUInt16LE(eocd + 10);
    const dirSize = data.readUInt32LE(eocd + 12);
    const dirOffset = data.readUInt32LE(eocd + 16);
    if (count === 0xffff || dirOffset === 0xffffffff) throw new ZipError('UNSUPPORTED', 'zip64 archives are not supported');
    if (count > limits.maxEntries) throw new ZipError('TOO_MANY_ENTRIES', `the archive has more than ${limits.maxEntries} entries`);
    if (dirOffset + dirSize > data.length) throw new ZipError('CORRUPT', 'the archive is truncated');
    let at = dirOffset;
    for (let i = 0; i < count; i++) {
      if (at + 46 > data.length || data.readUInt32LE(at) !== 0x02014b50) throw new ZipError('CORRUPT', 'damaged zip directory');
      const nameLength = data.readUInt16LE(at + 28);
      const extraLength = data.readUInt16LE(at + 30);
      const commentLength = data.readUInt16LE(at + 32);
      if (at + 46 + nameLength > data.length) throw new ZipError('CORRUPT', 'damaged zip directory');
      this.entries.push({
        flags: data.readUInt16LE(at + 8),
        method: data.readUInt16LE(at + 10),
        crc: data.readUInt32LE(at + 16),
        compressedSize: data.readUInt32LE(at + 20),
        size: data.readUInt32LE(at + 24),
        localOffset: data.readUInt32LE(at + 42),
        name: data.toString('utf8', at + 46, at + 46 + nameLength),
      });
      at += 46 + nameLength + extraLength + commentLength;
    }
  }

  private findEndOfDirectory(): number {
    const data = this.data;
    if (data.length < 22) throw new ZipError('NOT_ZIP', 'the file is not a zip archive');
    const stop = Math.max(0, data.length - 22 - 0xffff);
    for (let i = data.length - 22; i >= stop; i--) {
      if (data.readUInt32LE(i) === 0x06054b50) return i;
    }
    throw new ZipError('NOT_ZIP', 'the file is not a zip archive');
  }

  find(name: string): ZipEntry | undefined {
    return this.entries.find((e) => e.name === name);
  }

  /** The entry's bytes; refuses entries (claimed or actual) above the size cap. */
  read(entry: ZipEntry): Buffer {
    const { data } = this;
    if (entry.flags & 1) throw new ZipError('UNSUPPORTED', 'encrypted archives are not supported');
    if (entry.size > this.limits.maxEntrySize) throw new ZipError('TOO_LARGE', `${entry.name} is too large`);
    const at = entry.localOffset;
    if (at + 30 > data.length || data.readUInt32LE(at) !== 0x04034b50) throw new ZipError('CORRUPT', 'damaged zip entry');
    const start = at + 30 + data.readUInt16LE(at + 26) + data.readUInt16LE(at + 28);
    const end = start + entry.compressedSize;
    if (end > data.length) throw new ZipError('CORRUPT', 'the archive is truncated');
    const raw = data.subarray(start, end);
    let out: Buffer;
    if (entry.method === 0) {
      out = Buffer.from(raw);
    } else if (entry.method === 8) {
      try {
        // The declared size may lie: the output cap is what actually bounds memory.
        out = zlib.inflateRawSync(raw, { maxOutputLength: this.limits.maxEntrySize });
      } catch (error) {
        if ((error as NodeJS.ErrnoException).code === 'ERR_BUFFER_TOO_LARGE' || error instanceof RangeError) {
          throw new ZipError('TOO_LARGE', `${entry.name} is too large`);
        }
        throw new ZipError('CORRUPT', 'damaged compressed data');
      }
    } else {
      throw new ZipError('UNSUPPORTED', `compression method ${entry.method} is not supported`);
    }
    if (out.length !== entry.size || crc32(out) !== entry.crc) throw new ZipError('CORRUPT', 'damaged zip entry (checksum mismatch)');
    return out;
  }
}

/** Builds a zip archive of the given files (deflated). */
export function writeZip(files: ReadonlyArray<{ name: string; data: Buffer }>): Buffer {
  const locals: Buffer[] = [];
  const directory: Buffer[] = [];
  let offset = 0;
  // DOS date/time of the moment of writing.
  const now = new Date();
  const dosTime = (now.getHours() << 11) | (now.getMinutes() << 5) | Math.floor(now.getSeconds() / 2);
  const dosDate = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
  for (const file of files) {
    const name = Buffer.from(file.name, 'utf8');
    const compressed = zlib.deflateRawSync(file.data);
    const crc = crc32(file.data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x0800, 6); // names are UTF-8
    local.writeUInt16LE(8, 8);
    local.writeUInt16LE(dosTime, 10);
    local.writeUInt16LE(dosDate, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(compressed.length, 18);
    local.writeUInt32LE(file.data.length, 22);
    local.writeUInt16LE(name.length, 26);
    local.writeUInt16LE(0, 28);
    locals.push(local, name, compressed);

    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(8, 10);
    central.writeUInt16LE(dosTime, 12);
    central.writeUInt16LE(dosDate, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(compressed.length, 20);
    central.writeUInt32LE(file.data.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(offset, 42);
    directory.push(central, name);
    offset += local.length + name.length + compressed.length;
  }
  const dirSize = directory.reduce((sum, b) => sum + b.length, 0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(dirSize, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, ...directory, end]);
}
