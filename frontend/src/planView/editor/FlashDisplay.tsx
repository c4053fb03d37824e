import type { ShownFlash } from './useFlashDisplay';

export function FlashDisplay({ flash }: { flash: ShownFlash }) {
  const error = flash.kind === 'error';
  return (
    <div
      data-testid="status-flash"
      data-flash-kind={flash.kind}
      role="status"
      style={{
        position: 'absolute',
        bottom: 56,
        left: '50%',
        transform: 'translateX(-50%)',
        background: 'var(--bg-surface)',
        border: `1px solid ${error ? 'var(--danger-bg)' : 'var(--border-strong)'}`,
        borderRadius: 8,
        padding: '6px 14px',
        fontSize: 13,
        color: error ? 'var(--danger)' : 'var(--text-secondary)',
        pointerEvents: 'none',
        zIndex: 30,
      }}
    >
      {flash.message}
    </div>
  );
}
