import type { CSSProperties } from 'react';
import { MediaPanel } from '../../media/MediaPanel';
import { Placeholder } from '../slots/Placeholder';
import { PANEL_ORDER, type PanelName, type Panels } from './usePanels';

const WIDTHS: Record<PanelName, number> = { research: 340, media: 360, content: 360, assistant: 380 };

function slotStyle(panel: PanelName): CSSProperties {
  const base: CSSProperties = { width: WIDTHS[panel], flexShrink: 0, borderLeft: '1px solid var(--border-subtle)' };
  // The assistant panel scrolls its own parts.
  return panel === 'assistant' ? { ...base, display: 'flex', flexDirection: 'column', overflow: 'hidden' } : { ...base, overflowY: 'auto' };
}

/** The side panels beside whichever view is shown, in their fixed order. */
export function SidePanels({ panels }: { panels: Panels }) {
  return (
    <>
      {PANEL_ORDER.filter((p) => panels.open[p]).map((panel) => (
        <aside key={panel} data-testid={`${panel}-panel-slot`} style={slotStyle(panel)}>
          {panel === 'media' ? <MediaPanel /> : <Placeholder testId={`${panel}-panel-placeholder`} />}
        </aside>
      ))}
    </>
  );
}
