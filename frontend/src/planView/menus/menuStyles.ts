import type { CSSProperties } from 'react';

export function menuBoxStyle(pos: { x: number; y: number }, minWidth: number, padding: string): CSSProperties {
  return {
    position: 'fixed',
    left: pos.x,
    top: pos.y,
    zIndex: 60,
    minWidth,
    padding,
    background: 'var(--bg-surface)',
    border: '1px solid var(--border-strong)',
    borderRadius: 8,
    boxShadow: 'var(--shadow-dialog)',
  };
}

export const menuSeparatorStyle: CSSProperties = { height: 1, background: 'var(--border-subtle)', margin: '4px 0' };
