import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent } from 'react';
import { buildDocument, sectionAnchor, type CitationRecord, type DocumentSection as Section } from '@common/document';
import type { NodeRecord } from '@common/records';
import { errorMessage, saveNotice } from '../foundations/api';
import { currentLanguage, useTranslate, translate } from '../foundations/i18n';
import { contentMarkdown, contentNotes } from '../map/content';
import { useMapStore } from '../map/mapStore';
import { DocumentBibliography, DocumentFootnotes } from './DocumentNotes';
import type { SectionActions } from './DocumentSection';
import { markupHandlers, SectionChunk, sectionChunks } from './SectionChunk';
import { MARKUP_SECTION_ATTR, sectionLabels } from './sectionHtml';
import { canDropOnBody, canDropOnHeading, headingPlace, reparentPosition, type DropPlace } from './dropRules';
import { EXPORT_FORMATS, exportApi, exportFormatLabel, type ExportFormat } from './exportApi';

const NO_CITATIONS: CitationRecord[] = [];

interface LoadedCitations {
  mapId: string;
  citations: CitationRecord[];
  error: string | null;
}

/**
 * The citations of the open map, loaded again whenever the map's record changes or the view is shown; `loaded`
 * is false until the first answer for this map (the last answer is kept while a newer one is on its way).
 */
function useMapCitations(map: { id: string } | null): { citations: CitationRecord[]; error: string | null; loaded: boolean } {
  const [state, setState] = useState<LoadedCitations | null>(null);
  // Asked for in the commit that shows the view, before the effects of what it replaces are cleaned up (the
  // plan's canvas takes a while to let go of its scene), so that the answer is on its way meanwhile.
  useLayoutEffect(() => {
    if (!map) return;
    let current = true;
    exportApi.mapCitations(map.id).then(
      (citations) => current && setState({ mapId: map.id, citations, error: null }),
      (error) => current && setState({ mapId: map.id, citations: [], error: errorMessage(error) }),
    );
    return () => {
      current = false;
    };
  }, [map]);
  if (!map || state?.mapId !== map.id) return { citations: NO_CITATIONS, error: null, loaded: false };
  return { ...state, loaded: true };
}

function scrollToSection(nodeId: string) {
  document.getElementById(sectionAnchor(nodeId))?.scrollIntoView({ behavior: 'smooth', block: 'start' });
}

/** The sections' titles as links, indented by depth; rendered again only when the sections change. */
const DocumentOutline = memo(function DocumentOutline({ sections }: { sections: readonly Section<NodeRecord>[] }) {
  const t = useTranslate();
  return (
    <nav data-testid="doc-outline" className="doc-outline">
      <div className="eyebrow" style={{ padding: '0 6px 8px' }}>
        {t('writing.outlineHeader')}
      </div>
      {sections.length === 0 && <p style={{ fontSize: 13, color: 'var(--text-dim)', padding: '0 6px' }}>{t('writing.emptyMap')}</p>}
      {sections.map(({ node, depth }) => (
        <a
          key={node.id}
          data-testid="doc-outline-item"
          className="doc-outline-item"
          href={`#${sectionAnchor(node.id)}`}
          onClick={jumpFromLink}
          data-node={node.id}
          title={node.title}
          style={depth > 0 ? { paddingLeft: 6 + 14 * depth } : undefined}
        >
          {node.title}
        </a>
      ))}
    </nav>
  );
});

// One handler for every outline link: the link carries the section it leads to.
function jumpFromLink(event: MouseEvent<HTMLAnchorElement>) {
  event.preventDefault();
  const nodeId = event.currentTarget.dataset.node;
  if (nodeId) scrollToSection(nodeId);
}


