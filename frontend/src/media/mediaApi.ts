import type { MediaItem, MediaListReply, MediaQueueStats, MediaSummary } from '@common/media';
import { mediaRequest, mediaUpload } from '../foundations/api';

export type { MediaItem, MediaQueueStats, MediaSummary };

export interface UploadOptions {
  nodeId?: string | null;
  title?: string;
  lang?: string;
}

/** The engine's media endpoints, through the media copy of the request routine. */
export const mediaApi = {
  upload(file: File, options: UploadOptions = {}): Promise<MediaItem> {
    const form = new FormData();
    if (options.nodeId) form.append('nodeId', options.nodeId);
    const title = options.title?.trim();
    if (title) form.append('title', title);
    const lang = options.lang?.trim();
    if (lang) form.append('lang', lang);
    form.append('file', file, file.name);
    return mediaUpload<MediaItem>('/media', form);
  },

  async list(nodeId?: string): Promise<MediaSummary[]> {
    const query = nodeId !== undefined ? `?nodeId=${encodeURIComponent(nodeId)}` : '';
    const reply = await mediaRequest<MediaListReply>('GET', `/media${query}`);
    return reply.items;
  },

  detail(id: string): Promise<MediaItem> {
    return mediaRequest<MediaItem>('GET', `/media/${encodeURIComponent(id)}`);
  },

  async remove(id: string): Promise<void> {
    await mediaRequest('DELETE', `/media/${encodeURIComponent(id)}`, undefined, { ignoreReply: true });
  },

  queueStats(): Promise<MediaQueueStats> {
    return mediaRequest<MediaQueueStats>('GET', '/media/queue/stats');
  },
};
