import type { CSSProperties } from 'react';

export const sectionStyle: CSSProperties = { border: '1px solid var(--border-subtle)', borderRadius: 8, padding: 10, display: 'flex', flexDirection: 'column', gap: 8 };
export const headingStyle: CSSProperties = { fontSize: 12, textTransform: 'uppercase', letterSpacing: 1, color: 'var(--text-dim)', margin: 0, fontWeight: 600 };
export const buttonStyle: CSSProperties = {
  background: 'var(--bg-hover)',
  border: '1px solid var(--border-strong)',
  color: 'var(--text-primary)',
  borderRadius: 6,
  padding: '5px 10px',
  font: 'inherit',
  fontSize: 13,
  cursor: 'pointer',
};
export const smallButtonStyle: CSSProperties = { ...buttonStyle, fontSize: 11 };
export const okButtonStyle: CSSProperties = { ...buttonStyle, background: 'var(--ok-bg)', color: 'var(--ok-text)', borderColor: 'var(--ok-border)' };
export const dangerButtonStyle: CSSProperties = { ...buttonStyle, background: 'var(--danger-fill)', color: 'var(--danger-soft)', borderColor: 'var(--danger-border)' };
export const chipStyle: CSSProperties = {
  background: 'var(--ok-bg)',
  border: '1px solid var(--ok-border)',
  color: 'var(--ok-text)',
  borderRadius: 999,
  padding: '2px 10px',
  fontSize: 11,
  whiteSpace: 'nowrap',
};
export const inputStyle: CSSProperties = {
  background: 'var(--bg-inset)',
  border: '1px solid var(--border-strong)',
  color: 'var(--text-primary)',
  borderRadius: 6,
  padding: '5px 8px',
  font: 'inherit',
  fontSize: 13,
  minWidth: 0,
};
export const gateBoxStyle: CSSProperties = { border: '1px solid var(--gold-border)', background: 'var(--search-hit-bg)', borderRadius: 6, padding: 8, display: 'flex', flexDirection: 'column', gap: 6 };
export const plainBoxStyle: CSSProperties = { border: '1px solid var(--border-strong)', background: 'var(--bg-surface)', borderRadius: 6, padding: 8, display: 'flex', flexDirection: 'column', gap: 6 };
export const rowStyle: CSSProperties = { display: 'flex', gap: 6, alignItems: 'center', flexWrap: 'wrap' };
export const oneLineStyle: CSSProperties = { whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' };
export const errorStyle: CSSProperties = { color: 'var(--danger)' };
export const dimStyle: CSSProperties = { color: 'var(--text-dim)' };
