// What the panel decides without the engine: which files may be sent, which items still change, where a
// citation goes and what each status looks like.
import { MEDIA_MAX_UPLOAD_BYTES, MEDIA_MAX_UPLOAD_MB, SPEECH_MODEL_SIZE_MB, type MediaStatus, type SpeechModelState } from '@common/media';
import { translate } from '../foundations/i18n';

export { MEDIA_MAX_UPLOAD_MB };
export const MEDIA_POLL_MS = 2500;

/** Null when the file may be uploaded, else the text saying why not. */
export function fileRefusal(file: { size: number; type: string }): string | null {
  if (file.size > MEDIA_MAX_UPLOAD_BYTES) return translate('media.errorTooLarge', { max: MEDIA_MAX_UPLOAD_MB });
  if (!file.type.startsWith('audio/') && !file.type.startsWith('video/')) {
    return translate('media.errorUnsupportedType', { type: file.type || translate('media.unknownType') });
  }
  return null;
}

/** Why waiting media wait, from where the speech model stands; null when it is there (or not known). */
export function modelWaitText(model: SpeechModelState | undefined): string | null {
  const size = SPEECH_MODEL_SIZE_MB;
  switch (model?.state) {
    case 'downloading': {
      const { receivedBytes, totalBytes } = model;
      if (totalBytes === null) return translate('media.modelDownloadingNoPercent', { size });
      const percent = Math.min(100, Math.max(0, Math.floor((receivedBytes / totalBytes) * 100)));
      return translate('media.modelDownloading', { size, percent });
    }
    case 'failed':
      return translate('media.modelDownloadFailed', { size, reason: model.reason });
    case 'missing':
      return translate('media.modelMissing', { size });
    default:
      return null;
  }
}

export function isUnfinished(item: { status: string } | null | undefined): boolean {
  return item?.status === 'pending' || item?.status === 'transcribing';
}

const STATUS_COLOURS: Record<MediaStatus, string> = {
  pending: 'var(--gold)',
  transcribing: 'var(--link-alt)',
  done: 'var(--accent)',
  failed: 'var(--error)',
};

/** The label and colour of a status; one the page does not know is shown as it is, dimmed. */
export function statusLook(status: string): { label: string; colour: string } {
  if (status in STATUS_COLOURS) {
    return { label: translate(`media.status.${status}`), colour: STATUS_COLOURS[status as MediaStatus] };
  }
  return { label: status, colour: 'var(--text-dim)' };
}

/**
 * The node a passage is cited into: the node in focus, else the medium's own node, else none.
 */
export function citationTarget(focusId: string | null, detailNodeId: string | null | undefined): string | null {
  return focusId ?? detailNodeId ?? null;
}

/** The node an upload is attached to: the node in focus while the choice is untouched, "" for none. */
export function uploadNodeId(choice: string | undefined, focusId: string | null): string | null {
  if (choice === undefined) return focusId;
  return choice === '' ? null : choice;
}

type Resolve = (nodeId: string) => string;
const asListed: Resolve = (nodeId) => nodeId;

/**
 * The media the open map's panel lists: those whose node is in the map, under the id the map now knows it
 * by (`resolve`: an undo brings a deleted node back under a new id, and its media with it). A medium tied to
 * no node belongs to no map; it stays listed, since no other list would lead back to it.
 */
export function mediaOfMap<T extends { nodeId?: string | null }>(
  items: readonly T[],
  nodes: Readonly<Record<string, unknown>>,
  resolve: Resolve = asListed,
): T[] {
  const out: T[] = [];
  for (const item of items) {
    if (item.nodeId == null) out.push(item);
    else {
      const nodeId = resolve(item.nodeId);
      if (Object.hasOwn(nodes, nodeId)) out.push(nodeId === item.nodeId ? item : { ...item, nodeId });
    }
  }
  return out;
}

/** Which listed media the map holds now, as one text: it changes when a node with media goes or comes back. */
export function mediaPresence(items: readonly { id: string; nodeId?: string | null }[], nodes: Readonly<Record<string, unknown>>, resolve: Resolve = asListed): string {
  return mediaOfMap(items, nodes, resolve)
    .map((item) => `${item.id}@${item.nodeId ?? ''}`)
    .join(' ');
}
