import { useEffect, useRef, type ReactNode } from 'react';
import { focusableWithin, isTopModal, modalMarker, trappedTabTarget } from './modalFocus';

export interface ModalProps {
  title: string;
  children?: ReactNode;
  onClose: () => void;
  testId?: string;
}

/**
 * A dialog over a dimmed backdrop. Escape anywhere in the window and a press that starts on the backdrop ask the
 * parent to close it. While open it holds the keyboard: focus moves into it, Tab cycles inside the dialog opened
 * last, and when it goes focus returns to where it was, so nothing behind it can be reached by keys.
 */
export function Modal({ title, children, onClose, testId }: ModalProps) {
  const backdropRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  // Read while rendering the first time: by the time effects run, a field of the dialog may have taken focus.
  const openerRef = useRef<Element | null | undefined>(undefined);
  if (openerRef.current === undefined) openerRef.current = typeof document === 'undefined' ? null : document.activeElement;

  useEffect(() => {
    const panel = panelRef.current;
    const opener = openerRef.current instanceof HTMLElement ? openerRef.current : null;
    // A field that focused itself on mount keeps the focus; otherwise the first control takes it.
    if (panel && !panel.contains(document.activeElement)) (focusableWithin(panel)[0] ?? panel).focus();
    return () => {
      // Back to where the user was, unless the dialog led somewhere else on purpose.
      const stillHere = !document.activeElement || document.activeElement === document.body || panel?.contains(document.activeElement);
      if (opener && opener.isConnected && stillHere) opener.focus();
    };
  }, []);

  useEffect(() => {
    const onTab = (event: KeyboardEvent) => {
      const backdrop = backdropRef.current;
      const panel = panelRef.current;
      if (event.key !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey || !backdrop || !panel || !isTopModal(backdrop)) return;
      const target = trappedTabTarget(panel, document.activeElement, event.shiftKey);
      if (target) {
        event.preventDefault();
        target.focus();
      }
    };
    // Capture: a dialog that swallows keys for its own reasons must not let Tab walk out of it.
    window.addEventListener('keydown', onTab, true);
    return () => window.removeEventListener('keydown', onTab, true);
  }, []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [onClose]);

  return (
    <div
      ref={backdropRef}
      role="dialog"
      aria-modal="true"
      aria-label={title}
      {...modalMarker}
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
        ref={panelRef}
        className="modal-panel"
        tabIndex={-1}
        style={{
          outline: 'none',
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
