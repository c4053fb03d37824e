import { createHash, randomUUID } from 'node:crypto';
import fs from 'node:fs/promises';
import path from 'node:path';
import type { Readable } from 'node:stream';
import { log } from '../../log';

/** Partial uploads and transcription work live under these names inside the media folder. */
const UPLOAD_PREFIX = '.upload-';
export const WORK_DIR_NAME = '.transcription-work';
/** Stored media: uploads are named by a bare id; media brought by sync keep their file's extension. */
const STORAGE_KEY = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}(\.[a-z0-9]{1,8})?$/;

export interface ReceivedFile {
  tempPath: string;
  sizeBytes: number;
  checksum: string;
}

/**
 * Streams one uploaded file to a temporary name in the media folder, hashing it on the way; the file is on
 * disk (synced) when this resolves. A failure, or `refuse` answering true, removes what was written and throws.
 */
export async function receiveFile(mediaDir: string, source: Readable, refuse: () => boolean = () => false): Promise<ReceivedFile> {
  const tempPath = path.join(mediaDir, `${UPLOAD_PREFIX}${randomUUID()}`);
  const hash = createHash('sha256');
  let sizeBytes = 0;
  const handle = await fs.open(tempPath, 'wx', 0o600);
  try {
    for await (const chunk of source) {
      if (refuse()) throw new Error('upload refused');
      const bytes = chunk as Buffer;
      hash.update(bytes);
      sizeBytes += bytes.length;
      await handle.write(bytes);
    }
    await handle.sync();
  } catch (error) {
    await handle.close().catch(() => {});
    await fs.rm(tempPath, { force: true });
    throw error;
  }
  await handle.close();
  return { tempPath, sizeBytes, checksum: hash.digest('hex') };
}

/** Gives a received file its storage key: a new UUID, never anything the sender chose. */
export async function storeReceived(mediaDir: string, file: ReceivedFile): Promise<string> {
  const key = randomUUID();
  await fs.rename(file.tempPath, path.join(mediaDir, key));
  await syncDir(mediaDir);
  return key;
}

async function syncDir(dir: string): Promise<void> {
  const handle = await fs.open(dir, 'r');
  try {
    await handle.sync();
  } finally {
    await handle.close();
  }
}

/** Bytes free for this process on the file system of `dir`; null when the system does not say. */
export async function freeBytes(dir: string): Promise<number | null> {
  try {
    const stats = await fs.statfs(dir);
    return stats.bavail * stats.bsize;
  } catch {
    return null;
  }
}

/** The stored file of a key, or null for a key that would lead elsewhere. */
export function storedPath(mediaDir: string, key: string): string | null {
  return STORAGE_KEY.test(key) ? path.join(mediaDir, key) : null;
}

/**
 * At start: removes partial uploads and sync downloads, the work of interrupted jobs and stored files no medium
 * refers to (an upload stopped between its rename and its row). Files of other names are left alone.
 */
export async function cleanMediaFolder(mediaDir: string, knownKeys: ReadonlySet<string>): Promise<void> {
  let names: string[];
  try {
    names = await fs.readdir(mediaDir);
  } catch {
    return;
  }
  let removed = 0;
  for (const name of names) {
    const orphan = STORAGE_KEY.test(name) && !knownKeys.has(name);
    // A stored file's name with ".part": a sync download the engine stopped in the middle of.
    const partial = name.endsWith('.part') && STORAGE_KEY.test(name.slice(0, -'.part'.length));
    if (!orphan && !partial && !name.startsWith(UPLOAD_PREFIX) && name !== WORK_DIR_NAME) continue;
    try {
      await fs.rm(path.join(mediaDir, name), { recursive: true, force: true });
      removed++;
    } catch (error) {
      log(`media folder clean-up: ${(error as NodeJS.ErrnoException).code ?? 'error'}`);
    }
  }
  if (removed > 0) log(`media folder: removed ${removed} leftover file(s) of interrupted work`);
}
