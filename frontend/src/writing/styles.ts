import type { CSSProperties } from 'react';

/** The quiet buttons of the writing views (section tools, panel actions). */
export const toolButton: CSSProperties = {
  padding: '3px 8px',
  fontSize: 12,
  borderRadius: 5,
  border: '1px solid var(--border-subtle)',
  background: 'transparent',
  color: 'var(--text-secondary)',
  cursor: 'pointer',
};
