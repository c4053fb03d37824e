/** The command-invocation object the window shell injects before the page's own scripts. */
interface TessarindShellBridge {
  invoke(name: string, args: object): Promise<unknown>;
}

interface Window {
  __TESSARIND_API_BASE__?: string | null;
  __TESSARIND_SHELL__?: TessarindShellBridge;
  __TESSARIND_MOUNTED__?: boolean;
}
