import type { Db } from '../db/connection';
import { upsertSource, type Snapshot, type SourceRow } from '../db/sources';
import { writing } from '../db/tx';
import { workspaceId } from '../db/workspaces';
import { AppError } from '../http/errors';
import { checkUrlForm, FetchRefused } from './page-fetch/address-guard';
import { fetchPage, type PageFetcher } from './page-fetch/page-fetch';
import { extractOffThread } from './extract-thread';
import { sha256 } from './text';
import type { Research } from './research';

/** An address accepted for the archive: http or https without user info, else a 400 saying why. */
export function storableUrl(text: string): string {
  const trimmed = text.trim();
  try {
    checkUrlForm(trimmed);
  } catch (error) {
    throw new AppError(400, 'INVALID_URL', (error as Error).message);
  }
  return trimmed;
}

/** A page's text snapshot, or the reason there is none. Refused addresses throw. */
export async function readPage(url: string, fetcher: PageFetcher): Promise<{ snapshot: Snapshot; title: string } | { failure: string }> {
  try {
    const page = await fetchPage(url, fetcher);
    const extracted = await extractOffThread(page);
    if (extracted.text === '') return { failure: 'the page has no readable text' };
    return {
      snapshot: { text: extracted.text, hash: sha256(extracted.text), extractor: extracted.extractor, fetchedAt: new Date() },
      title: extracted.title,
    };
  } catch (error) {
    if (error instanceof FetchRefused) throw new AppError(400, 'URL_REFUSED', error.message);
    return { failure: (error as Error).message };
  }
}

/**
 * Saves a visited source and its text. Every source text that enters the archive through a visit is
 * stored here, so what must follow a new text (the ranking, an index of the texts) follows it here.
 */
export function saveVisitedSource(
  db: Db,
  research: Research,
  page: { url: string; title: string; pageTitle: string; snapshot: Snapshot | null },
): SourceRow {
  const row = writing(db, (tx) => upsertSource(tx, workspaceId(tx), page.url, page.title, page.snapshot, page.pageTitle));
  research.ranking.put({ id: row.id, title: row.title, text: row.snapshotText ?? '' });
  return row;
}

/**
 * Visits an address: fetches and reads the page, then archives it for the workspace (or refreshes the source
 * already archived under it). A page that cannot be fetched or read is archived without a new snapshot;
 * only a malformed or forbidden address fails.
 */
export async function visitSource(db: Db, research: Research, input: { url: string; title: string }): Promise<SourceRow> {
  const url = storableUrl(input.url);
  const page = await readPage(url, research.fetcher);
  const read = 'snapshot' in page ? page : null;
  return saveVisitedSource(db, research, { url, title: input.title, pageTitle: read?.title ?? '', snapshot: read?.snapshot ?? null });
}
