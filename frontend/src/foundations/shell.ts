/**
 * Access to the window shell's command-invocation object. The page counts itself "inside the shell" exactly
 * when the object exists and its `invoke` is a function.
 */
export type ShellInvoke = (name: string, args: object) => Promise<unknown>;

export function shellInvoker(): ShellInvoke | null {
  const bridge = (globalThis as { __TESSARIND_SHELL__?: { invoke?: unknown } }).__TESSARIND_SHELL__;
  if (bridge && typeof bridge.invoke === 'function') {
    const invoke = bridge.invoke as ShellInvoke;
    return (name, args) => invoke.call(bridge, name, args);
  }
  return null;
}

/**
 * Sends a command to the shell without waiting and without reporting failures: used for notifications the
 * page does not depend on (the interface language). Does nothing outside the shell.
 */
export function notifyShell(name: string, args: object): void {
  const invoke = shellInvoker();
  if (!invoke) return;
  try {
    void Promise.resolve(invoke(name, args)).catch(() => undefined);
  } catch {
    // A bridge that throws synchronously is treated like a rejected call.
  }
}
