import { sourcesApi } from '../research/sourcesApi';

// Whether deleting a node must be confirmed first. A node's deletion is undoable in full except for its
// citations, which the engine deletes with the node and undo cannot bring back: a node that has any is
// deleted only after the user confirms. When the answer cannot be had, asking is the safe side.
export async function nodeNeedsDeleteConfirmation(nodeId: string): Promise<boolean> {
  try {
    return (await sourcesApi.citations(nodeId)).length > 0;
  } catch {
    return true;
  }
}
