// Whether deleting a node must be confirmed first. Nothing asks yet: a node's
// deletion is undoable in full. Node data that undo cannot bring back (such as
// citations or media) is what should make this answer true.
export function nodeNeedsDeleteConfirmation(_nodeId: string): boolean {
  return false;
}
