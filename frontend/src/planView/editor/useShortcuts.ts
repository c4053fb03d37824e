import { useEffect, useRef } from 'react';
import { translate } from '../../foundations/i18n';
import { isModalOpen } from '../../foundations/ui/modalFocus';
import { useMapStore, type MapState } from '../../map/mapStore';
import { decideShortcut, shortcutTarget, type ShortcutCommand, type ShortcutContext } from '../shortcuts';

function contextOf(s: MapState, open: boolean): ShortcutContext {
  const primaryId = s.selectedIds[s.selectedIds.length - 1];
  const node = primaryId !== undefined ? s.nodes[primaryId] : undefined;
  return {
    active: open && s.view === 'plan' && s.map !== null,
    primary: node
      ? {
          id: node.id,
          parentId: node.parentId != null && s.nodes[node.parentId] ? node.parentId : null,
          // Only the map's own root refuses Delete: a node standing free is deleted like any other.
          isRoot: s.map?.rootNodeId === node.id,
        }
      : null,
    rootId: s.map?.rootNodeId ?? null,
    canUndo: s.canUndo,
    canRedo: s.canRedo,
  };
}

function run(command: ShortcutCommand, s: MapState): void {
  switch (command.kind) {
    case 'undo':
      return void s.undo();
    case 'redo':
      return void s.redo();
    case 'wrapInParent':
      return void s.wrapInParent(command.nodeId);
    case 'toggleCollapsed':
      return void s.toggleCollapsed(command.nodeId);
    case 'swapSibling':
      return void s.swapSibling(command.nodeId, command.step);
    case 'collapseToLevel':
      return void s.collapseToLevel(command.level);
    case 'createNode':
      return void s.createNode({ parentId: command.parentId, title: translate('plan.newNode'), startEditing: true });
    case 'addSiblingBefore':
      return void s.addSiblingBefore(command.nodeId);
    case 'rename':
      return s.setEditingNode(command.nodeId, 'canvas');
    case 'deleteNode':
      return void s.deleteNode(command.nodeId);
    case 'rootNotDeletable':
      return s.notify(translate('plan.rootNotDeletable'), 'info');
  }
}

/**
 * The plan view's shortcuts, on the window while the editor is mounted. `blocked` is true while an editor dialog
 * or the node menu is open; any open dialog of the app blocks them as well.
 */
export function useShortcuts(blocked: boolean): void {
  const latest = useRef({ blocked });
  latest.current = { blocked };

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.isComposing) return;
      const s = useMapStore.getState();
      const decision = decideShortcut(
        {
          key: event.key,
          code: event.code,
          ctrl: event.ctrlKey,
          meta: event.metaKey,
          alt: event.altKey,
          shift: event.shiftKey,
          target: shortcutTarget(event.target),
        },
        // Any dialog of the app, not only the editor's own, keeps the keys from the map behind it.
        contextOf(s, !latest.current.blocked && !isModalOpen()),
      );
      if (decision.preventDefault) event.preventDefault();
      if (decision.command) run(decision.command, s);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
