// Types of local-providers.mjs for TypeScript test suites.

export declare const CLOSED_LOOPBACK: string;
export declare const NO_LOCAL_PROVIDERS: Readonly<Record<string, string>>;
