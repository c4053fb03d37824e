import type { CSSProperties } from 'react';

/** The panel's plain button. */
export const toolbarButtonStyle: CSSProperties = {
  background: 'var(--bg-hover)',
  border: '1px solid var(--border-strong)',
  color: 'var(--text-primary)',
  borderRadius: 6,
  padding: '5px 10px',
  cursor: 'pointer',
  font: 'inherit',
  fontSize: 13,
};

export const smallButtonStyle: CSSProperties = { ...toolbarButtonStyle, fontSize: 11, padding: '2px 8px' };

export const sectionStyle: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 8 };
export const headingStyle: CSSProperties = { margin: 0, fontSize: 13, fontWeight: 600, color: 'var(--text-primary)' };
export const dimStyle: CSSProperties = { fontSize: 12, color: 'var(--text-dim)' };
export const dangerStyle: CSSProperties = { fontSize: 12, color: 'var(--error)', overflowWrap: 'anywhere' };
export const fieldStyle: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 3, fontSize: 12, color: 'var(--text-secondary)' };
