import type { CSSProperties } from 'react';

export const textInputStyle: CSSProperties = {
  width: '100%',
  boxSizing: 'border-box',
  background: 'var(--bg-inset)',
  border: '1px solid var(--border-strong)',
  color: 'var(--text-primary)',
  borderRadius: 6,
  padding: '8px 10px',
  fontSize: 13,
};

export const descriptionStyle: CSSProperties = { fontSize: 12, color: 'var(--text-dim)', margin: '0 0 12px' };

export const pillRowStyle: CSSProperties = { display: 'flex', flexWrap: 'wrap', gap: 6, alignItems: 'center' };

export function pillStyle(chosen: boolean, padding: string, fontSize: number): CSSProperties {
  return {
    borderRadius: 999,
    border: `1px solid ${chosen ? 'var(--accent)' : 'var(--border-strong)'}`,
    background: chosen ? 'var(--ok-bg)' : 'transparent',
    color: chosen ? 'var(--ok-text)' : 'var(--text-secondary)',
    padding,
    fontSize,
    cursor: 'pointer',
  };
}
