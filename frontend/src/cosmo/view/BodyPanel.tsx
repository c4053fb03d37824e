// The panel of a selected body: kind, system, mass and bridge role, the first notes and the nearest nodes.
import type { NodeRecord } from '@common/records';
import { useTranslate } from '../../foundations/i18n';
import type { CosmosModel } from '../model';
import { closeButton, dimText, hudBox } from './hudStyles';
import { cutNote, formatScore, similarOf } from './viewLogic';

interface Props {
  model: CosmosModel;
  index: number;
  nodes: Readonly<Record<string, NodeRecord>>;
  onClose(): void;
}

export function BodyPanel({ model, index, nodes, onClose }: Props) {
  const t = useTranslate();
  const body = model.bodies[index];
  if (!body) return null;
  const kindKey = body.kind === 'moon' ? 'cosmo.node.kindMoon' : body.kind === 'star' ? 'cosmo.node.kindStar' : 'cosmo.node.kindPlanet';
  const system = model.systems[body.system];
  const similar = similarOf(model, body.nodeId);
  const notes = body.kind === 'moon' ? [] : body.notes.slice(0, 3);
  return (
    <div data-testid="cosmo-node-panel" style={{ ...hudBox, position: 'absolute', top: 12, right: 12, minWidth: 280, maxWidth: 360 }}>
      <div style={{ display: 'flex', alignItems: 'flex-start', gap: 8 }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <div data-testid="cosmo-node-kind" style={{ ...dimText, fontSize: 11, textTransform: 'uppercase' }}>
            {t(kindKey)}
          </div>
          <div data-testid="cosmo-node-title" style={{ fontWeight: 700, fontSize: 15, overflowWrap: 'anywhere' }}>
            {body.title}
          </div>
        </div>
        <button data-testid="cosmo-node-close" title={t('cosmo.closeTitle')} onClick={onClose} style={closeButton}>
          ×
        </button>
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: 'auto 1fr', gap: '2px 10px', fontSize: 12, marginTop: 6 }}>
        <span style={dimText}>{t('cosmo.node.systemLabel')}</span>
        <span>{system?.title ?? '—'}</span>
        <span style={dimText}>{t('cosmo.node.massLabel')}</span>
        <span>
          {t('cosmo.node.massValue', { degree: body.degreeTotal, children: body.childCount })}
          {body.isHub ? ' · ' + t('cosmo.node.hubTag') : ''}
        </span>
        <span style={dimText}>{t('cosmo.node.varcoLabel')}</span>
        <span>{t('cosmo.node.betweenness', { value: formatScore(body.betweenness) })}</span>
        {body.isIsolated && (
          <>
            <span style={dimText}>{t('cosmo.node.stateLabel')}</span>
            <span style={{ color: 'var(--text-soft)' }}>{t('cosmo.node.isolated')}</span>
          </>
        )}
      </div>
      {notes.length > 0 && (
        <div data-testid="cosmo-node-notes" style={{ fontSize: 12, marginTop: 6 }}>
          {notes.map((note, i) => (
            <div key={i} data-testid="cosmo-node-note">
              · {cutNote(note)}
            </div>
          ))}
        </div>
      )}
      {similar.length > 0 && (
        <div style={{ marginTop: 6 }}>
          <div style={{ ...dimText, fontSize: 10, textTransform: 'uppercase' }}>{t('cosmo.node.similarityTitle')}</div>
          {similar.map((s) => (
            <div key={s.otherId} data-testid="cosmo-node-similar" style={{ display: 'flex', gap: 8, fontSize: 12 }}>
              <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
                {nodes[s.otherId]?.title ?? s.otherId}
              </span>
              <span style={dimText}>{formatScore(s.score)}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
