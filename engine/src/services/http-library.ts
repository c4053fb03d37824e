// undici is the largest library the engine carries; only outgoing requests (AI providers, web search, a
// WebDAV storage, whose client loads with it) need it, so it is loaded with the first of them and an engine
// that never makes one starts without it. Bundled, the CommonJS package arrives as its module's default
// export.
type Undici = typeof import('undici');

let undici: Promise<Undici> | null = null;

export const loadUndici = (): Promise<Undici> => (undici ??= import('undici').then((m) => (m as Undici & { default?: Undici }).default ?? m));
