// The panel's quiet states: the error card of a failed or refused ask, the
// waiting view while the answer has not started, the empty state and the
// one-line guide to how a document is made.
import { useTranslate } from '../../foundations/i18n';
import { Icon } from '../../foundations/ui';
import type { AssistantTurn } from '../session/turnTypes';

export type ErrorKind = 'unreachable' | 'needs-key' | 'no-model' | 'generic';

const ERROR_KEYS: Record<ErrorKind, [string, string]> = {
  unreachable: ['assistant.error.unreachable', 'assistant.error.unreachableHint'],
  'needs-key': ['assistant.error.needsKey', 'assistant.error.needsKeyHint'],
  'no-model': ['assistant.error.noModel', 'assistant.error.noModelHint'],
  generic: ['assistant.error.generic', 'assistant.error.genericHint'],
};

export function errorKindOf(code: string | null): ErrorKind {
  if (code?.includes('UNREACHABLE')) return 'unreachable';
  if (code === 'MISSING_API_KEY') return 'needs-key';
  return 'generic';
}

export function AssistantErrorCard(props: { kind: ErrorKind; providerLabel: string; message: string; onRetry(): void; onChooseModel(): void }) {
  const t = useTranslate();
  const [titleKey, hintKey] = ERROR_KEYS[props.kind];
  return (
    <div className="asst-error" data-testid="assistant-error" role="alert" data-kind={props.kind}>
      <div className="asst-error-title">
        <Icon name="alert" size={18} /> {t(titleKey, { provider: props.providerLabel })}
      </div>
      {props.message && <div>{t('assistant.errorPrefix', { message: props.message })}</div>}
      <div className="muted">{t(hintKey, { provider: props.providerLabel })}</div>
      <div className="asst-row">
        <button type="button" data-testid="assistant-retry" onClick={props.onRetry}>
          {t('assistant.retry')}
        </button>
        <button type="button" data-testid="assistant-choose-model" onClick={props.onChooseModel}>
          {t('assistant.chooseModel')}
        </button>
      </div>
    </div>
  );
}

export function AssistantWaiting({ turn, onCancel }: { turn: AssistantTurn; onCancel(): void }) {
  const t = useTranslate();
  const scope = turn.mapScope === 'titles+content' ? t('assistant.scope.titlesContent') : t('assistant.scope.titles');
  const lastQuery = turn.webQueries.at(-1);
  return (
    <div className="asst-state" data-testid="assistant-waiting">
      <div className="eyebrow">{t('assistant.wait.eyebrow')}</div>
      <h4>{turn.mapIncluded ? t('assistant.wait.readingMap') : t('assistant.wait.working')}</h4>
      {turn.mapIncluded && (
        <div className="asst-step">
          <Icon name="check" size={14} /> {t('assistant.wait.stepMap', { count: turn.nodeCount, scope })}
        </div>
      )}
      <div className="asst-step" role="status">
        <Icon name="clock" size={14} />{' '}
        <span data-testid="assistant-tool-indicator">
          {turn.toolName
            ? `${t('assistant.usingTool', { tool: turn.toolName })}${lastQuery ? t('assistant.toolQuerySuffix', { query: lastQuery }) : ''}…`
            : t('assistant.wait.stepWork')}
        </span>
      </div>
      <div className="asst-skeleton" />
      <div className="asst-skeleton" />
      <div className="asst-skeleton" />
      <div className="muted">{turn.providerLocal ? t('assistant.wait.expectLocal') : t('assistant.wait.expectRemote')}</div>
      <button type="button" data-testid="assistant-cancel" onClick={onCancel}>
        {t('assistant.cancel')}
      </button>
    </div>
  );
}

export function DocumentGuide() {
  const t = useTranslate();
  return (
    <span>
      {t('plan.guidePrefix')}
      <strong>Plan</strong>
      {t('plan.guidePlan')}
      <strong>{t('plan.content')}</strong>
      {t('plan.guideContent')}
      <strong>{t('plan.assistant')}</strong>
      {t('plan.guideAssistant')}
      <strong>{t('plan.documentView')}</strong>
      {t('plan.guideDocument')}
    </span>
  );
}

const SUGGESTIONS = [
  { icon: 'plus', key: 'assistant.suggest.gaps' },
  { icon: 'tidy', key: 'assistant.suggest.reorganize' },
  { icon: 'link', key: 'assistant.suggest.link' },
] as const;

export function AssistantEmpty({ inlineGuide, onPick }: { inlineGuide: boolean; onPick(text: string): void }) {
  const t = useTranslate();
  return (
    <div className="asst-state" data-testid="assistant-empty">
      <svg width="120" height="80" viewBox="0 0 120 80" aria-hidden="true" style={{ color: 'var(--text-muted)' }}>
        <g fill="none" stroke="currentColor" strokeWidth="1.5">
          <rect x="4" y="32" width="28" height="16" rx="4" />
          <rect x="88" y="8" width="28" height="16" rx="4" />
          <rect x="88" y="56" width="28" height="16" rx="4" />
          <path d="M32 40 C 60 40, 60 16, 88 16" />
          <path d="M32 40 C 60 40, 60 64, 88 64" />
        </g>
        <g fill="none" stroke="var(--accent)" strokeWidth="1.5" strokeDasharray="4 3">
          <rect x="88" y="32" width="28" height="16" rx="4" />
          <path d="M32 40 L 88 40" />
        </g>
      </svg>
      <div className="eyebrow">{t('assistant.empty.eyebrow')}</div>
      <h4>{t('assistant.empty.title')}</h4>
      <p className="muted">{t('assistant.empty.body')}</p>
      {SUGGESTIONS.map((s) => (
        <button key={s.key} type="button" className="asst-suggestion" data-testid="assistant-suggestion" onClick={() => onPick(t(s.key))}>
          <Icon name={s.icon} size={14} /> {t(s.key)}
        </button>
      ))}
      {inlineGuide && (
        <p className="muted">
          <DocumentGuide />
        </p>
      )}
    </div>
  );
}
