import fs from 'node:fs/promises';
import path from 'node:path';
import { log } from '../log';

/** Removes the files of deleted media rows; a key that would lead outside the media folder is ignored. */
export async function removeMediaFiles(mediaDir: string, storageKeys: readonly string[]): Promise<void> {
  const root = path.resolve(mediaDir);
  for (const key of storageKeys) {
    const file = path.resolve(root, key);
    if (!file.startsWith(root + path.sep)) continue;
    try {
      await fs.rm(file, { force: true, recursive: true });
    } catch (error) {
      log(`media file not removed: ${(error as NodeJS.ErrnoException).code ?? 'error'}`);
    }
  }
}
