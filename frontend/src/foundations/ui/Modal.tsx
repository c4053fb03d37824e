import { useEffect, type ReactNode } from 'react';

export interface ModalProps {
  title: string;
  children?: ReactNode;
  onClose: () => void;
  testId?: string;
}

/**
 * A dialog over a dimmed backdrop. It neither moves nor traps focus; Escape anywhere in the window and a press
 * that starts on the backdrop ask the parent to close it.
 */
export function Modal({ title, children, onClose, testId }: ModalProps) {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [onClose]);

  return (
    <div
      role="dialog"
      aria-label={title}
      data-testid={testId}
      className="modal-backdrop"
      onMouseDown={(event) => {
        // Only a press that starts on the backdrop itself: a drag from inside the panel must not close it.
        if (event.target === event.currentTarget) onClose();
      }}
      style={{
        position: 'fixed',
        inset: 0,
        background: 'var(--backdrop)',
        zIndex: 70,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
      }}
    >
      <div
        className="modal-panel"
        style={{
          background: 'var(--bg-surface)',
          border: '1px solid var(--border-strong)',
          borderRadius: 10,
          padding: 18,
          minWidth: 340,
          maxWidth: 480,
          boxShadow: 'var(--shadow-pop)',
        }}
      >
        <h3 style={{ margin: '0 0 12px', fontSize: 15, color: 'var(--text-primary)' }}>{title}</h3>
        {children}
      </div>
    </div>
  );
}
