import { mediaApi } from '../media/mediaApi';

// Whether deleting a node must be confirmed first: its media (files and transcripts) go with it, and undo
// cannot bring them back. When the engine cannot say, the deletion is confirmed rather than risked.
export async function nodeNeedsDeleteConfirmation(nodeId: string): Promise<boolean> {
  try {
    return (await mediaApi.list(nodeId)).length > 0;
  } catch {
    return true;
  }
}
