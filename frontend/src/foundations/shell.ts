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

/**
 * Calls a shell command by name with an empty argument object and yields its reply. Outside the shell it
 * fails at once.
 */
export function invokeShellCommand(name: string): Promise<unknown> {
  const invoke = shellInvoker();
  if (!invoke) {
    return Promise.reject(new Error("invocazione dei comandi non disponibile fuori dalla shell dell'applicazione"));
  }
  try {
    return Promise.resolve(invoke(name, {}));
  } catch (error) {
    return Promise.reject(error);
  }
}
