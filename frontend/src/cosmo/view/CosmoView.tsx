// The 3D view of the open map: the renderer and, over it, the telescope, proposals, panels, status boxes
// and the HUD. Everything here is forgotten when the view goes away; the neighbour cache stays.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { languageStore, translate, useTranslate } from '../../foundations/i18n';
import { themeStore } from '../../foundations/theme';
import { isModalOpen } from '../../foundations/ui/modalFocus';
import { useMapStore } from '../../map/mapStore';
import { type Discovery, findDiscoveries } from '../discoveries';
import { layoutCosmos } from '../layout';
import { buildCosmos, type CosmosModel } from '../model';
import type { PickResult, RenderStats } from '../scene/CosmosRenderer';
import { paletteFor } from '../scene/palette';
import { fnv1a32, seededRandom } from '../seed';
import { buildCosmosSummary } from '../summary';
import { BodyPanel } from './BodyPanel';
import { DiscoveryPanel } from './DiscoveryPanel';
import { Hud, Legend } from './Hud';
import { hudBox } from './hudStyles';
import { ProposalPanel } from './ProposalPanel';
import { StatusBoxes } from './StatusBoxes';
import { Telescope } from './Telescope';
import { useCosmosRenderer } from './useCosmosRenderer';
import { useProposals } from './useProposals';
import { type ActionError, useSimilarity } from './useSimilarity';
import { useTelescope } from './useTelescope';
import { formatScore, inMapScores, isTypingTarget, quotedTitles, similarityNodeIds } from './viewLogic';

export default function CosmoView() {
  const map = useMapStore((s) => s.map);
  if (!map) return null;
  return <CosmoScene key={map.id} mapId={map.id} workspaceId={map.workspaceId} />;
}

