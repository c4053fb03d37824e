import type { Ref } from 'react';
import { safeExternalUrl } from '../../foundations/api';
import { useTranslate } from '../../foundations/i18n';
import { Icon } from '../../foundations/ui';
import { useMapStore } from '../../map/mapStore';
import { turnHasPlan } from '../session/planStatus';
import { rewriteAnswer } from '../session/refTokens';
import type { AssistantTurn, ContentProposal } from '../session/turnTypes';
import { AssistantErrorCard, AssistantWaiting, errorKindOf } from './AssistantStates';
import { AssistantMarkdown } from './markdown';
import { NodeRefButton } from './NodeRefButton';
import { PlanCard } from './PlanCard';
import { ProposalCard } from './ProposalCard';

export interface AssistantTurnViewProps {
  turn: AssistantTurn;
  busy: boolean;
  providerLabel: string;
  onCancel(): void;
  onRetry(turnKey?: number): void;
  onChooseModel(): void;
  onAcceptContent(turnKey: number, proposal: ContentProposal): void;
  onAcceptCitation(turnKey: number, proposal: ContentProposal): void;
  onAcceptAll(turnKey: number, proposals: ContentProposal[]): void;
  onReject(turnKey: number, proposal: ContentProposal): void;
  onApplyAnswer(turn: AssistantTurn, nodeId: string): void;
  planActive: boolean;
  planApplying: boolean;
  planCardRef?: Ref<HTMLDivElement>;
  onTogglePlanOp(turnKey: number, opId: string, selected: boolean): void;
}

/** One question and everything its answer brought: text, searches, sources, warnings, plan and proposals. */
export function AssistantTurnView(props: AssistantTurnViewProps) {
  const { turn } = props;
  const t = useTranslate();
  const selectedId = useMapStore((s) => s.selectedIds.at(-1) ?? null);
  const selectedTitle = useMapStore((s) => (selectedId ? s.nodes[selectedId]?.title ?? null : null));
  const livePlan = turn.plan?.discarded !== true && turnHasPlan(turn);
  const indexOf = (nodeId: string) => (Object.keys(turn.nodeRefs).find((k) => turn.nodeRefs[k] === nodeId) ?? '').replace(/^#/, '');
  const pendingContent = turn.proposals.filter((p) => p.proposalType === 'content' && p.status === 'pending');

  let body;
  if (turn.state === 'error') {
    body = (
      <AssistantErrorCard
        kind={errorKindOf(turn.errorCode)}
        providerLabel={props.providerLabel}
        message={turn.answer}
        onRetry={() => props.onRetry(turn.key)}
        onChooseModel={props.onChooseModel}
      />
    );
  } else if (turn.state === 'streaming' && turn.answer === '') {
    body = <AssistantWaiting turn={turn} onCancel={props.onCancel} />;
  } else {
    body = (
      <div className="well asst-answer" data-testid="assistant-answer">
        {turn.answer && (
          <AssistantMarkdown
            text={rewriteAnswer(turn.answer, turn.nodeRefs, turn.sources)}
            renderNodeLink={(nodeId, children) => (
              <NodeRefButton nodeId={nodeId} index={indexOf(nodeId)}>
                {children}
              </NodeRefButton>
            )}
          />
        )}
      </div>
    );
  }

  return (
    <div className="asst-turn" data-testid="assistant-turn" data-state={turn.state}>
      <div className={`asst-msg-user${livePlan ? ' is-compact' : ''}`} data-testid="assistant-question" title={livePlan ? turn.question : undefined}>
        {turn.question}
        {turn.mapIncluded && (
          <span className="asst-mark" title={t('assistant.mapSentTitle')}>
            <Icon name="panel" size={12} />
          </span>
        )}
        {turn.webIncluded && (
          <span className="asst-mark" title={t('assistant.webConfirmedTitle')}>
            <Icon name="globe" size={12} />
          </span>
        )}
      </div>
      {body}
      {turn.webQueries.length > 0 && (
        <div className="muted" data-testid="assistant-web-queries">
          {t('assistant.webQueriesLabel')}
          {turn.webQueries.map((q) => t('assistant.webQueryQuoted', { query: q })).join(' · ')}
        </div>
      )}
      {turn.sources.length > 0 && (
        <ol className="asst-sources" data-testid="assistant-sources">
          {turn.sources.map((s, i) => {
            const href = safeExternalUrl(s.url);
            return (
              <li key={i}>
                {href ? (
                  <a href={href} target="_blank" rel="noreferrer noopener">
                    {s.title}
                  </a>
                ) : (
                  s.title
                )}
              </li>
            );
          })}
        </ol>
      )}
      {turn.warnings.map((w, i) => (
        <div key={i} className="asst-warning" data-testid="assistant-warning" role="note">
          <Icon name="alert" size={14} /> <strong>{t('assistant.warning.title')}.</strong> {w.message}
        </div>
      ))}
      {turnHasPlan(turn) && (
        <PlanCard
          turn={turn}
          active={props.planActive}
          applying={props.planApplying}
          cardRef={props.planCardRef}
          onToggle={(opId, selected) => props.onTogglePlanOp(turn.key, opId, selected)}
        />
      )}
      {turn.proposals.map((p) => (
        <ProposalCard
          key={p.key}
          proposal={p}
          turnKey={turn.key}
          busy={props.busy}
          onAcceptContent={props.onAcceptContent}
          onAcceptCitation={props.onAcceptCitation}
          onReject={props.onReject}
        />
      ))}
      {pendingContent.length >= 2 && (
        <button
          type="button"
          data-testid="proposal-accept-all"
          disabled={props.busy}
          title={t('assistant.acceptAllTitle')}
          onClick={() => props.onAcceptAll(turn.key, pendingContent)}
        >
          {t('assistant.acceptAll', { count: pendingContent.length })}
        </button>
      )}
      {turn.state === 'done' && turn.answer !== '' && (
        <button
          type="button"
          data-testid="apply-answer-to-node"
          disabled={!selectedId || selectedTitle === null}
          title={selectedTitle !== null ? t('assistant.applyTitle', { title: selectedTitle }) : t('assistant.applySelectFirst')}
          onClick={() => selectedId && props.onApplyAnswer(turn, selectedId)}
        >
          {t('assistant.applyToNode')}
        </button>
      )}
    </div>
  );
}
