// Proposal decisions for as long as the view is shown: the chosen qualifier, accepted or rejected, and a
// busy mark per proposal so a double click sends one creation.
import type { ConnectionRecord } from '@common/records';
import { useCallback, useMemo, useRef, useState } from 'react';
import { errorMessage } from '../../foundations/api';
import { DEFAULT_QUALIFIER } from '../../map/qualifiers';
import { useMapStore } from '../../map/mapStore';
import { searchApi } from '../clients';
import { type ConnectionProposal, proposeConnections } from '../discoveries';
import type { CosmosModel } from '../model';
import type { CosmosRenderer, ProposalStatus, RenderProposal } from '../scene/CosmosRenderer';
import type { ActionError } from './useSimilarity';

export function useProposals(
  mapId: string,
  model: CosmosModel | null,
  connections: Readonly<Record<string, ConnectionRecord>>,
  renderer: CosmosRenderer | null,
  onActionError: (e: ActionError | null) => void,
) {
  const [decisions, setDecisions] = useState<Record<string, ProposalStatus>>({});
  const [qualifiers, setQualifiers] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [open, setOpen] = useState(false);
  const busyNow = useRef(new Set<string>());
  const rendererRef = useRef(renderer);
  rendererRef.current = renderer;

  const proposals: RenderProposal[] = useMemo(
    () =>
      model
        ? proposeConnections(model, Object.values(connections)).map((p) => ({ ...p, state: decisions[p.key] ?? 'pending' }))
        : [],
    [model, connections, decisions],
  );
  const pending = useMemo(() => proposals.filter((p) => p.state === 'pending') as (RenderProposal & ConnectionProposal)[], [proposals]);
  const accepted = useMemo(
    () => Object.keys(decisions).filter((key) => decisions[key] === 'accepted').map((key) => key.split('|') as [string, string]),
    [decisions],
  );

  const chooseQualifier = useCallback((key: string, qualifier: string) => setQualifiers((q) => ({ ...q, [key]: qualifier })), []);

  const markBusy = (key: string, on: boolean) => {
    if (on) busyNow.current.add(key);
    else busyNow.current.delete(key);
    setBusy(new Set(busyNow.current));
  };

  const accept = useCallback(
    async (proposal: ConnectionProposal) => {
      if (busyNow.current.has(proposal.key)) return;
      markBusy(proposal.key, true);
      onActionError(null);
      try {
        const connection = await searchApi.createConnection({
          mapId,
          sourceId: proposal.aId,
          targetId: proposal.bId,
          qualifier: qualifiers[proposal.key] ?? DEFAULT_QUALIFIER,
        });
        rendererRef.current?.addSolidTrail(proposal.aId, proposal.bId);
        setDecisions((d) => ({ ...d, [proposal.key]: 'accepted' }));
        if (useMapStore.getState().map?.id !== mapId) return;
        const now = new Date().toISOString();
        const record: ConnectionRecord = {
          id: connection.id,
          mapId: connection.mapId,
          sourceId: connection.sourceId,
          targetId: connection.targetId,
          qualifier: connection.qualifier,
          label: '',
          weight: null,
          confidence: null,
          contentJson: {},
          styleJson: {},
          aiGenerated: false,
          createdAt: now,
          updatedAt: now,
        };
        // Straight into the store, not through its actions: an accepted proposal is no undoable edit.
        useMapStore.setState((s) => ({ connections: { ...s.connections, [record.id]: record } }));
      } catch (error) {
        onActionError({ key: 'cosmo.error.proposal', message: errorMessage(error) });
      } finally {
        markBusy(proposal.key, false);
      }
    },
    [mapId, qualifiers, onActionError],
  );

  const reject = useCallback((proposal: ConnectionProposal) => setDecisions((d) => ({ ...d, [proposal.key]: 'rejected' })), []);

  return { proposals, pending, accepted, qualifiers, busy, open, setOpen, chooseQualifier, accept, reject };
}
