import { useTranslate } from '../foundations/i18n';
import { useMapStore } from '../map/mapStore';
import { statusLook } from './mediaRules';
import { dangerStyle, dimStyle, headingStyle, sectionStyle, smallButtonStyle, toolbarButtonStyle } from './panelStyles';
import { formatMediaDuration, formatMediaSize } from './transcript';
import type { MediaPanelModel } from './useMediaPanel';

export function MediaList({ model }: { model: MediaPanelModel }) {
  const t = useTranslate();
  const nodes = useMapStore((s) => s.nodes);
  return (
    <section data-testid="media-list-section" style={sectionStyle}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
        <h3 style={headingStyle}>{t('media.list')}</h3>
        <span style={dimStyle}>{model.items.length}</span>
        <span style={{ flex: 1 }} />
        <button type="button" data-testid="media-refresh" style={toolbarButtonStyle} onClick={() => void model.refresh()}>
          {t('media.refresh')}
        </button>
      </div>
      {model.listError !== null && (
        <div data-testid="media-list-error" style={dangerStyle}>
          {t('media.listNotLoaded', { message: model.listError })}{' '}
          <button type="button" data-testid="media-list-retry" style={smallButtonStyle} onClick={() => void model.refresh()}>
            {t('media.retry')}
          </button>
        </div>
      )}
      {model.listError === null && model.items.length === 0 && <div style={dimStyle}>{t('media.empty')}</div>}
      {model.items.map((item) => {
        const look = statusLook(item.status);
        const node = item.nodeId ? nodes[item.nodeId] : undefined;
        return (
          <div
            key={item.id}
            data-testid="media-item"
            data-media-id={item.id}
            data-media-status={item.status}
            title={t('media.itemTitle')}
            onClick={() => void model.openDetail(item.id)}
            style={{
              border: `1px solid ${model.detail?.id === item.id ? 'var(--accent)' : 'var(--border-subtle)'}`,
              borderRadius: 6,
              padding: 8,
              cursor: 'pointer',
              display: 'flex',
              flexDirection: 'column',
              gap: 3,
            }}
          >
            <div style={{ display: 'flex', gap: 6, alignItems: 'baseline' }}>
              <span style={{ flex: 1, fontSize: 13, whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }}>
                {item.title || item.originalFilename}
              </span>
              <button
                type="button"
                data-testid="media-delete"
                title={t('media.deleteTitle')}
                style={smallButtonStyle}
                disabled={model.busy}
                onClick={(e) => {
                  e.stopPropagation();
                  model.setConfirmDeleteId(item.id);
                }}
              >
                {t('media.delete')}
              </button>
            </div>
            <div style={dimStyle}>
              {item.kind === 'video' ? 'video' : 'audio'} · {formatMediaDuration(item.durationSec)} · {formatMediaSize(item.sizeBytes)}
            </div>
            <div style={{ fontSize: 12 }}>
              <span data-testid="media-status" style={{ color: look.colour }}>
                {look.label}
              </span>
              {node && <span style={dimStyle}> → {node.title}</span>}
            </div>
            {item.error && (
              <div data-testid="media-item-error" style={dangerStyle}>
                {item.error}
              </div>
            )}
          </div>
        );
      })}
    </section>
  );
}
