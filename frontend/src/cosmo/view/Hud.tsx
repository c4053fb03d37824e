// The HUD: motion pause, the legend toggle, live counts; and the legend itself.
import { Fragment, type CSSProperties } from 'react';
import { useTranslate } from '../../foundations/i18n';
import type { RenderStats } from '../scene/CosmosRenderer';
import { closeButton, hudBox } from './hudStyles';

const LEGEND_TERMS = ['star', 'planet', 'grain', 'trail', 'cluster', 'comet', 'nebula'] as const;

const roundButton: CSSProperties = {
  width: 26,
  height: 26,
  borderRadius: '50%',
  background: 'var(--hud-bg)',
  border: '1px solid var(--border-subtle)',
  color: 'var(--text-secondary)',
  cursor: 'pointer',
  fontSize: 11,
  padding: 0,
};

interface HudProps {
  stats: RenderStats | null;
  paused: boolean;
  legendOpen: boolean;
  onPause(): void;
  onLegend(): void;
}

export function Hud({ stats, paused, legendOpen, onPause, onLegend }: HudProps) {
  const t = useTranslate();
  return (
    <div style={{ position: 'absolute', right: 12, bottom: 12, display: 'flex', flexDirection: 'column', alignItems: 'flex-end', gap: 6, zIndex: 5 }}>
      <div style={{ display: 'flex', gap: 6 }}>
        <button
          data-testid="cosmo-pause-toggle"
          aria-pressed={paused}
          title={t(paused ? 'cosmo.hud.resumeTitle' : 'cosmo.hud.pauseTitle')}
          onClick={onPause}
          style={paused ? { ...roundButton, color: 'var(--amber-soft)', border: '1px solid var(--gold-border)' } : roundButton}
        >
          {paused ? '▶' : '❚❚'}
        </button>
        <button data-testid="cosmo-legend-toggle" aria-expanded={legendOpen} title={t('cosmo.hud.legendToggleTitle')} onClick={onLegend} style={roundButton}>
          ?
        </button>
      </div>
      <div data-testid="cosmo-counts" style={{ fontSize: 12, color: 'var(--text-dim)', textAlign: 'right', pointerEvents: 'none' }}>
        {stats === null
          ? '…'
          : t('cosmo.hud.counts', { count: stats.bodies, trails: stats.trails, fps: stats.fps, band: stats.band }) +
            (paused ? ' · ' + t('cosmo.hud.paused') : '')}
      </div>
    </div>
  );
}

export function Legend({ onClose }: { onClose(): void }) {
  const t = useTranslate();
  return (
    <div
      data-testid="cosmo-legend-backdrop"
      onClick={onClose}
      style={{ position: 'absolute', inset: 0, zIndex: 20, background: 'var(--backdrop-scene)', display: 'flex', alignItems: 'center', justifyContent: 'center' }}
    >
      <div data-testid="cosmo-legend" onClick={(e) => e.stopPropagation()} style={{ ...hudBox, width: 'min(540px, calc(100% - 32px))' }}>
        <div style={{ display: 'flex', alignItems: 'center', marginBottom: 8 }}>
          <span style={{ fontWeight: 700, fontSize: 13, flex: 1 }}>{t('cosmo.legend.title')}</span>
          <button data-testid="cosmo-legend-close" title={t('cosmo.legend.closeTitle')} onClick={onClose} style={closeButton}>
            ×
          </button>
        </div>
        <div style={{ display: 'grid', gridTemplateColumns: 'auto 1fr', gap: '4px 12px', fontSize: 12 }}>
          {LEGEND_TERMS.map((term) => (
            <Fragment key={term}>
              <b>{t(`cosmo.legend.${term}`)}</b>
              <span>{t(`cosmo.legend.${term}Desc`)}</span>
            </Fragment>
          ))}
        </div>
        <div style={{ fontSize: 11, color: 'var(--text-dim)', borderTop: '1px solid var(--border-subtle)', marginTop: 8, paddingTop: 6 }}>
          {t('cosmo.legend.footer')}
        </div>
      </div>
    </div>
  );
}
