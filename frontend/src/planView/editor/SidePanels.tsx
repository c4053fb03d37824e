import type { CSSProperties } from 'react';
import { AssistantPanel } from '../../assistant/panel/AssistantPanel';
import { MediaPanel } from '../../media/MediaPanel';
import { ResearchPanel } from '../../research/ResearchPanel';
import { ContentPanel } from '../../writing/ContentPanel';
import { PANEL_ORDER, type PanelName, type Panels } from './usePanels';

const WIDTHS: Record<PanelName, number> = { research: 340, media: 360, content: 360, assistant: 380 };

function slotStyle(panel: PanelName): CSSProperties {
  const base: CSSProperties = { width: WIDTHS[panel], flexShrink: 0, borderLeft: '1px solid var(--border-subtle)' };
  // The assistant panel scrolls its own parts.
  return panel === 'assistant' ? { ...base, display: 'flex', flexDirection: 'column', overflow: 'hidden' } : { ...base, overflowY: 'auto' };
}

function PanelContent({ panel, panels }: { panel: PanelName; panels: Panels }) {
  switch (panel) {
    case 'research':
      return <ResearchPanel />;
    case 'media':
      return <MediaPanel />;
    case 'content':
      return <ContentPanel />;
    case 'assistant':
      return <AssistantPanel onClose={() => panels.close('assistant')} guideOpen={panels.guideOpen} onGuideClose={panels.closeGuide} />;
  }
}

/** The side panels beside whichever view is shown, in their fixed order. */
export function SidePanels({ panels }: { panels: Panels }) {
  return (
    <>
      {PANEL_ORDER.filter((p) => panels.open[p]).map((panel) => (
        <aside key={panel} data-testid={`${panel}-panel-slot`} style={slotStyle(panel)}>
          <PanelContent panel={panel} panels={panels} />
        </aside>
      ))}
    </>
  );
}
