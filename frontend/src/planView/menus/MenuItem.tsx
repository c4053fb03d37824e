import { useState, type ReactNode } from 'react';

export interface MenuItemProps {
  testId: string;
  danger?: boolean;
  /** The background under the pointer. */
  hoverBackground?: string;
  onChoose(): void;
  children: ReactNode;
}

export function MenuItem({ testId, danger = false, hoverBackground = 'var(--bg-hover)', onChoose, children }: MenuItemProps) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      role="menuitem"
      data-testid={testId}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onClick={onChoose}
      style={{
        display: 'block',
        width: '100%',
        textAlign: 'left',
        background: hover ? hoverBackground : 'transparent',
        border: 'none',
        borderRadius: 0,
        padding: '6px 14px',
        fontSize: 13,
        color: danger ? 'var(--danger)' : 'var(--text-secondary)',
        cursor: 'pointer',
      }}
    >
      {children}
    </button>
  );
}
