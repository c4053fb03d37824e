import { memo, useEffect, useRef, type DragEvent, type ReactNode } from 'react';
import type { NodeRecord } from '@common/records';
import { footnoteAnchor, sectionAnchor, type DocumentSection as Section } from '@common/document';
import { useTranslate } from '../foundations/i18n';
import { contentMarkdown, contentNotes } from '../map/content';
import type { DropPlace } from './dropRules';
import { SectionMarkdown } from './SectionMarkdown';
import { headingLevelsBelow, type SectionLabels } from './sectionHtml';

/** What a section asks of the view; one object for the whole document, so a section re-renders only when its own props change. */
export interface SectionActions {
  edit(nodeId: string): void;
  editorChange(text: string): void;
  editorClose(): void;
  askAi(nodeId: string): void;
  dragStart(nodeId: string, event: DragEvent): void;
  /** `row`: the section's heading row, where the place a dragged heading would land is measured. */
  overHeading(nodeId: string, event: DragEvent, row: HTMLElement): void;
  dropOnHeading(nodeId: string, event: DragEvent): void;
  overBody(nodeId: string, event: DragEvent): void;
  dropOnBody(nodeId: string, event: DragEvent): void;
  dragEnd(): void;
}

interface Props {
  section: Section<NodeRecord>;
  /** The text being edited when this section's editor is open, else null. */
  editorText: string | null;
  /** Where a dragged heading would land on this section's heading, if it is the one hovered. */
  headingMark: DropPlace | null;
  /** Whether a dragged heading would become a child of this section. */
  bodyMarked: boolean;
  labels: SectionLabels;
  actions: SectionActions;
}

function Heading({ section, labels, actions }: { section: Section<NodeRecord>; labels: SectionLabels; actions: SectionActions }) {
  const { node, level, footnotes } = section;
  const root = node.type === 'root';
  const props = {
    id: sectionAnchor(node.id),
    className: 'doc-heading',
    draggable: !root,
    'data-drag-section': node.title,
    title: labels.dragTitleHint,
    onDragStart: (e: DragEvent) => {
      if (root) e.preventDefault();
      else actions.dragStart(node.id, e);
    },
    onDragEnd: actions.dragEnd,
  };
  // The title alone is set as the element's text; with marks, title and marks are one flat list. A wrapper
  // around them would be one more piece for React to build in each of thousands of headings.
  const content: ReactNode =
    footnotes.length === 0
      ? node.title
      : [
          node.title,
          ...footnotes.map((n) => (
            <a key={n} className="doc-fn-ref" data-testid="doc-fn-ref" href={`#${footnoteAnchor(n)}`}>
              {`[${n}]`}
            </a>
          )),
        ];
  switch (level) {
    case 2:
      return <h2 {...props}>{content}</h2>;
    case 3:
      return <h3 {...props}>{content}</h3>;
    case 4:
      return <h4 {...props}>{content}</h4>;
    case 5:
      return <h5 {...props}>{content}</h5>;
    case 6:
      return <h6 {...props}>{content}</h6>;
    default:
      return (
        <p {...props} role="heading" aria-level={7}>
          {content}
        </p>
      );
  }
}

function SectionEditor({ text, actions }: { text: string; actions: SectionActions }) {
  const t = useTranslate();
  const textarea = useRef<HTMLTextAreaElement>(null);
  useEffect(() => textarea.current?.focus(), []);
  return (
    <div data-testid="doc-section-editor" style={{ marginTop: 8 }}>
      <textarea
        ref={textarea}
        data-testid="doc-section-textarea"
        value={text}
        placeholder={t('writing.sectionPlaceholder')}
        onChange={(e) => actions.editorChange(e.target.value)}
        onBlur={actions.editorClose}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            actions.editorClose();
          }
        }}
        style={{ width: '100%', minHeight: 160, resize: 'vertical', border: '1px solid var(--accent)', fontFamily: 'inherit', fontSize: 13 }}
      />
      <div style={{ display: 'flex', alignItems: 'center', gap: 10, marginTop: 4 }}>
        {/* Pressing Done blurs the text area first, which closes the editor; the click only backs it up. */}
        <button type="button" data-testid="doc-section-done" className="doc-tool" onMouseDown={(e) => e.preventDefault()} onClick={actions.editorClose}>
          {t('writing.done')}
        </button>
        <span style={{ fontSize: 12, color: 'var(--text-dim)' }}>{t('writing.editHint')}</span>
      </div>
    </div>
  );
}

// Styles live in classes and handlers are shared: a long document is thousands of these, and each inline
// style, hook and closure is paid once per section.
/** One section of the document: its heading row, its body or editor, and its notes. */
export const DocumentSection = memo(function DocumentSection({ section, editorText, headingMark, bodyMarked, labels, actions }: Props) {
  const { node } = section;
  const markdown = contentMarkdown(node.contentJson);
  const notes = contentNotes(node.contentJson);
  return (
    <section data-testid="doc-section" className="doc-section">
      <div
        className="doc-section-head"
        data-section-title={node.title}
        data-mark={headingMark ?? undefined}
        onDragOver={(e) => actions.overHeading(node.id, e, e.currentTarget)}
        onDrop={(e) => actions.dropOnHeading(node.id, e)}
      >
        <Heading section={section} labels={labels} actions={actions} />
        <button type="button" data-testid="doc-section-edit" className="doc-tool" title={labels.editSectionTitle} onClick={() => actions.edit(node.id)}>
          {labels.editSection}
        </button>
        <button type="button" data-testid="doc-section-ask-ai" className="doc-tool" title={labels.askAiTitle} onClick={() => actions.askAi(node.id)}>
          {labels.askAi}
        </button>
      </div>
      {editorText !== null ? (
        <SectionEditor text={editorText} actions={actions} />
      ) : (
        <div
          data-testid="doc-section-body"
          className="doc-section-body"
          data-body-title={node.title}
          data-drop={bodyMarked ? '' : undefined}
          title={labels.dragBodyHint}
          onDoubleClick={() => actions.edit(node.id)}
          onDragOver={(e) => actions.overBody(node.id, e)}
          onDrop={(e) => actions.dropOnBody(node.id, e)}
        >
          {markdown.trim() === '' ? (
            <p className="doc-empty">{labels.emptySection}</p>
          ) : (
            <SectionMarkdown text={markdown} headingLevel={headingLevelsBelow(section.level)} />
          )}
        </div>
      )}
      {notes.map((note, i) => (
        <blockquote key={i} className="doc-note">
          <strong>{labels.noteLabel}</strong> — {note}
        </blockquote>
      ))}
    </section>
  );
}, sameSection);

function sameSection(a: Props, b: Props): boolean {
  return (
    a.section.node === b.section.node &&
    a.section.level === b.section.level &&
    sameNumbers(a.section.footnotes, b.section.footnotes) &&
    a.editorText === b.editorText &&
    a.headingMark === b.headingMark &&
    a.bodyMarked === b.bodyMarked &&
    a.labels === b.labels &&
    a.actions === b.actions
  );
}

function sameNumbers(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((n, i) => n === b[i]);
}
