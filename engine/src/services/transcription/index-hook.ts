/**
 * Called once for every transcript right after it is stored (the medium may have no text at all). The
 * search index takes transcripts from here; until it exists there is nothing to do.
 */
export async function transcriptStored(_mediaId: string, _text: string): Promise<void> {}
