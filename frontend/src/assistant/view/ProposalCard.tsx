import { useTranslate } from '../../foundations/i18n';
import { safeExternalUrl } from '../../foundations/api';
import { useMapStore } from '../../map/mapStore';
import type { ContentProposal } from '../session/turnTypes';
import { AssistantMarkdown } from './markdown';

export interface ProposalCardProps {
  proposal: ContentProposal;
  turnKey: number;
  busy: boolean;
  onAcceptContent(turnKey: number, proposal: ContentProposal): void;
  onAcceptCitation(turnKey: number, proposal: ContentProposal): void;
  onReject(turnKey: number, proposal: ContentProposal): void;
}

/** One citation or text the assistant proposes, accepted or rejected on its own. */
export function ProposalCard({ proposal, turnKey, busy, onAcceptContent, onAcceptCitation, onReject }: ProposalCardProps) {
  const t = useTranslate();
  const nodeTitle = useMapStore((s) => (proposal.nodeId ? s.nodes[proposal.nodeId]?.title : undefined));
  const node = nodeTitle || t('assistant.proposal.nodeFallback');
  const citation = proposal.proposalType === 'citation';
  const title = citation
    ? t('assistant.proposal.citationTitle', { node, source: proposal.sourceTitle || proposal.sourceUrl || '?' })
    : t('assistant.proposal.contentTitle', { node, mode: proposal.mode ?? 'append' });
  const href = safeExternalUrl(proposal.sourceUrl);
  const status =
    proposal.status === 'rejected'
      ? t('assistant.proposal.rejected')
      : citation
        ? t('assistant.proposal.acceptedCitation')
        : t('assistant.proposal.accepted');
  return (
    <div className="asst-proposal" data-testid="proposal-card" data-proposal-status={proposal.status}>
      <div className="asst-proposal-title" data-testid="proposal-title">
        {title}
      </div>
      {proposal.note && <div className="muted">{proposal.note}</div>}
      {proposal.markdown && (
        <div className="asst-proposal-markdown" data-testid="proposal-markdown">
          <AssistantMarkdown text={proposal.markdown} />
        </div>
      )}
      {proposal.quote && (
        <div className="asst-proposal-quote" data-testid="proposal-quote">
          «{proposal.quote}»
          {proposal.sourceUrl && (
            <div className="muted">
              {href ? (
                <a href={href} target="_blank" rel="noreferrer noopener">
                  {proposal.sourceUrl}
                </a>
              ) : (
                proposal.sourceUrl
              )}
            </div>
          )}
        </div>
      )}
      {proposal.status === 'pending' ? (
        <div className="asst-row">
          <button
            type="button"
            className="btn-primary"
            data-testid="proposal-accept"
            disabled={busy}
            onClick={() => (citation ? onAcceptCitation(turnKey, proposal) : onAcceptContent(turnKey, proposal))}
          >
            {t('assistant.accept')}
          </button>
          <button type="button" data-testid="proposal-reject" onClick={() => onReject(turnKey, proposal)}>
            {t('assistant.reject')}
          </button>
        </div>
      ) : (
        <div data-testid="proposal-status" style={proposal.status === 'accepted' ? { color: 'var(--accent)' } : undefined}>
          {status}
        </div>
      )}
    </div>
  );
}
