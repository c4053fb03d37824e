import type { CSSProperties } from 'react';

/** The confirming button of dialogs. */
export const accentButtonStyle: CSSProperties = {
  background: 'var(--accent)',
  color: 'var(--accent-ink)',
  border: 'none',
  borderRadius: 6,
  padding: '8px 16px',
  fontWeight: 600,
  cursor: 'pointer',
};
