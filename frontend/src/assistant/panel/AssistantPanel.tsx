import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslate } from '../../foundations/i18n';
import { usePageNavigation } from '../../foundations/navigation';
import { Icon } from '../../foundations/ui';
import { useMapStore } from '../../map/mapStore';
import { skipReasonsSummary } from '../planTexts';
import { documentOutline } from '../session/documentOutline';
import { selectedIds, turnOperations } from '../session/planStatus';
import { applyAnswerToNode } from '../session/proposalActions';
import { AssistantEmpty, AssistantErrorCard, DocumentGuide } from '../view/AssistantStates';
import { AssistantTurnView } from '../view/AssistantTurnView';
import { PlanActions } from '../view/PlanActions';
import { AssistantComposer } from './AssistantComposer';
import { canConfirmGate, gateWebQuery, needsGate, preflightKind, type PreflightKind, type Sharing } from './panelLogic';
import { PrivacyGate, SharingControls } from './SharingControls';
import { usePanelScroll } from './usePanelScroll';
import { usePlanControls } from './usePlanControls';
import { useProviders } from './useProviders';
import { useTurnStream } from './useTurnStream';

export interface AssistantPanelProps {
  onClose?: () => void;
  guideOpen?: boolean;
  onGuideClose?: () => void;
}

const INITIAL_SHARING: Sharing = { map: true, scope: 'titles', web: false, deep: false, cosmo: false, document: false };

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

function AssistantPanelForMap({ onClose, guideOpen = false, onGuideClose, mapId }: AssistantPanelProps & { mapId: string }) {
  const t = useTranslate();
  const openPage = usePageNavigation();
  const providers = useProviders();
  const nodes = useMapStore((s) => s.nodes);
  const selectedIdsInMap = useMapStore((s) => s.selectedIds);
  const cosmoSummary = useMapStore((s) => s.cosmoSummary);
  const preseed = useMapStore((s) => s.assistantPreseed);
  const provider = providers.providers.find((p) => p.id === providers.providerId);

  const { turns, setTurns, updateTurn, busy, send: sendTurn, cancel } = useTurnStream(mapId, providers, provider);
  const [question, setQuestion] = useState('');
  const [sharing, setSharing] = useState<Sharing>(INITIAL_SHARING);
  const [draft, setDraft] = useState(false);
  const [gateOpen, setGateOpen] = useState(false);
  const [webQuery, setWebQuery] = useState('');
  const [preflight, setPreflight] = useState<PreflightKind | null>(null);
  const [retryPending, setRetryPending] = useState(false);
  const questionRef = useRef<HTMLTextAreaElement>(null);
  const providerRef = useRef<HTMLSelectElement>(null);

  const focusId = selectedIdsInMap.at(-1) ?? null;
  const focusTitle = focusId ? nodes[focusId]?.title ?? null : null;
  const providerLabel = provider?.label ?? providers.providerId ?? '';
  const outline = useMemo(() => (sharing.document ? documentOutline(nodes) : ''), [sharing.document, nodes]);
  const nodeCount = Object.keys(nodes).length;

  const plan = usePlanControls(turns, updateTurn, questionRef);
  const { activeKey, activeTurn, activeStep, activeStatus } = plan;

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

  const { scrollRef, follow, planCardRef, onScroll } = usePanelScroll(turns.length === 0, activeStatus, questionRef);

  const send = useCallback(
    (confirmed: boolean) =>
      sendTurn({
        question,
        draft,
        sharing,
        confirmed,
        webQuery,
        focusNodeId: focusId,
        started: () => {
          setQuestion('');
          follow.current = true;
        },
        giveBack: (text) => setQuestion((q) => (q.trim() === '' ? text : q)),
      }),
    [sendTurn, question, draft, sharing, webQuery, focusId, follow],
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
            onAcceptContent={(k, p) => void plan.acceptContent(k, p)}
            onAcceptCitation={(k, p) => void plan.acceptCitation(k, p)}
            onAcceptAll={(k, list) => void plan.acceptAll(k, list)}
            onReject={(k, p) => plan.setProposalStatus(k, p.key, 'rejected')}
            onApplyAnswer={(turn, nodeId) => void applyAnswerToNode(turn, nodeId)}
            planActive={turn.key === activeKey}
            planApplying={plan.applyingKey === turn.key}
            planCardRef={turn.key === activeKey ? planCardRef : undefined}
            onTogglePlanOp={plan.togglePlanOp}
          />
        ))}
      </div>

      <AssistantComposer
        question={question}
        onQuestion={setQuestion}
        questionRef={questionRef}
        onAsk={ask}
        sharingControls={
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
        }
        sharingShown={turns.length === 0 || gateOpen || question !== ''}
        cancellable={!!streamingTurn && streamingTurn.answer !== ''}
        onCancel={cancel}
        askClassName={turns.length === 0 ? 'btn-primary' : activeStatus === 'ready' || activeStatus === 'applied' ? 'btn-quiet' : undefined}
        askDisabled={busy || question.trim() === '' || loading}
      >
        {activeTurn && activeStatus && (
          <PlanActions
            status={activeStatus}
            total={activeOps.length}
            selected={selectedIds(activeTurn, activeOps).filter((id) => activeOps.some((op) => op.id === id)).length}
            applied={activeOutcome?.appliedIds.length ?? 0}
            skipped={activeOutcome?.skipped.length ?? 0}
            skippedText={skipReasonsSummary(activeOutcome?.skipped ?? [])}
            canUndoAll={activeStep === 'top'}
            onApply={() => void plan.applyPlanOf(activeTurn)}
            onDiscard={() => plan.discard(activeTurn)}
            onUndoAll={() => void useMapStore.getState().undo()}
          />
        )}
      </AssistantComposer>
    </div>
  );
}
