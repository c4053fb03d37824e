// The boxes laid over the scene.
import type { CSSProperties } from 'react';

export const hudBox: CSSProperties = {
  background: 'var(--hud-bg)',
  border: '1px solid var(--border-subtle)',
  borderRadius: 8,
  padding: '8px 12px',
  color: 'var(--text-secondary)',
  zIndex: 5,
};

export const warnBox: CSSProperties = { ...hudBox, border: '1px solid var(--warn-border)' };

export const closeButton: CSSProperties = {
  background: 'none',
  border: 'none',
  color: 'var(--text-secondary)',
  cursor: 'pointer',
  fontSize: 16,
  lineHeight: 1,
  padding: '0 2px',
};

export const smallButton: CSSProperties = {
  background: 'var(--bg-inset)',
  border: '1px solid var(--border-strong)',
  borderRadius: 6,
  color: 'var(--text-primary)',
  cursor: 'pointer',
  fontSize: 12,
  padding: '3px 8px',
};

export const dimText: CSSProperties = { color: 'var(--text-dim)' };
