// What takes an applied plan back: one action per applied operation, the
// newest first, each carrying what it needs to run and to name itself.
import type { AppliedOperation, UndoAction } from '../map/planTypes';

function undoOf(applied: AppliedOperation): UndoAction {
  const op = applied.operation;
  const nodeTitle = 'node' in op ? (op.node.title ?? '') : '';
  switch (applied.kind) {
    case 'delete':
      return {
        kind: 'recreateNode',
        nodeId: applied.node.id,
        node: applied.node,
        orphanedChildren: applied.orphanedChildren,
        connections: applied.connections,
      };
    case 'link':
      return {
        kind: 'removeConnection',
        connectionId: applied.connectionId,
        from: applied.operation.from.title ?? '',
        to: applied.operation.to.title ?? '',
      };
    case 'rename':
      return { kind: 'restoreTitle', nodeId: applied.nodeId, title: applied.previousTitle, nodeTitle };
    case 'move':
      return {
        kind: 'restoreParent',
        nodeId: applied.nodeId,
        parentId: applied.previous.parentId,
        siblingIndex: applied.previous.siblingIndex,
        nodeTitle,
      };
    case 'node':
      return { kind: 'removeNode', nodeId: applied.nodeId, nodeTitle: applied.operation.title };
    case 'content':
      return { kind: 'restoreContent', nodeId: applied.nodeId, contentJson: applied.previous, nodeTitle };
  }
}

export function planUndoActions(applied: readonly AppliedOperation[]): UndoAction[] {
  return [...applied].reverse().map(undoOf);
}
