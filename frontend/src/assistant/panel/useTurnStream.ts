// The panel's conversation: the turns it shows (the map's stored turn first,
// when there is one) and the run of one question, whose streamed events are
// folded into its turn until the stream ends, fails or is cancelled.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../foundations/api';
import { useTranslate } from '../../foundations/i18n';
import { useMapStore } from '../../map/mapStore';
import { askStream, type AiProvider } from '../qaClient';
import { documentOutline } from '../session/documentOutline';
import { turnOperations } from '../session/planStatus';
import { assistantSessionStore } from '../session/sessionStore';
import { failTurn, foldTurnEvent, newTurn } from '../session/turnEvents';
import type { AssistantTurn } from '../session/turnTypes';
import { buildAssistantRequest, type Sharing } from './panelLogic';
import type { ProvidersState } from './useProviders';

export type UpdateTurn = (key: number, change: (turn: AssistantTurn) => AssistantTurn) => void;

/** One question as the composer hands it over. */
export interface TurnAsk {
  question: string;
  draft: boolean;
  sharing: Sharing;
  /** Whether the user confirmed the privacy gate: only then does the question carry what sharing switched on. */
  confirmed: boolean;
  webQuery: string;
  focusNodeId: string | null;
  /** Called once the turn is shown. */
  started(): void;
  /** Gives the question back to the composer after a failure or a cancel. */
  giveBack(question: string): void;
}

function initialTurns(mapId: string): AssistantTurn[] {
  const session = assistantSessionStore.getState();
  session.hydrateMap(mapId);
  const after = assistantSessionStore.getState();
  return after.mapId === mapId && after.turn ? [after.turn] : [];
}

export function useTurnStream(mapId: string, providers: ProvidersState, provider: AiProvider | undefined) {
  const t = useTranslate();
  const [turns, setTurns] = useState<AssistantTurn[]>(() => initialTurns(mapId));
  const turnsRef = useRef(turns);
  turnsRef.current = turns;
  const nextKey = useRef((turns.at(-1)?.key ?? 0) + 1);
  const nextProposalKey = useRef(1);
  const [busy, setBusy] = useState(false);
  const abort = useRef<AbortController | null>(null);

  const updateTurn: UpdateTurn = useCallback((key, change) => {
    setTurns((list) => list.map((turn) => (turn.key === key ? change(turn) : turn)));
  }, []);

  // A running request ends with the panel.
  useEffect(
    () => () => {
      abort.current?.abort();
    },
    [],
  );

  const send = useCallback(
    async (ask: TurnAsk) => {
      const pid = providers.providerId;
      const model = providers.model;
      if (!pid || !model) return;
      const map = useMapStore.getState().map;
      const startMapId = map?.id ?? null;
      const gate = ask.confirmed
        ? {
            sharing: ask.sharing,
            webQuery: ask.webQuery,
            mapId: startMapId,
            focusNodeId: ask.focusNodeId,
            cosmoSummary: useMapStore.getState().cosmoSummary,
            documentSummary: documentOutline(useMapStore.getState().nodes),
          }
        : null;
      const request = buildAssistantRequest({ provider: pid, model, question: ask.question, draft: ask.draft, turns: turnsRef.current, gate });
      const key = nextKey.current++;
      const mapShared = request.mapContext !== undefined;
      let turn = newTurn({
        key,
        question: request.question,
        draft: request.draft === true,
        mapIncluded: mapShared,
        mapScope: mapShared ? ask.sharing.scope : null,
        nodeCount: Object.keys(useMapStore.getState().nodes).length,
        providerLocal: provider?.local ?? true,
        webIncluded: request.webSearchQuery !== undefined,
        provider: pid,
      });
      ask.started();
      setTurns((list) => [...list, turn]);
      setBusy(true);
      const controller = new AbortController();
      abort.current = controller;
      let ended = false;
      const fail = (code: string, text: string) => {
        turn = failTurn(turn, code, text);
        ended = true;
        ask.giveBack(turn.question);
        if (code.includes('UNREACHABLE')) providers.reload();
      };
      try {
        await askStream(
          request,
          (event) => {
            if (ended) return;
            const result = foldTurnEvent(turn, event, nextProposalKey.current);
            nextProposalKey.current += result.proposalsTaken;
            turn = result.turn;
            if (result.failure) fail(result.failure.code, errorMessage(result.failure));
            else if (result.ended) ended = true;
            updateTurn(key, () => turn);
          },
          controller.signal,
        );
        if (!ended) turn = { ...turn, state: 'done' };
      } catch (error) {
        if (controller.signal.aborted) {
          setTurns((list) => list.filter((x) => x.key !== key));
          ask.giveBack(turn.question);
          useMapStore.getState().notify(t('assistant.cancelled'), 'info');
          return;
        }
        if (!ended) fail('AI_PROVIDER_ERROR', error instanceof Error && error.message ? error.message : t('assistant.error'));
      } finally {
        if (abort.current === controller) abort.current = null;
        setBusy(false);
      }
      updateTurn(key, () => turn);
      if (startMapId && turn.state === 'done' && turnOperations(turn).length > 0) {
        assistantSessionStore.getState().setPlanTurn(startMapId, turn);
      }
    },
    [providers, provider, updateTurn, t],
  );

  const cancel = () => abort.current?.abort();

  return { turns, setTurns, updateTurn, busy, send, cancel };
}
