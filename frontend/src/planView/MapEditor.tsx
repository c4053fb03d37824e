import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorMessage, saveNotice } from '../foundations/api';
import { useTranslate } from '../foundations/i18n';
import { xmindApi } from '../map/clients';
import { useMapStore } from '../map/mapStore';
// The assistant's plan application and live session come with the editor, the only place a plan can exist.
import '../assistant/installPlanApplier';
import '../assistant/installAssistantSession';
import { PlanPreviewLegend } from '../assistant/view/PlanPreviewLegend';
import { PlanCanvas, type PlanCanvasHandle } from './canvas/PlanCanvas';
import { AppBar } from './editor/AppBar';
import { restoreAssistantTurn, usePendingPlanChanges } from './editor/assistantWork';
import { closeNeedsConfirmation } from './editor/closeMessage';
import { EditorOverlays } from './editor/EditorOverlays';
import type { ConnectionMenuState, DialogKind, DialogState, NodeMenuState } from './editor/editorState';
import { FlashDisplay } from './editor/FlashDisplay';
import { IconButton } from './editor/IconButton';
import { LeaveGuardContext, useForwardLeaveGuard, useLeaveGuardHost } from '../foundations/leaveGuard';
import { InlineTitleEditor } from './editor/InlineTitleEditor';
import { MapBar } from './editor/MapBar';
import { returnFocusAfterPointerClick } from './editor/pointerFocus';
import { SidePanels } from './editor/SidePanels';
import { useFlashDisplay } from './editor/useFlashDisplay';
import { usePanels, type PanelName } from './editor/usePanels';
import { useShortcuts } from './editor/useShortcuts';
import { Outliner } from './outliner/Outliner';
import { DocumentView } from '../writing/DocumentView';

// three.js stays out of the first load: the 3D view comes in its own chunk when it is first opened.
const CosmoView = lazy(() => import('../cosmo/view/CosmoView'));

/** The screen of an open map; nothing while no map is open. */
export function MapEditor() {
  const open = useMapStore((s) => s.map !== null);
  return open ? <EditorShell /> : null;
}

/** The primary selection when it is in the map. */
function primaryNodeId(): string | null {
  const s = useMapStore.getState();
  const id = s.selectedIds[s.selectedIds.length - 1];
  return id !== undefined && s.nodes[id] ? id : null;
}

/** Whether a record has any entry, without listing them: the selector runs on every store change. */
function hasAnyKey(record: object): boolean {
  for (const _ in record) return true;
  return false;
}

