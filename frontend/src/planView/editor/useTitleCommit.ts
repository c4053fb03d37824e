import { useMemo, useRef, type KeyboardEvent } from 'react';
import { useMapStore } from '../../map/mapStore';

export interface TitleCommit {
  /** Saves the trimmed text when it is a new, non-empty title, and ends the edit. */
  commit(text: string): void;
  /** Ends the edit without saving. */
  cancel(): void;
  /** Enter commits `text`, Escape cancels. */
  onKey(event: KeyboardEvent, text: string): void;
}

/**
 * Ending a title edit happens once: the blur that follows Enter, or that the field's own removal after
 * Escape may cause, must neither save a second time nor save what Escape threw away.
 */
export function useTitleCommit(nodeId: string): TitleCommit {
  const settled = useRef(false);
  return useMemo(() => {
    const end = () => {
      const s = useMapStore.getState();
      // Another node's editor may have opened meanwhile; it stays open.
      if (s.editingNodeId === nodeId) s.setEditingNode(null);
    };
    const commit = (text: string) => {
      if (settled.current) return;
      settled.current = true;
      end();
      const title = text.trim();
      const node = useMapStore.getState().nodes[nodeId];
      if (node && title !== '' && title !== node.title) void useMapStore.getState().renameNode(nodeId, title);
    };
    const cancel = () => {
      if (settled.current) return;
      settled.current = true;
      end();
    };
    return {
      commit,
      cancel,
      onKey(event, text) {
        if (event.key === 'Enter') {
          event.preventDefault();
          commit(text);
        } else if (event.key === 'Escape') {
          event.preventDefault();
          cancel();
        }
      },
    };
  }, [nodeId]);
}
