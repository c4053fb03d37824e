import { useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { buildDocument, sectionAnchor, type CitationRecord } from '@common/document';
import type { NodeRecord } from '@common/records';
import { errorMessage, saveNotice } from '../foundations/api';
import { useTranslate, translate } from '../foundations/i18n';
import { toolButton } from './styles';
import { contentMarkdown, contentNotes } from '../map/content';
import { useMapStore } from '../map/mapStore';
import { DocumentBibliography, DocumentFootnotes } from './DocumentNotes';
import { DocumentSection, type SectionDrag } from './DocumentSection';
import { canDropOnBody, canDropOnHeading, headingPlace, reparentPosition, type DropPlace } from './dropRules';
import { EXPORT_FORMATS, exportApi, exportFormatLabel, type ExportFormat } from './exportApi';

/** The citations of the open map, loaded again whenever the map's record changes or the view is shown. */
function useMapCitations(map: { id: string } | null): { citations: CitationRecord[]; error: string | null } {
  const [state, setState] = useState<{ citations: CitationRecord[]; error: string | null }>({ citations: [], error: null });
  useEffect(() => {
    setState({ citations: [], error: null });
    if (!map) return;
    let current = true;
    exportApi.mapCitations(map.id).then(
      (citations) => current && setState({ citations, error: null }),
      (error) => current && setState({ citations: [], error: errorMessage(error) }),
    );
    return () => {
      current = false;
    };
  }, [map]);
  return state;
}

function scrollToSection(nodeId: string) {
  document.getElementById(sectionAnchor(nodeId))?.scrollIntoView({ behavior: 'smooth', block: 'start' });
}


/** The open map read as a document, with its footnotes, bibliography and downloads. */
export function DocumentView() {
  const t = useTranslate();
  const map = useMapStore((s) => s.map);
  const nodes = useMapStore((s) => s.nodes);
  const docFocusNodeId = useMapStore((s) => s.docFocusNodeId);
  const { citations, error: citationsError } = useMapCitations(map);
  const [exporting, setExporting] = useState<ExportFormat | null>(null);
  const [editing, setEditing] = useState<{ nodeId: string; text: string } | null>(null);
  const editingRef = useRef(editing);
  editingRef.current = editing;
  const [draggedId, setDraggedId] = useState<string | null>(null);
  const [headingMark, setHeadingMark] = useState<{ nodeId: string; place: DropPlace } | null>(null);
  const [bodyMark, setBodyMark] = useState<string | null>(null);
  const dragged = useRef<string | null>(null);

  const rootNodeId = map?.rootNodeId ?? null;
  const layoutMode = map?.layoutMode ?? 'spatial';
  const doc = useMemo(
    () => buildDocument({ nodes, rootNodeId, layoutMode, citations }),
    [nodes, rootNodeId, layoutMode, citations],
  );

  // Scroll to a section asked for by another view, again when the outline changes while the request stands.
  useEffect(() => {
    if (docFocusNodeId === null) return;
    scrollToSection(docFocusNodeId);
    useMapStore.getState().consumeDocFocus();
  }, [docFocusNodeId, doc.sections]);

  if (!map) return null;

  const openEditor = (nodeId: string) => {
    const node = useMapStore.getState().nodes[nodeId];
    if (node) setEditing({ nodeId, text: contentMarkdown(node.contentJson) });
  };
  const closeEditor = () => {
    const open = editingRef.current;
    if (!open) return;
    editingRef.current = null;
    setEditing(null);
    const store = useMapStore.getState();
    const node = store.nodes[open.nodeId];
    if (node && open.text !== contentMarkdown(node.contentJson)) {
      void store.saveNodeContent(node.id, open.text, contentNotes(node.contentJson));
    }
  };

  const askAi = (node: NodeRecord) => {
    const store = useMapStore.getState();
    store.select(node.id);
    store.openAssistant({ question: translate('writing.sectionQuestion', { title: node.title }), note: translate('writing.sectionNote') });
  };

  const forgetDrag = () => {
    dragged.current = null;
    setDraggedId(null);
    setHeadingMark(null);
    setBodyMark(null);
  };
  const takeDragged = (event: DragEvent): string | null => {
    const id = dragged.current ?? (event.dataTransfer.getData('text/plain') || null);
    return id;
  };
  const drag: SectionDrag = {
    draggedId,
    headingMark,
    bodyMark,
    start(nodeId, event) {
      dragged.current = nodeId;
      setDraggedId(nodeId);
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData('text/plain', nodeId);
    },
    overHeading(nodeId, event) {
      if (!canDropOnHeading(useMapStore.getState().nodes, dragged.current, nodeId)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'move';
      const row = event.currentTarget.getBoundingClientRect();
      const place = headingPlace(event.clientY, row.top, row.height);
      setHeadingMark((m) => (m?.nodeId === nodeId && m.place === place ? m : { nodeId, place }));
    },
    dropOnHeading(nodeId, event) {
      event.preventDefault();
      const id = takeDragged(event);
      const mark = headingMark;
      forgetDrag();
      if (id && mark?.nodeId === nodeId) void useMapStore.getState().reorderSection(id, nodeId, mark.place);
    },
    overBody(nodeId, event) {
      if (!canDropOnBody(useMapStore.getState().nodes, dragged.current, nodeId)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'move';
      setBodyMark(nodeId);
    },
    dropOnBody(nodeId, event) {
      event.preventDefault();
      const id = takeDragged(event);
      forgetDrag();
      const store = useMapStore.getState();
      if (!id || !canDropOnBody(store.nodes, id, nodeId)) return;
      void store.moveNode(id, nodeId, reparentPosition(store.nodes, store.nodes[id], store.nodes[nodeId]));
    },
    end: forgetDrag,
  };

  const download = async (format: ExportFormat) => {
    if (exporting !== null) return;
    setExporting(format);
    const store = useMapStore.getState();
    try {
      const outcome = await exportApi.downloadExport(map.id, format, map.title);
      const notice = saveNotice(outcome, () => translate('writing.exportDone', { format: exportFormatLabel(format) }));
      if (notice !== null) store.notify(notice);
    } catch (error) {
      store.notify(errorMessage(error), 'error');
    } finally {
      setExporting(null);
    }
  };

  return (
    <div data-testid="document-view" style={{ display: 'flex', flex: 1, minWidth: 0, minHeight: 0 }}>
      <nav
        data-testid="doc-outline"
        style={{ width: 260, flexShrink: 0, overflowY: 'auto', borderRight: '1px solid var(--border-subtle)', padding: '12px 8px' }}
      >
        <div className="eyebrow" style={{ padding: '0 6px 8px' }}>
          {t('writing.outlineHeader')}
        </div>
        {doc.sections.length === 0 && <p style={{ fontSize: 13, color: 'var(--text-dim)', padding: '0 6px' }}>{t('writing.emptyMap')}</p>}
        {doc.sections.map(({ node, depth }) => (
          <a
            key={node.id}
            data-testid="doc-outline-item"
            href={`#${sectionAnchor(node.id)}`}
            onClick={(e) => {
              e.preventDefault();
              scrollToSection(node.id);
            }}
            title={node.title}
            style={{
              display: 'block',
              padding: `3px 6px 3px ${6 + 14 * depth}px`,
              fontSize: 13,
              color: 'var(--text-secondary)',
              textDecoration: 'none',
              whiteSpace: 'nowrap',
              overflow: 'hidden',
              textOverflow: 'ellipsis',
            }}
          >
            {node.title}
          </a>
        ))}
      </nav>
      <div style={{ flex: 1, minWidth: 0, overflowY: 'auto', padding: '16px 32px 48px' }}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 8, flexWrap: 'wrap', marginBottom: 16 }}>
          <button
            type="button"
            data-testid="doc-draft-btn"
            title={t('writing.draftBtnTitle')}
            style={toolButton}
            onClick={() =>
              useMapStore.getState().openAssistant({ question: translate('writing.draftQuestion'), note: translate('writing.draftNote'), draft: true })
            }
          >
            {t('writing.draftBtn')}
          </button>
          {EXPORT_FORMATS.map((format) => (
            <button
              key={format}
              type="button"
              data-testid={`download-${format}-btn`}
              disabled={exporting !== null}
              style={toolButton}
              onClick={() => void download(format)}
            >
              {exporting === format ? t('writing.exporting') : t('writing.downloadBtn', { format: exportFormatLabel(format) })}
            </button>
          ))}
          <span style={{ fontSize: 12, color: 'var(--text-dim)' }}>
            {t('writing.nodeCount', { count: doc.sections.length })} · {t('writing.citationCount', { count: doc.footnotes.length })}
          </span>
          {citationsError !== null && (
            <span style={{ fontSize: 12, color: 'var(--error)' }}>{t('writing.citationsError', { error: citationsError })}</span>
          )}
        </div>
        <h1 data-testid="doc-title" style={{ margin: '0 0 4px' }}>
          {map.title}
        </h1>
        <p data-testid="doc-subtitle" style={{ margin: '0 0 24px', color: 'var(--text-dim)', fontSize: 13 }}>
          {t('writing.subtitle')}
        </p>
        {doc.sections.map((section) => (
          <DocumentSection
            key={section.node.id}
            section={section}
            editing={editing?.nodeId === section.node.id}
            editorText={editing?.nodeId === section.node.id ? editing.text : ''}
            drag={drag}
            onEdit={() => openEditor(section.node.id)}
            onEditorChange={(text) => {
              const cur = editingRef.current;
              if (cur) setEditing((editingRef.current = { ...cur, text }));
            }}
            onEditorClose={closeEditor}
            onAskAi={() => askAi(section.node)}
          />
        ))}
        <DocumentFootnotes footnotes={doc.footnotes} onJump={scrollToSection} />
        <DocumentBibliography entries={doc.bibliography} />
      </div>
    </div>
  );
}
