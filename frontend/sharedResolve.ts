// How the page's build and tests reach the rules it shares with the engine: the top-level common/
// folder through the "@common" alias, with that folder's package imports taken from the page's own
// node_modules (common/ has none of its own).
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export const sharedResolve = {
  alias: { '@common': path.resolve(here, '../common') },
  dedupe: ['drizzle-orm', '@sinclair/typebox'],
};
