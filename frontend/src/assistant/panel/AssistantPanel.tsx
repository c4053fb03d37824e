import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { errorMessage } from '../../foundations/api';
import { useTranslate } from '../../foundations/i18n';
import { usePageNavigation } from '../../foundations/navigation';
import { Icon } from '../../foundations/ui';
import { useMapStore } from '../../map/mapStore';
import { skipReasonsSummary } from '../planTexts';
import { planPreviewStore } from '../preview/previewStore';
import { documentOutline } from '../session/documentOutline';
import { activePlanTurnKey, confirmedIds, planStatus, selectedIds, turnOperations, undoPosition } from '../session/planStatus';
import { acceptCitationProposal, acceptContentProposal, applyAnswerToNode } from '../session/proposalActions';
import { assistantSessionStore, toggledPlan } from '../session/sessionStore';
import { failTurn, foldTurnEvent, newTurn } from '../session/turnEvents';
import type { AssistantTurn, ContentProposal, ProposalStatus } from '../session/turnTypes';
import { AssistantEmpty, AssistantErrorCard, DocumentGuide } from '../view/AssistantStates';
import { AssistantTurnView } from '../view/AssistantTurnView';
import { PlanActions } from '../view/PlanActions';
import { askStream } from '../qaClient';
import { buildAssistantRequest, canConfirmGate, gateWebQuery, needsGate, preflightKind, type PreflightKind, type Sharing } from './panelLogic';
import { PrivacyGate, SharingControls } from './SharingControls';
import { useProviders } from './useProviders';

export interface AssistantPanelProps {
  onClose?: () => void;
  guideOpen?: boolean;
  onGuideClose?: () => void;
}

const INITIAL_SHARING: Sharing = { map: true, scope: 'titles', web: false, deep: false, cosmo: false, document: false };
const FOLLOW_THRESHOLD = 80;

export function AssistantPanel(props: AssistantPanelProps) {
  const t = useTranslate();
  const map = useMapStore((s) => s.map);
  if (!map) {
    return (
      <div data-testid="assistant-panel" className="asst-nomap muted">
        {t('assistant.noMap')}
      </div>
    );
  }
  return <AssistantPanelForMap key={map.id} {...props} mapId={map.id} />;
}

function initialTurns(mapId: string): AssistantTurn[] {
  const session = assistantSessionStore.getState();
  session.hydrateMap(mapId);
  const after = assistantSessionStore.getState();
  return after.mapId === mapId && after.turn ? [after.turn] : [];
}

