// The text each item is embedded from, and the hash that tells whether it changed since.
import { createHash } from 'node:crypto';
import type { IndexCandidate } from '../../db/embeddings';

/** Longer texts are cut: a provider's context is finite and the start of a text says most about it. */
export const MAX_EMBED_CHARS = 8000;

function notesOf(content: unknown): string[] {
  const notes = (content as { notes?: unknown } | null)?.notes;
  if (Array.isArray(notes)) return notes.filter((n): n is string => typeof n === 'string' && n.trim() !== '');
  return typeof notes === 'string' && notes.trim() !== '' ? [notes.trim()] : [];
}

function markdownOf(content: unknown): string {
  const md = (content as { markdown?: unknown } | null)?.markdown;
  return typeof md === 'string' ? md : '';
}

/** A node reads as its title, its Markdown and its notes; a source or transcript as its parts in order. */
export function candidateText(candidate: IndexCandidate): string {
  const parts = [...candidate.parts];
  if (candidate.entry.kind === 'node') parts.push(markdownOf(candidate.content), ...notesOf(candidate.content));
  const text = parts
    .filter((p): p is string => typeof p === 'string' && p.trim() !== '')
    .map((p) => p.trim())
    .join('\n');
  return text.length > MAX_EMBED_CHARS ? text.slice(0, MAX_EMBED_CHARS) : text;
}

/** Hash of the text and the model: a new model re-embeds everything, an unchanged text is skipped. */
export function contentHash(text: string, model: string): string {
  return createHash('sha256').update(model).update('\u0000').update(text).digest('hex');
}
