import type { MapRecord } from '@common/records';
import { useTranslate } from '../foundations/i18n';
import { useMapStore } from '../map/mapStore';
import { ArchiveSection } from './ArchiveSection';
import { ConfigSection } from './ConfigSection';
import { NodeSourcesSection } from './NodeSourcesSection';
import { usePanelShared } from './panelShared';
import { SearchSection } from './SearchSection';

/** The research side panel: web search behind its gate, the source archive, the selected node's sources. */
export function ResearchPanel() {
  const t = useTranslate();
  const map = useMapStore((s) => s.map);
  if (!map) {
    return (
      <div data-testid="research-panel" style={{ padding: '10px 12px', fontSize: 13, color: 'var(--text-dim)' }}>
        {t('research.openMap')}
      </div>
    );
  }
  return <OpenMapPanel map={map} />;
}

function OpenMapPanel({ map }: { map: MapRecord }) {
  const shared = usePanelShared(map);
  return (
    <div data-testid="research-panel" style={{ display: 'flex', flexDirection: 'column', gap: 14, padding: '10px 12px', fontSize: 13 }}>
      <ConfigSection shared={shared} />
      <SearchSection shared={shared} />
      <ArchiveSection shared={shared} />
      <NodeSourcesSection shared={shared} />
    </div>
  );
}
