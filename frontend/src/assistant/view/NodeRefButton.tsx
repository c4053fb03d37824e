import type { ReactNode } from 'react';
import { useTranslate } from '../../foundations/i18n';
import { useMapStore } from '../../map/mapStore';

export interface NodeRefButtonProps {
  nodeId: string;
  index: string;
  label?: string;
  children?: ReactNode;
}

/** A node named by the assistant: selects it and brings it to the middle of the canvas. */
export function NodeRefButton({ nodeId, index, label, children }: NodeRefButtonProps) {
  const t = useTranslate();
  const title = useMapStore((s) => s.nodes[nodeId]?.title ?? '');
  const go = () => {
    const s = useMapStore.getState();
    s.select(nodeId);
    s.setFocusNode(nodeId);
  };
  return (
    <button
      type="button"
      className="node-ref"
      data-testid="assistant-node-ref"
      data-node-id={nodeId}
      aria-label={t('assistant.goToNode', { index, title })}
      onClick={go}
    >
      {children ?? label ?? `#${index}`}
    </button>
  );
}