function CosmoScene({ mapId, workspaceId }: { mapId: string; workspaceId: string }) {
  const t = useTranslate();
  const lang = languageStore((s) => s.lang);
  const paletteId = themeStore((s) => (s.theme === 'chiaro' ? 'paper' : 'dark'));
  const palette = paletteFor(paletteId);
  const nodes = useMapStore((s) => s.nodes);
  const connections = useMapStore((s) => s.connections);

  const [container, setContainer] = useState<HTMLDivElement | null>(null);
  const [actionError, setActionError] = useState<ActionError | null>(null);
  const [selectedBody, setSelectedBody] = useState<number | null>(null);
  const [selectedDiscovery, setSelectedDiscovery] = useState<string | null>(null);
  const [discoveries, setDiscoveries] = useState<Discovery[]>([]);
  const [shownModel, setShownModel] = useState<CosmosModel | null>(null);
  const [stats, setStats] = useState<RenderStats | null>(null);
  const [paused, setPaused] = useState(false);
  const [legendOpen, setLegendOpen] = useState(false);

  const onPick = useCallback((pick: PickResult | null) => {
    setSelectedBody(pick?.kind === 'body' ? pick.layoutIndex : null);
    setSelectedDiscovery(pick?.kind === 'discovery' ? pick.key : null);
  }, []);
  const { renderer, generation, failure } = useCosmosRenderer(container, paletteId, { onPick, onStats: setStats });

  const nodeList = useMemo(() => Object.values(nodes), [nodes]);
  const nodeIds = useMemo(() => similarityNodeIds(nodeList), [nodeList]);
  const { metrics, similar, status, indexing, reindex } = useSimilarity(mapId, workspaceId, nodeIds, setActionError);

  const model = useMemo(
    () => (similar ? buildCosmos(nodeList, similar, metrics, { systemColors: palette.systemColors }) : null),
    // Connections take part so that an accepted proposal makes room for the next pair.
    [nodeList, connections, similar, metrics, palette],
  );

  const telescope = useTelescope(mapId, renderer);
  const telescopeRef = useRef(telescope.result);
  telescopeRef.current = telescope.result;
  const proposals = useProposals(mapId, model, connections, renderer, setActionError);
  const acceptedRef = useRef(proposals.accepted);
  acceptedRef.current = proposals.accepted;

  // Show the graph: a new model, a new renderer or another map.
  useEffect(() => {
    if (!renderer || !model) return;
    const random = seededRandom(fnv1a32(mapId));
    renderer.setGraph(model, layoutCosmos(model, random), random);
    const links = Object.values(useMapStore.getState().connections).map((c) => ({ aId: c.sourceId, bId: c.targetId }));
    const drawn = new Set(links.map((l) => l.aId + '|' + l.bId));
    for (const [aId, bId] of acceptedRef.current) if (!drawn.has(aId + '|' + bId)) links.push({ aId, bId });
    renderer.setConnectionLinks(links);
    const found = findDiscoveries(model);
    renderer.setDiscoveries(found, seededRandom(fnv1a32(mapId + ':disc')));
    setDiscoveries(found);
    setShownModel(model);
    setSelectedBody(null);
    setSelectedDiscovery(null);
    const result = telescopeRef.current;
    if (result) renderer.setQuery(inMapScores(result.hits, mapId), result.bestInMap?.nodeId ?? null);
  }, [renderer, generation, model, mapId]);

  useEffect(() => {
    renderer?.setProposals(proposals.proposals);
  }, [renderer, generation, model, proposals.proposals]);

  useEffect(() => {
    renderer?.select(selectedBody);
  }, [renderer, selectedBody]);

  useEffect(() => {
    renderer?.setMotionPaused(paused);
  }, [renderer, paused]);

  // The assistant's view of the cosmos follows the shown graph and the interface language.
  useEffect(() => {
    if (shownModel) useMapStore.getState().setCosmoSummary(buildCosmosSummary(shownModel, discoveries));
  }, [shownModel, discoveries, lang]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.key === ' ' || event.key === 'Spacebar') && !isTypingTarget(event.target) && !isModalOpen()) {
        event.preventDefault();
        setPaused((p) => !p);
      } else if (event.key === 'Escape') {
        setLegendOpen(false);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const discovery = selectedDiscovery ? discoveries.find((d) => d.key === selectedDiscovery) ?? null : null;
  const askAboutDiscovery = (d: Discovery) => {
    const titles = d.memberNodeIds.map((id) => nodes[id]?.title ?? id);
    useMapStore.getState().openAssistant({
      question: translate('cosmo.discovery.askQuestion', { members: quotedTitles(titles, lang), score: formatScore(d.meanScore, 2) }),
      note: translate('cosmo.discovery.askNote'),
    });
  };

  return (
    <div data-testid="cosmo-view" style={{ position: 'relative', flex: 1, minWidth: 0, height: '100%', overflow: 'hidden' }}>
      {failure === null ? (
        <div data-testid="cosmo-canvas" ref={setContainer} style={{ position: 'absolute', inset: 0, overflow: 'hidden' }} />
      ) : (
        <div
          data-testid="cosmo-webgl-error"
          style={{ ...hudBox, position: 'relative', margin: '40px auto 0', maxWidth: 420, textAlign: 'center' }}
        >
          <div style={{ fontWeight: 700 }}>{t('cosmo.webgl.title')}</div>
          <div style={{ fontSize: 12, color: 'var(--text-soft-hi)', marginTop: 6 }}>{t('cosmo.error.engine', { message: failure })}</div>
          <div style={{ fontSize: 12, color: 'var(--text-soft-hi)', marginTop: 6 }}>{t('cosmo.webgl.fallback')}</div>
        </div>
      )}
      <StatusBoxes status={status} indexing={indexing} actionError={actionError} onReindex={() => void reindex()} />
      <Telescope
        mapId={mapId}
        query={telescope.query}
        searching={telescope.searching}
        result={telescope.result}
        error={telescope.error ? t('cosmo.error.telescope', { message: telescope.error.message }) : null}
        onQuery={telescope.setQuery}
        onSearch={() => void telescope.search()}
        onClear={telescope.clear}
        onOpenMedia={(mediaId) => useMapStore.getState().openMediaDetail(mediaId)}
      />
      <ProposalPanel
        pending={proposals.pending}
        open={proposals.open}
        qualifiers={proposals.qualifiers}
        busy={proposals.busy}
        onOpen={proposals.setOpen}
        onQualifier={proposals.chooseQualifier}
        onAccept={(p) => void proposals.accept(p)}
        onReject={proposals.reject}
      />
      {shownModel && selectedBody !== null && (
        <BodyPanel model={shownModel} index={selectedBody} nodes={nodes} onClose={() => setSelectedBody(null)} />
      )}
      {discovery && selectedBody === null && (
        <DiscoveryPanel
          discovery={discovery}
          nodes={nodes}
          onClose={() => setSelectedDiscovery(null)}
          onFly={() => renderer?.flyToDiscovery(discovery.key)}
          onAsk={() => askAboutDiscovery(discovery)}
          onCreate={() => {
            void useMapStore.getState().createDiscoveryNode(discovery.memberNodeIds, discovery.meanScore);
            setSelectedDiscovery(null);
          }}
        />
      )}
      <Hud stats={stats} paused={paused} legendOpen={legendOpen} onPause={() => setPaused((p) => !p)} onLegend={() => setLegendOpen((o) => !o)} />
      {legendOpen && <Legend onClose={() => setLegendOpen(false)} />}
    </div>
  );
}
