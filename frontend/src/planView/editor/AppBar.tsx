import { useMemo } from 'react';
import { useTranslate } from '../../foundations/i18n';
import { Icon } from '../../foundations/ui';
import { useMapStore, type EditorView } from '../../map/mapStore';
import { IconButton } from './IconButton';
import { MenuButton } from './MenuButton';
import type { PanelName, Panels } from './usePanels';

export interface AppBarProps {
  outlinerOpen: boolean;
  onToggleOutliner(): void;
  onBack(): void;
  panels: Panels;
  exporting: boolean;
  onExport(): void;
  onBranchColors(): void;
}

const VIEWS: ReadonlyArray<{ view: EditorView; testId: string; label: string | null; labelKey?: string; titleKey: string }> = [
  { view: 'plan', testId: 'plan-toggle', label: 'Plan', titleKey: 'plan.planViewTitle' },
  { view: 'cosmo', testId: 'cosmo-toggle', label: 'Cosmo', titleKey: 'plan.cosmoViewTitle' },
  { view: 'document', testId: 'document-toggle', label: null, labelKey: 'plan.documentView', titleKey: 'plan.documentViewTitle' },
];

const PANEL_TOGGLES: ReadonlyArray<{ panel: PanelName; icon: string; labelKey: string; titleKey: string }> = [
  { panel: 'research', icon: 'globe', labelKey: 'plan.research', titleKey: 'plan.researchTitle' },
  { panel: 'media', icon: 'media', labelKey: 'plan.media', titleKey: 'plan.mediaTitle' },
  { panel: 'content', icon: 'document', labelKey: 'plan.content', titleKey: 'plan.contentTitle' },
  { panel: 'assistant', icon: 'chat', labelKey: 'plan.assistant', titleKey: 'plan.assistantTitle' },
];

function countOf(records: Record<string, unknown>): number {
  return Object.keys(records).length;
}

export function AppBar({ outlinerOpen, onToggleOutliner, onBack, panels, exporting, onExport, onBranchColors }: AppBarProps) {
  const t = useTranslate();
  const title = useMapStore((s) => s.map?.title ?? '');
  // Counted when the records change, not in the selector: every store change (a pan frame's viewport
  // included) runs the selectors, and a count walks every node.
  const nodes = useMapStore((s) => s.nodes);
  const connections = useMapStore((s) => s.connections);
  const nodeCount = useMemo(() => countOf(nodes), [nodes]);
  const connectionCount = useMemo(() => countOf(connections), [connections]);
  const view = useMapStore((s) => s.view);
  const canUndo = useMapStore((s) => s.canUndo);
  const canRedo = useMapStore((s) => s.canRedo);

  return (
    <div data-testid="plan-toolbar" className="bar bar-app" role="toolbar" aria-label={t('plan.barLabel')}>
      <div className="bar-group">
        {view === 'plan' && (
          <IconButton
            testId="outliner-toggle"
            icon="panel"
            label={t('plan.structure')}
            aria-expanded={outlinerOpen}
            aria-controls="plan-outliner"
            onClick={onToggleOutliner}
          />
        )}
        <button type="button" className="bar-btn" data-testid="back-to-maps" title={t('plan.backToMapsTitle')} onClick={onBack}>
          <Icon name="back" />
          {t('plan.backToMaps')}
        </button>
        <strong
          data-testid="map-title"
          title={title}
          style={{ fontSize: 15, maxWidth: 240, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
        >
          {title}
        </strong>
        <span data-testid="status-counts" className="bar-status" style={{ fontSize: 12, color: 'var(--text-muted)', whiteSpace: 'nowrap' }}>
          {t('plan.statusNodes', { count: nodeCount })} · {t('plan.statusConnections', { count: connectionCount })}
        </span>
      </div>

      <div className="bar-seg" role="group" aria-label={t('plan.viewSwitchLabel')}>
        {VIEWS.map((v) => (
          <button
            key={v.view}
            type="button"
            data-testid={v.testId}
            aria-pressed={view === v.view}
            title={t(v.titleKey)}
            onClick={() => useMapStore.getState().setView(v.view)}
          >
            {v.label ?? t(v.labelKey as string)}
          </button>
        ))}
      </div>

      <div className="bar-group" style={{ justifyContent: 'flex-end' }}>
        <IconButton
          testId="undo-btn"
          icon="undo"
          label={t('plan.undo')}
          title={t('plan.undoTitle')}
          disabled={!canUndo}
          onClick={() => void useMapStore.getState().undo()}
        />
        <IconButton
          testId="redo-btn"
          icon="redo"
          label={t('plan.redo')}
          title={t('plan.redoTitle')}
          disabled={!canRedo}
          onClick={() => void useMapStore.getState().redo()}
        />
        <span className="bar-sep" />
        {PANEL_TOGGLES.map((p) => (
          <button
            key={p.panel}
            type="button"
            className="bar-btn is-panel"
            data-testid={`${p.panel}-toggle`}
            aria-pressed={panels.open[p.panel]}
            aria-label={t(p.labelKey)}
            title={t(p.titleKey)}
            onClick={() => panels.toggle(p.panel)}
          >
            <Icon name={p.icon} />
            <span className="bar-label">{t(p.labelKey)}</span>
          </button>
        ))}
        <MenuButton label={t('plan.moreMenu')} testId="more-menu-toggle">
          <button
            type="button"
            role="menuitem"
            data-testid="export-xmind-btn"
            disabled={exporting}
            title={t('plan.exportXmindTitle')}
            onClick={onExport}
          >
            <Icon name="download" />
            {exporting ? t('plan.exportingXmind') : t('plan.exportXmind')}
          </button>
          <button
            type="button"
            role="menuitem"
            data-testid="branch-colors-toggle"
            title={t('plan.branchColorsMenu')}
            onClick={onBranchColors}
          >
            <Icon name="palette" />
            {t('plan.branchColorsMenu')}
          </button>
          <button type="button" role="menuitem" data-testid="guide-toggle" title={t('plan.guideReopenTitle')} onClick={panels.openGuide}>
            <Icon name="help" />
            {t('plan.guideMenu')}
          </button>
        </MenuButton>
      </div>
    </div>
  );
}
