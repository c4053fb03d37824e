import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Icon } from '../../foundations/ui';

export interface MenuButtonProps {
  label: string;
  testId: string;
  children: ReactNode;
}

/** A toggle with a popup of menu items that behaves like a menu for the keyboard and the pointer. */
export function MenuButton({ label, testId, children }: MenuButtonProps) {
  const [open, setOpen] = useState(false);
  const wrapper = useRef<HTMLSpanElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  const popup = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    popup.current?.querySelector<HTMLButtonElement>('button:not(:disabled)')?.focus();
    const onPointerDown = (event: PointerEvent) => {
      if (!wrapper.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener('pointerdown', onPointerDown);
    return () => window.removeEventListener('pointerdown', onPointerDown);
  }, [open]);

  return (
    <span ref={wrapper} style={{ position: 'relative', display: 'inline-flex' }}>
      <button
        ref={toggle}
        type="button"
        className="bar-btn is-icon"
        data-testid={testId}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={label}
        title={label}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="more" />
      </button>
      {open && (
        <div
          ref={popup}
          className="menu-pop"
          role="menu"
          aria-label={label}
          onClick={(event) => {
            if ((event.target as Element).closest('button')) setOpen(false);
          }}
          onBlur={(event) => {
            // Focus going back to the toggle is left to the toggle's own click.
            const next = event.relatedTarget as Node | null;
            if (next && !wrapper.current?.contains(next)) setOpen(false);
          }}
          onKeyDown={(event) => {
            if (event.key !== 'Escape') return;
            event.preventDefault();
            event.stopPropagation();
            setOpen(false);
            toggle.current?.focus();
          }}
        >
          {children}
        </div>
      )}
    </span>
  );
}
