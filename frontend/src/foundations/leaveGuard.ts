import { createContext, useCallback, useContext, useEffect, useMemo, useRef } from 'react';

/** Why the work would go: the page or a panel changes, or the window closes (asked in words of its own). */
export type LeaveReason = 'leave' | 'close';

/**
 * A panel that may hold unsaved work: it answers a leave by calling `proceed` now or later, or `stay` when
 * the user keeps the work where it is.
 */
export interface LeaveGuard {
  ask(proceed: () => void, stay?: () => void, reason?: LeaveReason): void;
}

export interface LeaveGuardHost {
  set(guard: LeaveGuard | null): void;
}

/** Where a panel with unsaved work registers itself with the editor shell. */
export const LeaveGuardContext = createContext<LeaveGuardHost | null>(null);

/** The editor shell's side: the host to provide, and the check to run before taking panels away. */
export type ConfirmLeave = (proceed: () => void, stay?: () => void, reason?: LeaveReason) => void;

export function useLeaveGuardHost(): { host: LeaveGuardHost; confirmLeave: ConfirmLeave } {
  const guard = useRef<LeaveGuard | null>(null);
  const host = useMemo<LeaveGuardHost>(() => ({ set: (g) => void (guard.current = g) }), []);
  const confirmLeave = useCallback<ConfirmLeave>((proceed, stay, reason) => {
    if (guard.current) guard.current.ask(proceed, stay, reason);
    else proceed();
  }, []);
  return { host, confirmLeave };
}

/**
 * Passes the leave check of an inner shell up to the host around it, so leaving from further out (another
 * page of the app) asks the same panels first. Call it outside the inner shell's own provider.
 */
export function useForwardLeaveGuard(confirmLeave: ConfirmLeave): void {
  const outer = useContext(LeaveGuardContext);
  useEffect(() => {
    if (!outer) return;
    outer.set({ ask: confirmLeave });
    return () => outer.set(null);
  }, [outer, confirmLeave]);
}

/** The page global through which the desktop shell asks, before closing the window, whether it may. */
export const CLOSE_QUERY_GLOBAL = '__tessarindMayClose';

/**
 * Lets the desktop shell ask before its window closes: the answer waits for the same question as leaving
 * the page, true once the work is saved or discarded (or there is none), false when the user stays.
 */
export function useWindowCloseQuery(confirmLeave: ConfirmLeave): void {
  useEffect(() => {
    const target = globalThis as unknown as Record<string, unknown>;
    const mayClose = () => new Promise<boolean>((resolve) => confirmLeave(() => resolve(true), () => resolve(false), 'close'));
    target[CLOSE_QUERY_GLOBAL] = mayClose;
    return () => {
      if (target[CLOSE_QUERY_GLOBAL] === mayClose) delete target[CLOSE_QUERY_GLOBAL];
    };
  }, [confirmLeave]);
}
