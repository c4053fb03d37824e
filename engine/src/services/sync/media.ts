import { createHash, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { Transform } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { MEDIA_MAX_UPLOAD_BYTES } from '@common/media';
import type { SyncBackend } from './backends/backend';
import { BlobRejected, decryptingStream, encryptedMediaSize, encryptingStream, mediaBlobName, type SyncKeys } from './crypto';

export const SHA256_HEX = /^[0-9a-f]{64}$/;

/** The SHA-256 of a file, read as a stream. */
export async function fileChecksum(file: string): Promise<string> {
  const hash = createHash('sha256');
  await pipeline(fs.createReadStream(file), hash);
  return hash.digest('hex');
}

/** The media file of a storage key, or null when the key would lead outside the media folder. */
export function mediaFile(mediaDir: string, storageKey: string): string | null {
  const root = path.resolve(mediaDir);
  const file = path.resolve(root, storageKey);
  return file.startsWith(root + path.sep) ? file : null;
}

const blobPath = (keys: SyncKeys, checksum: string) => `media/${mediaBlobName(keys, checksum)}`;

/**
 * Uploads a medium unless the storage has it already, whole; true when it was uploaded. A blob of another size
 * is an upload that died half-way on a storage that keeps what it was sent (or one cut short since): only the
 * devices that have the file can mend it, and every other device fails to fetch it until they do.
 */
export async function pushMedium(backend: SyncBackend, keys: SyncKeys, checksum: string, file: string): Promise<boolean> {
  const name = blobPath(keys, checksum);
  const { size } = await fs.promises.stat(file);
  const stored = await backend.head(name);
  if (stored && stored.size === encryptedMediaSize(size)) return false;
  // Mending overwrites what is there: only with a file that is still the medium it names.
  if (stored && (await fileChecksum(file)) !== checksum) return false;
  const source = fs.createReadStream(file);
  const sealed = encryptingStream(keys.media, name);
  source.on('error', (error) => sealed.destroy(error));
  source.pipe(sealed);
  await backend.putStream(name, sealed, encryptedMediaSize(size));
  return true;
}

function extensionOf(filename: string): string {
  const ext = path.extname(filename).toLowerCase();
  return /^\.[a-z0-9]{1,8}$/.test(ext) ? ext : '';
}

/**
 * Downloads a medium into the media folder under a new storage key and returns the key; null when the
 * storage does not have it. The file appears under its final name only once its bytes match the checksum.
 */
export async function pullMedium(
  backend: SyncBackend,
  keys: SyncKeys,
  mediaDir: string,
  checksum: string,
  originalFilename: string,
  sizeBytes: unknown,
): Promise<string | null> {
  const name = blobPath(keys, checksum);
  // The map names the file's size: the storage may send exactly its sealed form, nothing more.
  const size = typeof sizeBytes === 'number' && Number.isSafeInteger(sizeBytes) && sizeBytes >= 0 ? sizeBytes : MEDIA_MAX_UPLOAD_BYTES;
  const source = await backend.getStream(name, encryptedMediaSize(size));
  if (!source) return null;
  await fs.promises.mkdir(mediaDir, { recursive: true });
  const storageKey = `${randomUUID()}${extensionOf(originalFilename)}`;
  const finalFile = path.join(mediaDir, storageKey);
  const partFile = `${finalFile}.part`;
  const hash = createHash('sha256');
  const hashing = new Transform({
    transform(chunk: Buffer, _enc, done) {
      hash.update(chunk);
      done(null, chunk);
    },
  });
  try {
    await pipeline(source, decryptingStream(keys.media, name), hashing, fs.createWriteStream(partFile, { mode: 0o600 }));
    if (hash.digest('hex') !== checksum) throw new BlobRejected(name);
    await fs.promises.rename(partFile, finalFile);
  } catch (error) {
    await fs.promises.rm(partFile, { force: true });
    throw error;
  }
  return storageKey;
}
