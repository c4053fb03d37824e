import { Fragment } from 'react';
import { useTranslate } from '../../foundations/i18n';
import { tokenizeRefs } from '../session/refTokens';
import { NodeRefButton } from './NodeRefButton';

/** The assistant's reason for an operation, with its node references made live. */
export function ReasonLine({ text, nodeRefs, planAliases }: { text: string; nodeRefs: Record<string, string>; planAliases: ReadonlySet<string> }) {
  const t = useTranslate();
  return (
    <div className="asst-op-why muted" data-testid="plan-op-why">
      {tokenizeRefs(text, nodeRefs, planAliases).map((s, i) => {
        if (s.kind === 'node') return <NodeRefButton key={i} nodeId={s.nodeId} index={s.key.slice(1)} label={s.text} />;
        if (s.kind === 'alias') return <span key={i} className="asst-ref-new">{t('assistant.plan.newNode', { alias: s.digits })}</span>;
        return <Fragment key={i}>{s.text}</Fragment>;
      })}
    </div>
  );
}
