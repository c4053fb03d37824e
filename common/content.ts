// Reading and building a node's content (its Markdown and notes). Members of
// the content object that these helpers do not know are always kept.
import type { NodeContent } from './records';

type ContentLike = NodeContent | Record<string, unknown> | null | undefined;

function asObject(content: unknown): Record<string, unknown> | null {
  return content !== null && typeof content === 'object' && !Array.isArray(content)
    ? (content as Record<string, unknown>)
    : null;
}

export function contentMarkdown(contentJson: ContentLike | unknown): string {
  const md = asObject(contentJson)?.markdown;
  return typeof md === 'string' ? md : '';
}

export function contentNotes(contentJson: ContentLike | unknown): string[] {
  const notes = asObject(contentJson)?.notes;
  if (Array.isArray(notes)) {
    return notes.filter((n): n is string => typeof n === 'string' && n.trim() !== '');
  }
  if (typeof notes === 'string' && notes.trim() !== '') return [notes.trim()];
  return [];
}

export function nodeMarkdown(node: { contentJson?: unknown } | null | undefined): string {
  return contentMarkdown(node?.contentJson);
}

/** "replace" gives the new text; "append" adds it after a blank line. */
export function mergeContent(mode: string, markdown: string, existing: string): string {
  if (mode === 'replace') return markdown;
  if (!existing) return markdown;
  return `${existing}\n\n${markdown}`;
}

/** A copy of the content with new Markdown and notes (blank notes dropped, others untouched). */
export function withContent(contentJson: ContentLike | unknown, markdown: string, notes: readonly string[]): NodeContent {
  const base = asObject(contentJson) ?? {};
  return {
    ...base,
    markdown,
    notes: notes.filter((n) => typeof n === 'string' && n.trim() !== ''),
  } as NodeContent;
}
