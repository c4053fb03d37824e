import { useCallback, useEffect, useRef, useState } from 'react';
import { useMapStore, type FlashKind } from '../../map/mapStore';

export const FLASH_SHOW_MS = 2600;

export interface ShownFlash {
  message: string;
  kind: FlashKind;
}

/**
 * The message on display: every new store flash, and whatever the editor shows itself, for 2600 ms each.
 * A message's timer hides only that message, so a newer one never disappears early.
 */
export function useFlashDisplay(): { shown: ShownFlash | null; show(message: string, kind: FlashKind): void } {
  const [shown, setShown] = useState<(ShownFlash & { token: object }) | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const show = useCallback((message: string, kind: FlashKind) => {
    const token = {};
    setShown({ message, kind, token });
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setShown((cur) => (cur?.token === token ? null : cur));
    }, FLASH_SHOW_MS);
    timers.current.add(timer);
  }, []);

  useEffect(() => {
    const unsubscribe = useMapStore.subscribe(
      (s) => s.flash,
      (flash) => {
        if (flash) show(flash.message, flash.kind);
      },
    );
    const pending = timers.current;
    return () => {
      unsubscribe();
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, [show]);

  return { shown, show };
}
