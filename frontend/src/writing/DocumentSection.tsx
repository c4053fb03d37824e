import { useCallback, useEffect, useRef, type CSSProperties, type DragEvent } from 'react';
import type { NodeRecord } from '@common/records';
import { contentHeadingLevel, footnoteAnchor, sectionAnchor, type DocumentSection as Section } from '@common/document';
import { toolButton } from './styles';
import { useTranslate } from '../foundations/i18n';
import { MarkdownView } from '../foundations/MarkdownView';
import { contentMarkdown, contentNotes } from '../map/content';
import type { DropPlace } from './dropRules';

export interface SectionDrag {
  /** The heading being dragged, if any. */
  draggedId: string | null;
  headingMark: { nodeId: string; place: DropPlace } | null;
  bodyMark: string | null;
  start(nodeId: string, event: DragEvent): void;
  overHeading(nodeId: string, event: DragEvent<HTMLElement>): void;
  dropOnHeading(nodeId: string, event: DragEvent): void;
  overBody(nodeId: string, event: DragEvent<HTMLElement>): void;
  dropOnBody(nodeId: string, event: DragEvent): void;
  end(): void;
}

interface Props {
  section: Section<NodeRecord>;
  editing: boolean;
  editorText: string;
  drag: SectionDrag;
  onEdit(): void;
  onEditorChange(text: string): void;
  onEditorClose(): void;
  onAskAi(): void;
}


function HeadingText({ section, onDragStart, onDragEnd }: { section: Section<NodeRecord>; onDragStart(e: DragEvent): void; onDragEnd(): void }) {
  const t = useTranslate();
  const { node, level, footnotes } = section;
  const marks = footnotes.map((n) => (
    <sup key={n} style={{ fontSize: 11, marginLeft: 2 }}>
      <a data-testid="doc-fn-ref" href={`#${footnoteAnchor(n)}`} style={{ color: 'var(--accent)', textDecoration: 'none' }}>
        [{n}]
      </a>
    </sup>
  ));
  const props = {
    id: sectionAnchor(node.id),
    draggable: node.type !== 'root',
    'data-drag-section': node.title,
    title: t('writing.dragTitleHint'),
    onDragStart,
    onDragEnd,
    style: { margin: 0, cursor: node.type === 'root' ? 'default' : 'grab', flex: 1, minWidth: 0 } as CSSProperties,
  };
  const content = (
    <>
      {node.title}
      {marks}
    </>
  );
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
        <p {...props} role="heading" aria-level={7} style={{ ...props.style, fontSize: 15, fontWeight: 600 }}>
          {content}
        </p>
      );
  }
}

/** One section of the document: its heading row, its body or editor, and its notes. */
export function DocumentSection({ section, editing, editorText, drag, onEdit, onEditorChange, onEditorClose, onAskAi }: Props) {
  const t = useTranslate();
  const { node } = section;
  const markdown = contentMarkdown(node.contentJson);
  const notes = contentNotes(node.contentJson);
  const textarea = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (editing) textarea.current?.focus();
  }, [editing]);

  const sectionLevel = section.level;
  const headingLevel = useCallback((depth: number) => contentHeadingLevel(sectionLevel, depth), [sectionLevel]);

  const mark = drag.headingMark?.nodeId === node.id ? drag.headingMark.place : null;
  const bodyMarked = drag.bodyMark === node.id;

  return (
    <section data-testid="doc-section" style={{ marginBottom: 18 }}>
      <div
        data-section-title={node.title}
        onDragOver={(e) => drag.overHeading(node.id, e)}
        onDrop={(e) => drag.dropOnHeading(node.id, e)}
        style={{
          display: 'flex',
          alignItems: 'baseline',
          gap: 8,
          borderTop: mark === 'before' ? '2px solid var(--accent)' : '2px solid transparent',
          borderBottom: mark === 'after' ? '2px solid var(--accent)' : '2px solid transparent',
        }}
      >
        <HeadingText
          section={section}
          onDragStart={(e) => {
            if (node.type === 'root') {
              e.preventDefault();
              return;
            }
            drag.start(node.id, e);
          }}
          onDragEnd={drag.end}
        />
        <button type="button" data-testid="doc-section-edit" title={t('writing.editSectionTitle')} style={toolButton} onClick={onEdit}>
          {t('writing.editSection')}
        </button>
        <button type="button" data-testid="doc-section-ask-ai" title={t('writing.askAiTitle')} style={toolButton} onClick={onAskAi}>
          {t('writing.askAi')}
        </button>
      </div>
      {editing ? (
        <div data-testid="doc-section-editor" style={{ marginTop: 8 }}>
          <textarea
            ref={textarea}
            data-testid="doc-section-textarea"
            value={editorText}
            placeholder={t('writing.sectionPlaceholder')}
            onChange={(e) => onEditorChange(e.target.value)}
            onBlur={onEditorClose}
            onKeyDown={(e) => {
              if (e.key === 'Escape') {
                e.preventDefault();
                onEditorClose();
              }
            }}
            style={{ width: '100%', minHeight: 160, resize: 'vertical', border: '1px solid var(--accent)', fontFamily: 'inherit', fontSize: 13 }}
          />
          <div style={{ display: 'flex', alignItems: 'center', gap: 10, marginTop: 4 }}>
            {/* Pressing Done blurs the text area first, which closes the editor; the click only backs it up. */}
            <button type="button" data-testid="doc-section-done" style={toolButton} onMouseDown={(e) => e.preventDefault()} onClick={onEditorClose}>
              {t('writing.done')}
            </button>
            <span style={{ fontSize: 12, color: 'var(--text-dim)' }}>{t('writing.editHint')}</span>
          </div>
        </div>
      ) : (
        <div
          data-testid="doc-section-body"
          data-body-title={node.title}
          title={t('writing.dragBodyHint')}
          onDoubleClick={onEdit}
          onDragOver={(e) => drag.overBody(node.id, e)}
          onDrop={(e) => drag.dropOnBody(node.id, e)}
          style={{
            marginTop: 6,
            borderRadius: 6,
            outline: bodyMarked ? '2px dashed var(--entity)' : undefined,
            outlineOffset: bodyMarked ? 6 : undefined,
            background: bodyMarked ? 'var(--drop-bg)' : undefined,
          }}
        >
          {markdown.trim() === '' ? (
            <p style={{ fontStyle: 'italic', color: 'var(--text-dim)' }}>{t('writing.emptySection')}</p>
          ) : (
            <MarkdownView className="doc-markdown" text={markdown} headingLevel={headingLevel} />
          )}
        </div>
      )}
      {notes.map((note, i) => (
        <blockquote key={i} style={{ margin: '8px 0', paddingLeft: 12, borderLeft: '3px solid var(--border-subtle)', color: 'var(--text-secondary)' }}>
          <strong>{t('writing.noteLabel')}</strong> — {note}
        </blockquote>
      ))}
    </section>
  );
}
