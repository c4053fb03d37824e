import { useState } from 'react';
import { useTitleCommit } from '../editor/useTitleCommit';

/** The in-row rename field: Enter or leaving saves, Escape keeps the old title. */
export function OutlinerRenameInput({ nodeId, title }: { nodeId: string; title: string }) {
  const [text, setText] = useState(title);
  const { commit, onKey } = useTitleCommit(nodeId);
  return (
    <input
      type="text"
      data-testid="outliner-rename-input"
      autoFocus
      value={text}
      onFocus={() => setText(title)}
      onChange={(event) => setText(event.target.value)}
      onKeyDown={(event) => onKey(event, text)}
      onBlur={() => commit(text)}
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      style={{
        flex: 1,
        minWidth: 0,
        background: 'var(--bg-inset)',
        border: '1px solid var(--accent)',
        color: 'var(--text-primary)',
        borderRadius: 4,
        padding: '2px 6px',
        fontSize: 13,
      }}
    />
  );
}
