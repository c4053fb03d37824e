import { defineConfig } from 'drizzle-kit';

// SQL migrations are generated from the page's shared table definitions; the engine ships them as-is.
export default defineConfig({
  dialect: 'sqlite',
  schema: '../frontend/src/foundations/schema.ts',
  out: './migrations',
});
