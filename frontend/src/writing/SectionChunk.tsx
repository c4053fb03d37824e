import { memo, useMemo, type DragEvent, type MouseEvent } from 'react';
import type { NodeRecord } from '@common/records';
import type { DocumentSection as Section } from '@common/document';
import { DocumentSection, type SectionActions } from './DocumentSection';
import type { DropPlace } from './dropRules';
import { markupSectionOf, sectionHtml, type SectionLabels } from './sectionHtml';

/** Sections a chunk holds: a change to one section parses its chunk's markup again, not the document's. */
export const SECTIONS_PER_CHUNK = 48;

// The markup's sections stand among the document's other children, as React's would.
const CONTENTS = { display: 'contents' } as const;

interface Props {
  sections: readonly Section<NodeRecord>[];
  labels: SectionLabels;
  actions: SectionActions;
  /** The section being edited and its text, when it is one of this chunk's. */
  editing: { nodeId: string; text: string } | null;
  /** Where a dragged heading would land, when on one of this chunk's sections. */
  headingMark: { nodeId: string; place: DropPlace } | null;
  /** The section a dragged heading would become a child of, when one of this chunk's. */
  bodyMark: string | null;
}

type Piece = { key: string; html: string } | { key: string; section: Section<NodeRecord> };

/**
 * A run of the document's sections: those that are not being edited and whose text the direct reader takes
 * as markup (see sectionHtml), the others through React. Marks of a drag over the markup are set by the view.
 */
export const SectionChunk = memo(function SectionChunk({ sections, labels, actions, editing, headingMark, bodyMark }: Props) {
  const editingId = editing?.nodeId ?? null;
  const pieces = useMemo(() => {
    const out: Piece[] = [];
    let run: string[] = [];
    let runKey = '';
    const flush = () => {
      if (run.length > 0) out.push({ key: runKey, html: run.join('') });
      run = [];
    };
    for (const section of sections) {
      const html = section.node.id === editingId ? null : sectionHtml(section, labels);
      if (html === null) {
        flush();
        out.push({ key: section.node.id, section });
        continue;
      }
      if (run.length === 0) runKey = `markup-${section.node.id}`;
      run.push(html);
    }
    flush();
    return out;
  }, [sections, labels, editingId]);
  return (
    <>
      {pieces.map((piece) =>
        'html' in piece ? (
          <div key={piece.key} style={CONTENTS} dangerouslySetInnerHTML={{ __html: piece.html }} />
        ) : (
          <DocumentSection
            key={piece.key}
            section={piece.section}
            editorText={editing?.nodeId === piece.key ? editing.text : null}
            headingMark={headingMark?.nodeId === piece.key ? headingMark.place : null}
            bodyMarked={bodyMark === piece.key}
            labels={labels}
            actions={actions}
          />
        ),
      )}
    </>
  );
}, sameChunk);

function sameChunk(a: Props, b: Props): boolean {
  return (
    a.labels === b.labels &&
    a.actions === b.actions &&
    a.editing?.nodeId === b.editing?.nodeId &&
    a.editing?.text === b.editing?.text &&
    a.headingMark?.nodeId === b.headingMark?.nodeId &&
    a.headingMark?.place === b.headingMark?.place &&
    a.bodyMark === b.bodyMark &&
    a.sections.length === b.sections.length &&
    a.sections.every((s, i) => sameSection(s, b.sections[i]))
  );
}

function sameSection(a: Section<NodeRecord>, b: Section<NodeRecord>): boolean {
  return a.node === b.node && a.level === b.level && a.footnotes.length === b.footnotes.length && a.footnotes.every((n, i) => n === b.footnotes[i]);
}

/** The document's sections in chunks, in order. */
export function sectionChunks<T>(sections: readonly T[]): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < sections.length; i += SECTIONS_PER_CHUNK) out.push(sections.slice(i, i + SECTIONS_PER_CHUNK));
  return out;
}

/**
 * What the markup's elements do, handled once on an element holding the whole document: the same actions
 * DocumentSection's elements take. Events from sections React renders are theirs, and left alone here.
 */
export function markupHandlers(actions: SectionActions) {
  return {
    onClick(event: MouseEvent) {
      const at = markupSectionOf(event.target);
      if (at?.part('[data-testid="doc-section-edit"]')) actions.edit(at.nodeId);
      else if (at?.part('[data-testid="doc-section-ask-ai"]')) actions.askAi(at.nodeId);
    },
    onDoubleClick(event: MouseEvent) {
      const at = markupSectionOf(event.target);
      if (at?.part('.doc-section-body')) actions.edit(at.nodeId);
    },
    onDragStart(event: DragEvent) {
      const at = markupSectionOf(event.target);
      const heading = at?.part('.doc-heading');
      if (!at || !heading) return;
      // The map's root stays the document's first section.
      if (heading.getAttribute('draggable') === 'false') event.preventDefault();
      else actions.dragStart(at.nodeId, event);
    },
    onDragEnd(event: DragEvent) {
      if (markupSectionOf(event.target)?.part('.doc-heading')) actions.dragEnd();
    },
    onDragOver(event: DragEvent) {
      const at = markupSectionOf(event.target);
      const row = at?.part('.doc-section-head');
      if (at && row) actions.overHeading(at.nodeId, event, row);
      else if (at?.part('.doc-section-body')) actions.overBody(at.nodeId, event);
    },
    onDrop(event: DragEvent) {
      const at = markupSectionOf(event.target);
      if (at?.part('.doc-section-head')) actions.dropOnHeading(at.nodeId, event);
      else if (at?.part('.doc-section-body')) actions.dropOnBody(at.nodeId, event);
    },
  };
}