/** The open map read as a document, with its footnotes, bibliography and downloads. */
export function DocumentView() {
  const t = useTranslate();
  const map = useMapStore((s) => s.map);
  const nodes = useMapStore((s) => s.nodes);
  const docFocusNodeId = useMapStore((s) => s.docFocusNodeId);
  const { citations, error: citationsError, loaded } = useMapCitations(map);
  const [exporting, setExporting] = useState<ExportFormat | null>(null);
  const [editing, setEditing] = useState<{ nodeId: string; text: string } | null>(null);
  const editingRef = useRef(editing);
  editingRef.current = editing;
  const [headingMark, setHeadingMark] = useState<{ nodeId: string; place: DropPlace } | null>(null);
  const headingMarkRef = useRef(headingMark);
  headingMarkRef.current = headingMark;
  const [bodyMark, setBodyMark] = useState<string | null>(null);
  const dragged = useRef<string | null>(null);
  const lang = currentLanguage();
  const labels = useMemo(() => sectionLabels(t), [t, lang]);
  const rootNodeId = map?.rootNodeId ?? null;
  const layoutMode = map?.layoutMode ?? 'spatial';
  // The sections wait for the citations: shown before them, every cited section and the whole page's layout
  // would be done a second time when the footnote marks arrive.
  const doc = useMemo(
    () => (loaded ? buildDocument({ nodes, rootNodeId, layoutMode, citations }) : null),
    [loaded, nodes, rootNodeId, layoutMode, citations],
  );

  // Scroll to a section asked for by another view once the sections are shown, again when the outline changes
  // while the request stands.
  useEffect(() => {
    if (docFocusNodeId === null || doc === null) return;
    scrollToSection(docFocusNodeId);
    useMapStore.getState().consumeDocFocus();
  }, [docFocusNodeId, doc]);

  const actions = useMemo<SectionActions>(() => {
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
    const forgetDrag = () => {
      dragged.current = null;
      setHeadingMark(null);
      setBodyMark(null);
    };
    const takeDragged = (event: DragEvent): string | null => dragged.current ?? (event.dataTransfer.getData('text/plain') || null);
    return {
      edit(nodeId) {
        const node = useMapStore.getState().nodes[nodeId];
        if (node) setEditing({ nodeId, text: contentMarkdown(node.contentJson) });
      },
      editorChange(text) {
        const cur = editingRef.current;
        if (cur) setEditing((editingRef.current = { ...cur, text }));
      },
      editorClose: closeEditor,
      askAi(nodeId) {
        const store = useMapStore.getState();
        const node = store.nodes[nodeId];
        if (!node) return;
        store.select(node.id);
        store.openAssistant({ question: translate('writing.sectionQuestion', { title: node.title }), note: translate('writing.sectionNote') });
      },
      dragStart(nodeId, event) {
        dragged.current = nodeId;
        event.dataTransfer.effectAllowed = 'move';
        event.dataTransfer.setData('text/plain', nodeId);
      },
      overHeading(nodeId, event, row) {
        if (!canDropOnHeading(useMapStore.getState().nodes, dragged.current, nodeId)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'move';
        const box = row.getBoundingClientRect();
        const place = headingPlace(event.clientY, box.top, box.height);
        setHeadingMark((m) => (m?.nodeId === nodeId && m.place === place ? m : { nodeId, place }));
      },
      dropOnHeading(nodeId, event) {
        event.preventDefault();
        const id = takeDragged(event);
        const mark = headingMarkRef.current;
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
      dragEnd: forgetDrag,
    };
  }, []);

  const chunks = useMemo(() => (doc ? sectionChunks(doc.sections) : []), [doc]);
  const handlers = useMemo(() => markupHandlers(actions), [actions]);
  const scroller = useRef<HTMLDivElement>(null);
  // A drag's marks on sections given as markup are set on their elements here, so that their markup stays as
  // parsed (React sets them on the sections it renders).
  useLayoutEffect(() => {
    const root = scroller.current;
    if (!root) return;
    const section = (nodeId: string) => root.querySelector(`[${MARKUP_SECTION_ATTR}="${CSS.escape(nodeId)}"]`);
    const row = headingMark ? section(headingMark.nodeId)?.querySelector('.doc-section-head') : null;
    const body = bodyMark !== null ? section(bodyMark)?.querySelector('.doc-section-body') : null;
    if (row && headingMark) row.setAttribute('data-mark', headingMark.place);
    body?.setAttribute('data-drop', '');
    return () => {
      row?.removeAttribute('data-mark');
      body?.removeAttribute('data-drop');
    };
  }, [headingMark, bodyMark, chunks]);

  if (!map) return null;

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
      {doc ? <DocumentOutline sections={doc.sections} /> : <nav className="doc-outline" />}
      <div ref={scroller} data-testid="doc-scroll" style={{ flex: 1, minWidth: 0, overflowY: 'auto', padding: '16px 32px 48px' }} {...handlers}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 8, flexWrap: 'wrap', marginBottom: 16 }}>
          <button
            type="button"
            data-testid="doc-draft-btn"
            title={t('writing.draftBtnTitle')}
            className="doc-tool"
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
              className="doc-tool"
              onClick={() => void download(format)}
            >
              {exporting === format ? t('writing.exporting') : t('writing.downloadBtn', { format: exportFormatLabel(format) })}
            </button>
          ))}
          {doc && (
            <span style={{ fontSize: 12, color: 'var(--text-dim)' }}>
              {t('writing.nodeCount', { count: doc.sections.length })} · {t('writing.citationCount', { count: doc.footnotes.length })}
            </span>
          )}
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
        {chunks.map((sections) => {
          const holds = (nodeId: string | null | undefined) => nodeId != null && sections.some((s) => s.node.id === nodeId);
          return (
            <SectionChunk
              key={sections[0].node.id}
              sections={sections}
              labels={labels}
              actions={actions}
              editing={holds(editing?.nodeId) ? editing : null}
              headingMark={holds(headingMark?.nodeId) ? headingMark : null}
              bodyMark={holds(bodyMark) ? bodyMark : null}
            />
          );
        })}
        {doc && <DocumentFootnotes footnotes={doc.footnotes} onJump={scrollToSection} />}
        {doc && <DocumentBibliography entries={doc.bibliography} />}
      </div>
    </div>
  );
}
