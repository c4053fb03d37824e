// Where the speech model stands. The shell downloads it beside the engine and, while it does, keeps a small
// status file next to it (the model's name with the extension "status"): how far the download is, or why it
// failed. The model file itself appears only once complete and verified.
import fs from 'node:fs';
import path from 'node:path';
import type { SpeechModelState } from '@common/media';

/** A status file is one short JSON line; anything larger is not one. */
const STATUS_LIMIT = 4096;
const REASON_MAX = 300;

/** The status file the shell keeps beside the model at `modelPath`. */
export function downloadStatusPath(modelPath: string): string {
  const parsed = path.parse(modelPath);
  return path.join(parsed.dir, `${parsed.name}.status`);
}

const byteCount = (value: unknown): value is number => typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

/** What a status file says; null when it is not one. */
export function readDownloadStatus(text: string): SpeechModelState | null {
  let data: { state?: unknown; receivedBytes?: unknown; totalBytes?: unknown; reason?: unknown };
  try {
    data = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof data !== 'object' || data === null) return null;
  if (data.state === 'downloading' && byteCount(data.receivedBytes)) {
    const totalBytes = byteCount(data.totalBytes) && data.totalBytes > 0 ? data.totalBytes : null;
    return { state: 'downloading', receivedBytes: data.receivedBytes, totalBytes };
  }
  if (data.state === 'failed' && typeof data.reason === 'string') {
    // eslint-disable-next-line no-control-regex
    const reason = data.reason.replace(/[\u0000-\u001f\u007f-\u009f]/g, ' ').trim().slice(0, REASON_MAX);
    return { state: 'failed', reason: reason || 'unknown error' };
  }
  return null;
}

/** Whether a usable model file is at `modelPath`. */
export function modelPresent(modelPath: string): boolean {
  if (!modelPath) return false;
  try {
    const stat = fs.statSync(modelPath);
    return stat.isFile() && stat.size > 0;
  } catch {
    return false;
  }
}

/** The model's state as the files show it now. */
export function speechModelState(modelPath: string): SpeechModelState {
  if (modelPresent(modelPath)) return { state: 'ready' };
  if (!modelPath) return { state: 'missing' };
  let text: string;
  try {
    const file = downloadStatusPath(modelPath);
    if (fs.statSync(file).size > STATUS_LIMIT) return { state: 'missing' };
    text = fs.readFileSync(file, 'utf8');
  } catch {
    return { state: 'missing' };
  }
  return readDownloadStatus(text) ?? { state: 'missing' };
}
