// A long document's sections as markup, built as text and handed to the browser's own parser a few dozen
// sections at a time: building thousands of sections element by element through React cost a long document
// far more than parsing the same markup. The markup is what DocumentSection renders for a section that is
// not being edited and whose text the direct reader takes; every other section is rendered by React. What
// the elements do on a click, a double click or a drag is handled once for the whole document (see
// sectionEvent), so the markup carries no handler.
import type { NodeRecord } from '@common/records';
import { contentHeadingLevel, footnoteAnchor, sectionAnchor, type DocumentSection as Section } from '@common/document';
import type { HeadingLevel } from '../foundations/MarkdownView';
import { contentMarkdown, contentNotes } from '../map/content';
import { escapeText, plainMarkdownHtml } from './SectionMarkdown';
import { plainMarkdown } from './plainMarkdown';
import type { useTranslate } from '../foundations/i18n';

/** The texts every section shows, translated once for the whole document. */
export interface SectionLabels {
  dragTitleHint: string;
  dragBodyHint: string;
  editSection: string;
  editSectionTitle: string;
  askAi: string;
  askAiTitle: string;
  emptySection: string;
  noteLabel: string;
}

export function sectionLabels(t: ReturnType<typeof useTranslate>): SectionLabels {
  return {
    dragTitleHint: t('writing.dragTitleHint'),
    dragBodyHint: t('writing.dragBodyHint'),
    editSection: t('writing.editSection'),
    editSectionTitle: t('writing.editSectionTitle'),
    askAi: t('writing.askAi'),
    askAiTitle: t('writing.askAiTitle'),
    emptySection: t('writing.emptySection'),
    noteLabel: t('writing.noteLabel'),
  };
}

/** The attribute that marks a section given as markup, holding its node's id. */
export const MARKUP_SECTION_ATTR = 'data-section-node';

// The Markdown's headings sit below the section's own; one function per section level (h2–h6, or none)
// keeps the rendered Markdown memoised across renders of the document.
const HEADING_LEVELS_BELOW: ReadonlyMap<number | null, HeadingLevel> = new Map(
  [null, 2, 3, 4, 5, 6].map((level) => [level, (depth: number) => contentHeadingLevel(level, depth)] as const),
);
export function headingLevelsBelow(sectionLevel: number | null): HeadingLevel {
  return HEADING_LEVELS_BELOW.get(sectionLevel) ?? ((depth: number) => contentHeadingLevel(sectionLevel, depth));
}

/** The markup of a section's body text, or null when the text needs the full Markdown pipeline. */
export function bodyHtml(text: string, headingLevel: HeadingLevel): string | null {
  const blocks = plainMarkdown(text);
  return blocks && plainMarkdownHtml(blocks, headingLevel);
}

/** The markup of a section as DocumentSection renders it, or null when its text needs the full Markdown pipeline. */
export function sectionHtml(section: Section<NodeRecord>, labels: SectionLabels): string | null {
  const { node, level, footnotes } = section;
  const markdown = contentMarkdown(node.contentJson);
  let body: string;
  if (markdown.trim() === '') body = `<p class="doc-empty">${escapeText(labels.emptySection)}</p>`;
  else {
    const html = bodyHtml(markdown, headingLevelsBelow(level));
    if (html === null) return null;
    body = `<div class="doc-markdown">${html}</div>`;
  }
  const title = escapeText(node.title);
  const marks = footnotes.map((n) => `<a class="doc-fn-ref" data-testid="doc-fn-ref" href="#${footnoteAnchor(n)}">[${n}]</a>`).join('');
  const tag = level === null ? 'p' : `h${level}`;
  const role = level === null ? ' role="heading" aria-level="7"' : '';
  const draggable = node.type === 'root' ? 'false' : 'true';
  const notes = contentNotes(node.contentJson)
    .map((note) => `<blockquote class="doc-note"><strong>${escapeText(labels.noteLabel)}</strong> — ${escapeText(note)}</blockquote>`)
    .join('');
  return (
    `<section data-testid="doc-section" class="doc-section" ${MARKUP_SECTION_ATTR}="${escapeText(node.id)}">` +
    `<div class="doc-section-head" data-section-title="${title}">` +
    `<${tag} id="${escapeText(sectionAnchor(node.id))}" class="doc-heading" draggable="${draggable}" data-drag-section="${title}" title="${escapeText(labels.dragTitleHint)}"${role}>${title}${marks}</${tag}>` +
    `<button type="button" data-testid="doc-section-edit" class="doc-tool" title="${escapeText(labels.editSectionTitle)}">${escapeText(labels.editSection)}</button>` +
    `<button type="button" data-testid="doc-section-ask-ai" class="doc-tool" title="${escapeText(labels.askAiTitle)}">${escapeText(labels.askAi)}</button>` +
    `</div>` +
    `<div data-testid="doc-section-body" class="doc-section-body" data-body-title="${title}" title="${escapeText(labels.dragBodyHint)}">${body}</div>` +
    notes +
    `</section>`
  );
}

/** A section given as markup that an event's target lies in: its node, and the part of it the target is in. */
export interface MarkupSection {
  nodeId: string;
  /** The element matching `selector` that holds the target within the section, if any. */
  part(selector: string): HTMLElement | null;
}

export function markupSectionOf(target: EventTarget | null): MarkupSection | null {
  if (!(target instanceof Element)) return null;
  const section = target.closest(`[${MARKUP_SECTION_ATTR}]`);
  const nodeId = section?.getAttribute(MARKUP_SECTION_ATTR);
  if (!section || nodeId == null) return null;
  return {
    nodeId,
    part(selector) {
      const found = target.closest<HTMLElement>(selector);
      return found && section.contains(found) ? found : null;
    },
  };
}