function EditorShell() {
  const t = useTranslate();
  const mapId = useMapStore((s) => s.map?.id ?? null);
  const view = useMapStore((s) => s.view);
  const hasNodes = useMapStore((s) => hasAnyKey(s.nodes));
  const focusNodeId = useMapStore((s) => s.focusNodeId);
  const titleEditorId = useMapStore((s) =>
    s.editingNodeId !== null && s.editingSource === 'canvas' && s.nodes[s.editingNodeId] ? s.editingNodeId : null,
  );

  const [outlinerOpen, setOutlinerOpen] = useState(true);
  const openPanels = usePanels();
  // A panel with unsaved work (the content draft) is asked before the shell takes it away.
  const leaveGuard = useLeaveGuardHost();
  const { confirmLeave } = leaveGuard;
  useForwardLeaveGuard(confirmLeave);
  const panels = useMemo(() => {
    const closeContent = () => confirmLeave(() => openPanels.close('content'));
    return {
      ...openPanels,
      toggle: (p: PanelName) => (p === 'content' && openPanels.open.content ? closeContent() : openPanels.toggle(p)),
      close: (p: PanelName) => (p === 'content' ? closeContent() : openPanels.close(p)),
    };
  }, [openPanels, confirmLeave]);
  const [exporting, setExporting] = useState(false);
  const [nodeMenu, setNodeMenu] = useState<NodeMenuState | null>(null);
  const [connectionMenu, setConnectionMenu] = useState<ConnectionMenuState | null>(null);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [canvas, setCanvas] = useState<PlanCanvasHandle | null>(null);
  const fittedMap = useRef<string | null>(null);
  const editorArea = useRef<HTMLElement>(null);
  const flash = useFlashDisplay();
  const pendingPlanChanges = usePendingPlanChanges();

  const openDialog = useCallback((kind: DialogKind, nodeId?: string) => setDialog({ kind, nodeId }), []);
  const closeDialog = useCallback(() => setDialog(null), []);
  const closeNodeMenu = useCallback(() => setNodeMenu(null), []);
  const closeConnectionMenu = useCallback(() => setConnectionMenu(null), []);
  const openNodeMenu = useCallback((nodeId: string, x: number, y: number) => setNodeMenu({ nodeId, pos: { x, y } }), []);
  const openConnectionMenu = useCallback(
    (connId: string, x: number, y: number) => setConnectionMenu({ connId, pos: { x, y } }),
    [],
  );

  useShortcuts(dialog !== null || nodeMenu !== null);

  const showPanel = panels.show;
  useEffect(() => {
    if (mapId !== null && restoreAssistantTurn(mapId)) showPanel('assistant');
  }, [mapId, showPanel]);

  useEffect(() => {
    if (canvas && mapId !== null && hasNodes && fittedMap.current !== mapId) {
      fittedMap.current = mapId;
      canvas.fitToNodes();
    }
  }, [canvas, mapId, hasNodes]);

  useEffect(() => {
    if (focusNodeId !== null && view !== 'plan') useMapStore.getState().setView('plan');
  }, [focusNodeId, view]);

  const back = () =>
    confirmLeave(() => {
      const s = useMapStore.getState();
      if (closeNeedsConfirmation(s.assistantPendingProposals, pendingPlanChanges)) openDialog('closeWithProposals');
      else s.closeMap();
    });

  const exportXmind = async () => {
    const map = useMapStore.getState().map;
    if (exporting || !map) return;
    setExporting(true);
    try {
      const notice = saveNotice(await xmindApi.download(map.id, map.title), (name) => t('plan.exportXmindDone', { name }));
      if (notice !== null) flash.show(notice, 'info');
    } catch (error) {
      flash.show(t('plan.exportXmindFailed', { message: error instanceof Error ? error.message : errorMessage(error) }), 'error');
    } finally {
      setExporting(false);
    }
  };

  const addChild = () => {
    const s = useMapStore.getState();
    const rootId = s.map?.rootNodeId ?? null;
    const parentId = primaryNodeId() ?? (rootId !== null && s.nodes[rootId] ? rootId : null);
    void s.createNode({
      parentId,
      title: t('plan.newNode'),
      type: parentId === null ? 'root' : 'node',
      startEditing: true,
    });
  };

  const createNodeAt = useCallback((x: number, y: number) => {
    const parentId = primaryNodeId();
    void useMapStore.getState().createNode({
      parentId,
      title: t('plan.newNode'),
      type: parentId === null ? 'root' : 'node',
      positionX: Math.round(x),
      positionY: Math.round(y),
      startEditing: true,
    });
  }, [t]);

  return (
    <LeaveGuardContext.Provider value={leaveGuard.host}>
    <section
      ref={editorArea}
      data-testid="map-editor"
      tabIndex={-1}
      onClick={(event) => returnFocusAfterPointerClick(event.target, event.detail, editorArea.current)}
      style={{ display: 'flex', flexDirection: 'column', height: 'calc(100vh - 64px)', minHeight: 420, outline: 'none' }}
    >
      <AppBar
        outlinerOpen={outlinerOpen}
        onToggleOutliner={() => setOutlinerOpen((o) => !o)}
        onBack={back}
        panels={panels}
        exporting={exporting}
        onExport={() => void exportXmind()}
        onBranchColors={() => openDialog('branchColors')}
      />
      <div style={{ position: 'relative', display: 'flex', flex: 1, minHeight: 0 }}>
        {view === 'plan' && (
          <>
            {outlinerOpen && (
              <aside
                id="plan-outliner"
                data-testid="plan-outliner"
                style={{
                  width: 280,
                  flexShrink: 0,
                  borderRight: '1px solid var(--border-subtle)',
                  display: 'flex',
                  flexDirection: 'column',
                  overflow: 'hidden',
                }}
              >
                <div style={{ height: 40, padding: '0 8px 0 16px', display: 'flex', alignItems: 'center', justifyContent: 'space-between' }}>
                  <span className="eyebrow">{t('plan.structure')}</span>
                  <IconButton testId="outliner-close" icon="close" label={t('plan.outlinerCloseTitle')} onClick={() => setOutlinerOpen(false)} />
                </div>
                <Outliner onContextMenu={openNodeMenu} />
              </aside>
            )}
            <div style={{ display: 'flex', flexDirection: 'column', flex: 1, minWidth: 0 }}>
              <MapBar canvas={canvas} onAddChild={addChild} onAskStructured={() => openDialog('switchStructured')} />
              <div data-testid="plan-canvas-area" style={{ position: 'relative', flex: 1, minHeight: 0, overflow: 'hidden' }}>
                <PlanCanvas
                  ref={setCanvas}
                  onNodeContextMenu={openNodeMenu}
                  onConnectionClick={openConnectionMenu}
                  onCreateNodeAt={createNodeAt}
                />
                <PlanPreviewLegend />
                {titleEditorId !== null && <InlineTitleEditor key={titleEditorId} nodeId={titleEditorId} />}
              </div>
            </div>
          </>
        )}
        {view === 'cosmo' && (
          <Suspense fallback={<div style={{ flex: 1, minWidth: 0 }} />}>
            <CosmoView />
          </Suspense>
        )}
        {view === 'document' && (
          <div style={{ flex: 1, minWidth: 0, display: 'flex' }}>
            <DocumentView />
          </div>
        )}
        {flash.shown && <FlashDisplay flash={flash.shown} />}
        <SidePanels panels={panels} />
      </div>
      <EditorOverlays
        nodeMenu={nodeMenu}
        connectionMenu={connectionMenu}
        dialog={dialog}
        pendingPlanChanges={pendingPlanChanges}
        closeNodeMenu={closeNodeMenu}
        closeConnectionMenu={closeConnectionMenu}
        openDialog={openDialog}
        closeDialog={closeDialog}
      />
    </section>
    </LeaveGuardContext.Provider>
  );
}
