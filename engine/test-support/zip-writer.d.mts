// Types of the zip writer (zip-writer.mjs) for TypeScript test suites.

export interface ZipEntry {
  name: string;
  data: string | Buffer;
  /** The inflated size the zip claims, when a test lies about it. */
  declaredSize?: number;
}

export function makeZip(files: ZipEntry[]): Buffer;
