import { useState } from 'react';
import { useTranslate } from '../../foundations/i18n';
import { Modal } from '../../foundations/ui';
import { useMapStore } from '../../map/mapStore';
import { DEFAULT_QUALIFIER, OFFERED_QUALIFIERS, qualifierInfo } from '../../map/qualifiers';
import { shortTitle } from '../menus/shortTitle';
import { connectCandidates } from './choices';
import { DialogFooter } from './DialogFooter';
import { pillRowStyle, pillStyle, textInputStyle } from './dialogStyles';

export function ConnectDialog({ sourceId, onClose }: { sourceId: string; onClose(): void }) {
  const t = useTranslate();
  const source = useMapStore((s) => s.nodes[sourceId]);
  const nodes = useMapStore((s) => s.nodes);
  const connections = useMapStore((s) => s.connections);
  const candidates = connectCandidates(sourceId, nodes, connections);
  const [target, setTarget] = useState<string | null>(() => candidates[0]?.id ?? null);
  const [qualifier, setQualifier] = useState<string>(DEFAULT_QUALIFIER);
  if (!source) return null;

  return (
    <Modal title={t('plan.connectTitle', { title: shortTitle(source.title) })} onClose={onClose}>
      {candidates.length === 0 ? (
        <p data-testid="connect-empty" style={{ fontSize: 13, color: 'var(--text-dim)', margin: 0 }}>
          {t('plan.connectEmpty')}
        </p>
      ) : (
        <select
          data-testid="connect-target"
          style={textInputStyle}
          value={target ?? ''}
          onChange={(event) => setTarget(event.target.value)}
        >
          {candidates.map((n) => (
            <option key={n.id} value={n.id}>
              {n.title}
            </option>
          ))}
        </select>
      )}
      <p style={{ fontSize: 13, margin: '14px 0 8px', color: 'var(--text-secondary)' }}>{t('plan.connectQuestion')}</p>
      <div data-testid="connect-qualifier" style={pillRowStyle}>
        {OFFERED_QUALIFIERS.map((q) => {
          const info = qualifierInfo(q);
          return (
            <button
              key={q}
              type="button"
              data-testid={`connect-qualifier-${q}`}
              aria-pressed={qualifier === q}
              title={info?.hint}
              style={pillStyle(qualifier === q, '3px 10px', 12)}
              onClick={() => setQualifier(q)}
            >
              {info?.chip}
            </button>
          );
        })}
      </div>
      <DialogFooter
        confirmTestId="connect-confirm"
        confirmLabel={t('plan.connect')}
        disabled={target === null}
        onCancel={onClose}
        onConfirm={() => {
          if (target === null) return;
          void useMapStore.getState().createConnection(sourceId, target, qualifier);
          onClose();
        }}
      />
    </Modal>
  );
}
