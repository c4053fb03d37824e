import { mediaApi } from '../media/mediaApi';
import { sourcesApi } from '../research/sourcesApi';

// Whether deleting a node must be confirmed first. A node's deletion is undoable in full except for its
// citations and its media (files and transcripts), which the engine deletes with the node and undo cannot
// bring back: a node that has any is deleted only after the user confirms. When the engine cannot say,
// asking is the safe side.
export async function nodeNeedsDeleteConfirmation(nodeId: string): Promise<boolean> {
  try {
    const [citations, media] = await Promise.all([sourcesApi.citations(nodeId), mediaApi.list(nodeId)]);
    return citations.length > 0 || media.length > 0;
  } catch {
    return true;
  }
}
