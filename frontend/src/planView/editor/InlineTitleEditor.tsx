import { useEffect, useRef, useState } from 'react';
import { nodeBoxSize } from '../../map/layout';
import { useMapStore } from '../../map/mapStore';
import { useTitleCommit } from './useTitleCommit';

const LINE_HEIGHT = 17;

/** The title editor over the canvas, centred on the node it edits. */
export function InlineTitleEditor({ nodeId }: { nodeId: string }) {
  const node = useMapStore((s) => s.nodes[nodeId]);
  const viewport = useMapStore((s) => s.viewport);
  const [text, setText] = useState(() => node?.title ?? '');
  const field = useRef<HTMLTextAreaElement>(null);
  const { commit, onKey } = useTitleCommit(nodeId);

  // The whole title starts selected, so typing replaces a placeholder such as "New node" at once.
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  if (!node) return null;
  const box = nodeBoxSize(node.type, text);
  const lines = Math.max(1, text.split('\n').length);
  return (
    <textarea
      ref={field}
      data-testid="inline-title-input"
      value={text}
      onChange={(event) => setText(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
          event.preventDefault();
          setText((t) => t + '\n');
        } else {
          onKey(event, text);
        }
      }}
      onBlur={() => commit(text)}
      style={{
        position: 'absolute',
        left: node.positionX * viewport.scale + viewport.x,
        top: node.positionY * viewport.scale + viewport.y,
        transform: 'translate(-50%, -50%)',
        width: Math.max(box.w + 30, 160),
        height: Math.max(30, lines * LINE_HEIGHT + 14),
        resize: 'none',
        boxSizing: 'border-box',
        background: 'var(--bg-inset)',
        border: '2px solid var(--accent)',
        color: 'var(--text-primary)',
        borderRadius: 8,
        padding: '6px 10px',
        fontSize: 13,
        lineHeight: `${LINE_HEIGHT}px`,
        zIndex: 40,
        outline: 'none',
      }}
    />
  );
}