function AssistantPanelForMap({ onClose, guideOpen = false, onGuideClose, mapId }: AssistantPanelProps & { mapId: string }) {
  const t = useTranslate();
  const openPage = usePageNavigation();
  const providers = useProviders();
  const nodes = useMapStore((s) => s.nodes);
  const selectedIdsInMap = useMapStore((s) => s.selectedIds);
  const cosmoSummary = useMapStore((s) => s.cosmoSummary);
  const preseed = useMapStore((s) => s.assistantPreseed);
  const undoStack = useMapStore((s) => s.undoStack);
  const redoStack = useMapStore((s) => s.redoStack);

  const [turns, setTurns] = useState<AssistantTurn[]>(() => initialTurns(mapId));
  const turnsRef = useRef(turns);
  turnsRef.current = turns;
  const nextKey = useRef((turns.at(-1)?.key ?? 0) + 1);
  const nextProposalKey = useRef(1);
  const [question, setQuestion] = useState('');
  const [sharing, setSharing] = useState<Sharing>(INITIAL_SHARING);
  const [draft, setDraft] = useState(false);
  const [gateOpen, setGateOpen] = useState(false);
  const [webQuery, setWebQuery] = useState('');
  const [busy, setBusy] = useState(false);
  const [preflight, setPreflight] = useState<PreflightKind | null>(null);
  const [retryPending, setRetryPending] = useState(false);
  const [applyingKey, setApplyingKey] = useState<number | null>(null);
  const [composerFocus, setComposerFocus] = useState(false);
  const abort = useRef<AbortController | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const follow = useRef(turns.length === 0);
  const questionRef = useRef<HTMLTextAreaElement>(null);
  const providerRef = useRef<HTMLSelectElement>(null);
  const planCardRef = useRef<HTMLDivElement>(null);

  const focusId = selectedIdsInMap.at(-1) ?? null;
  const focusTitle = focusId ? nodes[focusId]?.title ?? null : null;
  const provider = providers.providers.find((p) => p.id === providers.providerId);
  const providerLabel = provider?.label ?? providers.providerId ?? '';
  const outline = useMemo(() => (sharing.document ? documentOutline(nodes) : ''), [sharing.document, nodes]);
  const nodeCount = Object.keys(nodes).length;

  const updateTurn = useCallback((key: number, change: (turn: AssistantTurn) => AssistantTurn) => {
    setTurns((list) => list.map((turn) => (turn.key === key ? change(turn) : turn)));
  }, []);

  // Aborts a running request and clears the highlight when the panel goes away.
  useEffect(
    () => () => {
      abort.current?.abort();
      planPreviewStore.getState().setFocusOpId(null);
      useMapStore.getState().setAssistantPendingProposals(0);
      assistantSessionStore.getState().setCollecting(false);
    },
    [],
  );

  // The editor's counters: pending reviewable proposals and whether a new plan is still collecting.
  const activeKey = activePlanTurnKey(turns);
  const activeTurn = turns.find((turn) => turn.key === activeKey) ?? null;
  const activeStep = undoPosition(activeTurn?.plan?.outcome?.step, { undo: undoStack, redo: redoStack });
  const activeStatus = activeTurn ? planStatus(activeTurn, { applying: applyingKey === activeTurn.key, step: activeStep, active: true }) : null;
  useEffect(() => {
    const pending = turns.reduce((n, turn) => n + turn.proposals.filter((p) => p.status === 'pending').length, 0);
    useMapStore.getState().setAssistantPendingProposals(pending);
  }, [turns]);
  useEffect(() => {
    assistantSessionStore.getState().setCollecting(activeStatus === 'collecting');
  }, [activeStatus]);

  // Preseed: a question handed over by another part of the editor.
  useEffect(() => {
    if (!preseed || busy) return;
    setQuestion(preseed.question);
    if (preseed.draft) {
      setDraft(true);
      setSharing((s) => ({ ...s, map: true, scope: 'titles+content' }));
    } else {
      setDraft(false);
    }
    useMapStore.getState().consumeAssistantPreseed();
  }, [preseed, busy]);

  // Scrolling: follow the bottom while the user is near it.
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  });
  const onScroll = () => {
    const el = scrollRef.current;
    if (el) follow.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_THRESHOLD;
  };

  // Focus when a plan becomes ready or applied, unless the user is writing.
  const lastStatus = useRef(activeStatus);
  useEffect(() => {
    const previous = lastStatus.current;
    lastStatus.current = activeStatus;
    if (activeStatus === previous || (activeStatus !== 'ready' && activeStatus !== 'applied')) return;
    const field = questionRef.current;
    if (field && (document.activeElement === field || field.value !== '')) return;
    const card = planCardRef.current;
    if (activeStatus === 'applied') {
      const target =
        document.querySelector<HTMLElement>('[data-testid="plan-undo-all"]') ?? card?.querySelector<HTMLElement>('button') ?? field;
      target?.focus({ preventScroll: true });
    } else {
      card?.querySelector<HTMLInputElement>('[data-testid="plan-op-toggle"]:not(:disabled)')?.focus({ preventScroll: true });
    }
    const body = scrollRef.current;
    if ((previous === null || previous === 'collecting') && follow.current && body && card) {
      const above = card.getBoundingClientRect().top - body.getBoundingClientRect().top;
      body.scrollTop += above - 12;
      follow.current = false;
    }
  }, [activeStatus]);

  const send = useCallback(
    async (confirmed: boolean) => {
      const pid = providers.providerId;
      const model = providers.model;
      if (!pid || !model) return;
      const map = useMapStore.getState().map;
      const startMapId = map?.id ?? null;
      const gate = confirmed
        ? {
            sharing,
            webQuery,
            mapId: startMapId,
            focusNodeId: focusId,
            cosmoSummary: useMapStore.getState().cosmoSummary,
            documentSummary: documentOutline(useMapStore.getState().nodes),
          }
        : null;
      const request = buildAssistantRequest({ provider: pid, model, question, draft, turns: turnsRef.current, gate });
      const key = nextKey.current++;
      const mapShared = request.mapContext !== undefined;
      let turn = newTurn({
        key,
        question: request.question,
        draft: request.draft === true,
        mapIncluded: mapShared,
        mapScope: mapShared ? sharing.scope : null,
        nodeCount: Object.keys(useMapStore.getState().nodes).length,
        providerLocal: provider?.local ?? true,
        webIncluded: request.webSearchQuery !== undefined,
        provider: pid,
      });
      setQuestion('');
      follow.current = true;
      setTurns((list) => [...list, turn]);
      setBusy(true);
      const controller = new AbortController();
      abort.current = controller;
      let ended = false;
      const fail = (code: string, text: string) => {
        turn = failTurn(turn, code, text);
        ended = true;
        setQuestion((q) => (q.trim() === '' ? turn.question : q));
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
          setQuestion((q) => (q.trim() === '' ? turn.question : q));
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
    [providers, sharing, webQuery, focusId, question, draft, provider, updateTurn, t],
  );

  const ask = useCallback(() => {
    if (busy || question.trim() === '' || providers.providersLoading || providers.modelsLoading) return;
    if (!providers.providerId || !providers.model) {
      setPreflight(preflightKind(provider));
      return;
    }
    setPreflight(null);
    if (needsGate(sharing)) {
      setWebQuery(gateWebQuery(question, sharing.web, focusTitle));
      setGateOpen(true);
    } else {
      void send(false);
    }
  }, [busy, question, providers, provider, sharing, focusTitle, send]);

  // Retry runs the ask again once providers and models are back for the chosen provider.
  useEffect(() => {
    if (!retryPending || providers.providersLoading || providers.modelsLoading) return;
    if (providers.modelsFor !== providers.providerId && providers.providerId !== null) return;
    setRetryPending(false);
    ask();
  }, [retryPending, providers.providersLoading, providers.modelsLoading, providers.modelsFor, providers.providerId, ask]);

  const retry = (turnKey?: number) => {
    if (busy) return;
    if (turnKey !== undefined) setTurns((list) => list.filter((x) => x.key !== turnKey));
    setPreflight(null);
    providers.reload();
    setRetryPending(true);
  };

  const cancel = () => abort.current?.abort();

  const setProposalStatus = (turnKey: number, proposalKey: number, status: ProposalStatus) =>
    updateTurn(turnKey, (turn) => ({ ...turn, proposals: turn.proposals.map((p) => (p.key === proposalKey ? { ...p, status } : p)) }));
  const acceptContent = async (turnKey: number, proposal: ContentProposal) => {
    if (await acceptContentProposal(proposal)) setProposalStatus(turnKey, proposal.key, 'accepted');
  };
  const acceptCitation = async (turnKey: number, proposal: ContentProposal) => {
    if (await acceptCitationProposal(proposal)) setProposalStatus(turnKey, proposal.key, 'accepted');
  };
  const acceptAll = async (turnKey: number, proposals: ContentProposal[]) => {
    for (const proposal of proposals) await acceptContent(turnKey, proposal);
  };

  const togglePlanOp = (turnKey: number, opId: string, selected: boolean) => {
    updateTurn(turnKey, (turn) => {
      const ops = turnOperations(turn, useMapStore.getState().nodes);
      return { ...turn, plan: toggledPlan(turn, ops, opId, selected) };
    });
    assistantSessionStore.getState().togglePlanOp(useMapStore.getState().map?.id ?? null, turnKey, opId, selected);
  };

  const applyPlanOf = async (turn: AssistantTurn) => {
    const store = useMapStore.getState();
    const startMapId = store.map?.id ?? null;
    const ops = turnOperations(turn, store.nodes);
    const chosenIds = new Set(selectedIds(turn, ops));
    const chosen = ops.filter((op) => chosenIds.has(op.id));
    if (chosen.length === 0) return;
    setApplyingKey(turn.key);
    assistantSessionStore.getState().setApplying(true);
    try {
      const result = await store.applyPlan(chosen, { confirmedIds: confirmedIds(turn, ops) });
      const step = result.applied.length > 0 ? useMapStore.getState().undoStack.at(-1) ?? null : null;
      const plan = {
        selected: chosen.map((op) => op.id),
        ticked: turn.plan?.ticked ?? [],
        discarded: false,
        outcome: { appliedIds: result.applied.map((op) => op.id), skipped: result.skipped, failure: result.failure, step },
      };
      updateTurn(turn.key, (x) => ({ ...x, plan }));
      assistantSessionStore.getState().setPlanOutcome(startMapId, turn.key, plan);
    } finally {
      setApplyingKey(null);
      assistantSessionStore.getState().setApplying(false);
    }
  };

  const discard = (turn: AssistantTurn) => {
    updateTurn(turn.key, (x) => ({
      ...x,
      plan: { selected: x.plan?.selected ?? null, ticked: x.plan?.ticked ?? [], outcome: x.plan?.outcome ?? null, discarded: true },
    }));
    assistantSessionStore.getState().discardPlan(useMapStore.getState().map?.id ?? null, turn.key);
    questionRef.current?.focus();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      ask();
    }
  };
  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    ask();
  };

  const showSharing = turns.length === 0 || gateOpen || composerFocus || question !== '';
  const streamingTurn = busy ? turns.at(-1) : undefined;
  const loading = providers.providersLoading || providers.modelsLoading;
  const stateKey = provider
    ? { ok: 'assistant.state.ok', ready: 'assistant.state.ready', 'needs-key': 'assistant.state.needsKey', unreachable: 'assistant.state.unreachable' }[provider.status]
    : 'assistant.state.loading';
  const activeOps = activeTurn ? turnOperations(activeTurn, nodes) : [];
  const activeOutcome = activeTurn?.plan?.outcome ?? null;

  return (
    <div className="asst" data-testid="assistant-panel">
      <div className="asst-head">
        <h3 className="sr-only">{t('plan.assistant')}</h3>
        <div className="provider" data-testid="assistant-provider-wrap" data-state={provider?.status ?? 'loading'}>
          <select
            ref={providerRef}
            aria-label={t('assistant.providerAria')}
            value={providers.providerId ?? ''}
            onChange={(e) => providers.setProviderId(e.target.value)}
          >
            {providers.providers.map((p) => (
              <option key={p.id} value={p.id}>
                {p.status === 'ok' || p.status === 'ready'
                  ? p.label
                  : `${p.label} · ${t(p.status === 'needs-key' ? 'assistant.state.needsKey' : 'assistant.state.unreachable')}`}
              </option>
            ))}
          </select>
        </div>
        <select
          className="asst-model"
          aria-label={t('assistant.modelAria')}
          disabled={!providers.model}
          value={providers.model ?? ''}
          onChange={(e) => providers.setModel(e.target.value)}
        >
          {providers.models.map((m) => (
            <option key={m} value={m}>
              {m}
            </option>
          ))}
        </select>
        <span className="sr-only" data-testid="assistant-provider-state">
          {t('assistant.providerState', { provider: providerLabel, state: t(stateKey) })}
        </span>
        {onClose && (
          <button type="button" className="asst-close" title={t('assistant.closeTitle')} aria-label={t('assistant.closeTitle')} onClick={onClose}>
            <Icon name="close" size={14} />
          </button>
        )}
      </div>

      <div className="asst-body" data-testid="assistant-scroll" ref={scrollRef} onScroll={onScroll}>
        {providers.providers.length === 0 && providers.providersError && (
          <div className="error-text" data-testid="assistant-providers-error">
            {providers.providersError}
          </div>
        )}
        {guideOpen && (
          <div className="asst-guide" data-testid="guide-bar">
            <span data-testid="guide-text">
              <DocumentGuide />
            </span>
            {onGuideClose && (
              <button type="button" data-testid="guide-close" title={t('plan.guideCloseTitle')} aria-label={t('plan.guideCloseTitle')} onClick={onGuideClose}>
                <Icon name="close" size={12} />
              </button>
            )}
          </div>
        )}
        {!preflight && !providers.providersError && !providers.model && providers.modelsError && (
          <div className="error-text" data-testid="assistant-models-error">
            {providers.modelsError}{' '}
            <button type="button" className="link-btn" data-testid="assistant-open-settings" onClick={() => openPage('settings')}>
              {t('assistant.openAiSettings')}
            </button>
          </div>
        )}
        {draft && (
          <div className="asst-draft" data-testid="assistant-draft-banner">
            {t('assistant.draftBanner')}
            <button type="button" data-testid="assistant-draft-exit" onClick={() => setDraft(false)}>
              <Icon name="close" size={12} />
            </button>
          </div>
        )}
        {gateOpen && (
          <PrivacyGate
            sharing={sharing}
            nodeCount={nodeCount}
            focusTitle={focusTitle}
            cosmoSummary={cosmoSummary}
            outline={outline}
            webQuery={webQuery}
            busy={busy}
            canConfirm={canConfirmGate(sharing, webQuery, busy)}
            onWebQuery={setWebQuery}
            onDeep={(deep) => setSharing((s) => ({ ...s, deep }))}
            onConfirm={() => {
              setGateOpen(false);
              void send(true);
            }}
            onCancel={() => setGateOpen(false)}
          />
        )}
        {preflight && (
          <AssistantErrorCard
            kind={preflight}
            providerLabel={providerLabel}
            message=""
            onRetry={() => retry()}
            onChooseModel={() => providerRef.current?.focus()}
          />
        )}
        {turns.length === 0 && !gateOpen && !preflight && (
          <AssistantEmpty
            inlineGuide={!guideOpen}
            onPick={(text) => {
              setQuestion(text);
              questionRef.current?.focus();
            }}
          />
        )}
        {turns.map((turn) => (
          <AssistantTurnView
            key={turn.key}
            turn={turn}
            busy={busy}
            providerLabel={providerLabel}
            onCancel={cancel}
            onRetry={retry}
            onChooseModel={() => providerRef.current?.focus()}
            onAcceptContent={(k, p) => void acceptContent(k, p)}
            onAcceptCitation={(k, p) => void acceptCitation(k, p)}
            onAcceptAll={(k, list) => void acceptAll(k, list)}
            onReject={(k, p) => setProposalStatus(k, p.key, 'rejected')}
            onApplyAnswer={(turn, nodeId) => void applyAnswerToNode(turn, nodeId)}
            planActive={turn.key === activeKey}
            planApplying={applyingKey === turn.key}
            planCardRef={turn.key === activeKey ? planCardRef : undefined}
            onTogglePlanOp={togglePlanOp}
          />
        ))}
      </div>

      <form
        className="asst-composer"
        data-testid="assistant-composer"
        onSubmit={onSubmit}
        onFocus={() => setComposerFocus(true)}
        onBlur={(e) => {
          if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setComposerFocus(false);
        }}
      >
        {showSharing && (
          <SharingControls
            sharing={sharing}
            draft={draft}
            nodeCount={nodeCount}
            focusTitle={focusTitle}
            cosmoSummary={cosmoSummary}
            outline={outline}
            webAvailable={providers.webAvailable}
            onChange={(next) => {
              setSharing(next);
              if (!next.map) setDraft(false);
            }}
          />
        )}
        <textarea
          ref={questionRef}
          rows={2}
          data-testid="assistant-question-input"
          placeholder={t('assistant.questionPlaceholder')}
          value={question}
          onChange={(e) => setQuestion(e.target.value)}
          onKeyDown={onKeyDown}
        />
        {streamingTurn && streamingTurn.answer !== '' ? (
          <button type="button" data-testid="assistant-cancel" onClick={cancel}>
            {t('assistant.cancel')}
          </button>
        ) : (
          <button
            type="submit"
            data-testid="assistant-ask"
            className={turns.length === 0 ? 'btn-primary' : activeStatus === 'ready' || activeStatus === 'applied' ? 'btn-quiet' : undefined}
            disabled={busy || question.trim() === '' || loading}
          >
            {t('assistant.ask')}
          </button>
        )}
        {activeTurn && activeStatus && (
          <PlanActions
            status={activeStatus}
            total={activeOps.length}
            selected={selectedIds(activeTurn, activeOps).filter((id) => activeOps.some((op) => op.id === id)).length}
            applied={activeOutcome?.appliedIds.length ?? 0}
            skipped={activeOutcome?.skipped.length ?? 0}
            skippedText={skipReasonsSummary(activeOutcome?.skipped ?? [])}
            canUndoAll={activeStep === 'top'}
            onApply={() => void applyPlanOf(activeTurn)}
            onDiscard={() => discard(activeTurn)}
            onUndoAll={() => void useMapStore.getState().undo()}
          />
        )}
      </form>
    </div>
  );
}
