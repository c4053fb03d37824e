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

/**
 * The confirming button of a destructive action. Its text is the theme's
 * primary text, which stays readable on the danger background in both
 * themes, where the accent's ink does not.
 */
export const dangerButtonStyle: CSSProperties = {
  ...accentButtonStyle,
  background: 'var(--danger-bg)',
  color: 'var(--text-primary)',
};

/** The sending button of forms and the accepting button of the consent dialog. */
export const primaryButtonStyle: CSSProperties = {
  background: 'var(--info)',
  color: '#fff',
  border: 'none',
  borderRadius: 6,
  padding: '6px 12px',
  cursor: 'pointer',
};
