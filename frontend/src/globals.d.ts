/** The command-invocation object the window shell injects before the page's own scripts. */
interface TessarindShellBridge {
  invoke(name: string, args: object): Promise<unknown>;
}

interface Window {
  __TESSARIND_API_BASE__?: string | null;
  __TESSARIND_SHELL__?: TessarindShellBridge;
  __TESSARIND_MOUNTED__?: boolean;
}

/** Build settings of the page (vite.config.ts): the error-report address and the origin the policy admits. */
declare const __TESSARIND_ERROR_REPORT_DSN__: string | undefined;
declare const __TESSARIND_ERROR_REPORT_ORIGIN__: string | undefined;
