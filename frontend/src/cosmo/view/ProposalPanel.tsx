// The assistant's connection proposals: the most similar pairs no connection joins yet, each with a
// qualifier to choose, accepted as a real connection or rejected.
import { useTranslate } from '../../foundations/i18n';
import { DEFAULT_QUALIFIER, OFFERED_QUALIFIERS, qualifierTexts } from '../../map/qualifiers';
import type { ConnectionProposal } from '../discoveries';
import { dimText, hudBox, smallButton } from './hudStyles';
import { formatScore } from './viewLogic';

interface Props {
  pending: readonly ConnectionProposal[];
  open: boolean;
  qualifiers: Readonly<Record<string, string>>;
  busy: ReadonlySet<string>;
  onOpen(open: boolean): void;
  onQualifier(key: string, qualifier: string): void;
  onAccept(proposal: ConnectionProposal): void;
  onReject(proposal: ConnectionProposal): void;
}

export function ProposalPanel({ pending, open, qualifiers, busy, onOpen, onQualifier, onAccept, onReject }: Props) {
  const t = useTranslate();
  if (pending.length === 0) return null;
  const corner = { position: 'absolute' as const, left: 12, bottom: 12, zIndex: 5 };
  if (!open) {
    return (
      <button
        data-testid="proposal-toggle"
        title={t('cosmo.proposals.toggleTitle')}
        onClick={() => onOpen(true)}
        style={{ ...corner, ...smallButton, background: 'var(--hud-bg)', borderRadius: 999, padding: '5px 12px' }}
      >
        ⏾ {t('cosmo.proposals.toggleCount', { count: pending.length })}
      </button>
    );
  }
  return (
    <div data-testid="proposal-panel" style={{ ...hudBox, ...corner, minWidth: 320, maxWidth: 420 }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 8, marginBottom: 6 }}>
        <span style={{ ...dimText, fontSize: 11, textTransform: 'uppercase', flex: 1 }}>{t('cosmo.proposals.panelTitle')}</span>
        <button data-testid="proposal-collapse" title={t('cosmo.proposals.collapseTitle')} onClick={() => onOpen(false)} style={smallButton}>
          ⏾
        </button>
      </div>
      {pending.map((p) => {
        const chosen = qualifiers[p.key] ?? DEFAULT_QUALIFIER;
        return (
          <div key={p.key} data-testid="proposal-item" data-proposal-key={p.key} style={{ padding: '6px 0', borderTop: '1px solid var(--border-subtle)' }}>
            <div style={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
              {p.aTitle} <span style={{ color: 'var(--link-teal)' }}>↔</span> {p.bTitle}
            </div>
            <div style={{ ...dimText, fontSize: 11 }}>
              {t('cosmo.proposals.similarity', { score: formatScore(p.score) })} ·{' '}
              {t(p.crossSystem ? 'cosmo.proposals.crossSystem' : 'cosmo.proposals.sameSystem')}
            </div>
            <div data-testid="proposal-qualifier" style={{ display: 'flex', flexWrap: 'wrap', gap: 4, margin: '4px 0' }}>
              {OFFERED_QUALIFIERS.map((q) => {
                const on = q === chosen;
                return (
                  <button
                    key={q}
                    data-testid={`proposal-qualifier-${q}`}
                    aria-pressed={on}
                    title={t(qualifierTexts[q].hint)}
                    onClick={() => onQualifier(p.key, q)}
                    style={{
                      fontSize: 11,
                      borderRadius: 999,
                      padding: '1px 8px',
                      cursor: 'pointer',
                      border: `1px solid ${on ? 'var(--accent)' : 'var(--border-strong)'}`,
                      background: on ? 'var(--ok-bg)' : 'none',
                      color: on ? 'var(--ok-text)' : 'var(--text-secondary)',
                    }}
                  >
                    {t(qualifierTexts[q].chip)}
                  </button>
                );
              })}
            </div>
            <div style={{ display: 'flex', gap: 6 }}>
              <button
                data-testid="proposal-accept"
                title={t('cosmo.proposals.acceptTitle')}
                disabled={busy.has(p.key)}
                onClick={() => onAccept(p)}
                style={smallButton}
              >
                {t('cosmo.proposals.accept')}
              </button>
              <button data-testid="proposal-reject" title={t('cosmo.proposals.rejectTitle')} onClick={() => onReject(p)} style={smallButton}>
                {t('cosmo.proposals.reject')}
              </button>
            </div>
          </div>
        );
      })}
    </div>
  );
}
