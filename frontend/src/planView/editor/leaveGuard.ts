import { createContext, useCallback, useContext, useEffect, useMemo, useRef } from 'react';

/** A panel that may hold unsaved work: it answers a leave by calling `proceed` now, later, or never. */
export interface LeaveGuard {
  ask(proceed: () => void): void;
}

export interface LeaveGuardHost {
  set(guard: LeaveGuard | null): void;
}

/** Where a panel with unsaved work registers itself with the editor shell. */
export const LeaveGuardContext = createContext<LeaveGuardHost | null>(null);

/** The editor shell's side: the host to provide, and the check to run before taking panels away. */
export function useLeaveGuardHost(): { host: LeaveGuardHost; confirmLeave: (proceed: () => void) => void } {
  const guard = useRef<LeaveGuard | null>(null);
  const host = useMemo<LeaveGuardHost>(() => ({ set: (g) => void (guard.current = g) }), []);
  const confirmLeave = useCallback((proceed: () => void) => {
    if (guard.current) guard.current.ask(proceed);
    else proceed();
  }, []);
  return { host, confirmLeave };
}

/**
 * Passes the leave check of an inner shell up to the host around it, so leaving from further out (another
 * page of the app) asks the same panels first. Call it outside the inner shell's own provider.
 */
export function useForwardLeaveGuard(confirmLeave: (proceed: () => void) => void): void {
  const outer = useContext(LeaveGuardContext);
  useEffect(() => {
    if (!outer) return;
    outer.set({ ask: confirmLeave });
    return () => outer.set(null);
  }, [outer, confirmLeave]);
}
