import { useEffect, useRef, type RefObject } from 'react';

/** Closes a menu on a mouse press outside it and on Escape, both heard on the window. */
export function useDismiss(onClose: () => void): RefObject<HTMLDivElement> {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onMouseDown = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) close.current();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close.current();
    };
    window.addEventListener('mousedown', onMouseDown);
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('mousedown', onMouseDown);
      window.removeEventListener('keydown', onKeyDown);
    };
  }, []);
  return box;
}
