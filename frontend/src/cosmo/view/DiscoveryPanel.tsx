// The panel of a selected discovery: its members, and three ways on: fly there, ask the assistant about
// it, or group its members under a new node.
import type { NodeRecord } from '@common/records';
import { useTranslate } from '../../foundations/i18n';
import type { Discovery } from '../discoveries';
import { closeButton, hudBox, smallButton } from './hudStyles';
import { formatScore } from './viewLogic';

interface Props {
  discovery: Discovery;
  nodes: Readonly<Record<string, NodeRecord>>;
  onClose(): void;
  onFly(): void;
  onAsk(): void;
  onCreate(): void;
}

export function DiscoveryPanel({ discovery, nodes, onClose, onFly, onAsk, onCreate }: Props) {
  const t = useTranslate();
  return (
    <div
      data-testid="discovery-panel"
      style={{ ...hudBox, border: '1px solid var(--gold-border)', position: 'absolute', top: 12, right: 12, minWidth: 300, maxWidth: 400 }}
    >
      <div style={{ display: 'flex', alignItems: 'flex-start', gap: 8 }}>
        <div style={{ flex: 1 }}>
          <div data-testid="discovery-kind" style={{ color: 'var(--amber-soft)', textTransform: 'uppercase', fontSize: 11 }}>
            {t('cosmo.discovery.kind')}
          </div>
          <div data-testid="discovery-title" style={{ fontWeight: 700 }}>
            {t('cosmo.discovery.title', { count: discovery.memberNodeIds.length, systems: discovery.systems })}
          </div>
        </div>
        <button data-testid="discovery-close" title={t('cosmo.closeTitle')} onClick={onClose} style={closeButton}>
          ×
        </button>
      </div>
      <div style={{ fontSize: 12, margin: '6px 0' }}>
        {t('cosmo.discovery.meanLabel')} <b>{formatScore(discovery.meanScore)}</b> {t('cosmo.discovery.meanTail')}
      </div>
      {discovery.memberNodeIds.map((id) => (
        <div key={id} data-testid="discovery-member" style={{ fontSize: 12 }}>
          · {nodes[id]?.title ?? id}
        </div>
      ))}
      <div style={{ display: 'flex', gap: 6, marginTop: 8, flexWrap: 'wrap' }}>
        <button data-testid="discovery-fly" title={t('cosmo.discovery.flyTitle')} onClick={onFly} style={smallButton}>
          {t('cosmo.discovery.fly')}
        </button>
        <button data-testid="discovery-ask-ai" title={t('cosmo.discovery.askTitle')} onClick={onAsk} style={smallButton}>
          {t('cosmo.discovery.ask')}
        </button>
        <button data-testid="discovery-create-node" title={t('cosmo.discovery.createTitle')} onClick={onCreate} style={smallButton}>
          {t('cosmo.discovery.create')}
        </button>
      </div>
    </div>
  );
}
