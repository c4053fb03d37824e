import { defineConfig } from 'drizzle-kit';

// SQL migrations are generated from the table definitions shared with the page; the engine ships them
// as-is. Run through `npm run generate`, which lets common/ find drizzle-orm in the engine's packages.
export default defineConfig({
  dialect: 'sqlite',
  schema: '../common/schema.ts',
  out: './migrations',
});
