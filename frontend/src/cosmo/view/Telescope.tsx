// The telescope: a semantic search over every map of the workspace, its best hit in this map highlighted.
import type { SearchHit } from '@common/records';
import { type CSSProperties, type KeyboardEvent } from 'react';
import { useTranslate } from '../../foundations/i18n';
import { dimText, hudBox, smallButton, warnBox } from './hudStyles';
import { formatScore, hitRowKey, linkableUrl, type TelescopeResult, TELESCOPE_ROWS } from './viewLogic';

interface Props {
  mapId: string;
  query: string;
  searching: boolean;
  result: TelescopeResult | null;
  error: string | null;
  onQuery(text: string): void;
  onSearch(): void;
  onClear(): void;
  onOpenMedia(mediaId: string): void;
}

const centred: CSSProperties = { position: 'absolute', left: '50%', transform: 'translateX(-50%)', zIndex: 5 };
const cut: CSSProperties = { overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: 0, flex: 1 };
const linkStyle: CSSProperties = { color: 'var(--link-alt)' };

export function Telescope(props: Props) {
  const t = useTranslate();
  const { result, searching, query } = props;
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') props.onSearch();
    else if (event.key === 'Escape') props.onClear();
  };
  return (
    <>
      <div style={{ ...centred, top: 10, display: 'flex', gap: 6 }}>
        <input
          data-testid="telescope-input"
          value={query}
          placeholder={t('cosmo.telescope.placeholderWorkspace')}
          onChange={(e) => props.onQuery(e.target.value)}
          onKeyDown={onKeyDown}
          style={{
            width: 300,
            background: 'var(--bg-inset)',
            border: '1px solid var(--border-strong)',
            color: 'var(--text-primary)',
            borderRadius: 6,
            padding: '6px 10px',
            fontSize: 13,
          }}
        />
        <button data-testid="telescope-btn" style={smallButton} disabled={searching || query.trim() === ''} onClick={props.onSearch}>
          {searching ? '…' : t('cosmo.telescope.observe')}
        </button>
        {result && (
          <button data-testid="telescope-clear" style={{ ...smallButton }} title={t('cosmo.telescope.clearTitle')} onClick={props.onClear}>
            ×
          </button>
        )}
      </div>
      {result && <TelescopePanel {...props} result={result} />}
      {props.error !== null && (
        <div data-testid="telescope-error" style={{ ...warnBox, ...centred, top: 48, maxWidth: 460, color: 'var(--warn-text)' }}>
          {props.error}
        </div>
      )}
    </>
  );
}

function TelescopePanel({ result, mapId, onOpenMedia }: Props & { result: TelescopeResult }) {
  const t = useTranslate();
  const best = result.bestInMap;
  return (
    <div data-testid="telescope-panel" style={{ ...hudBox, ...centred, top: 48, minWidth: 380, maxWidth: 520 }}>
      {best ? (
        <div data-testid="telescope-best">
          <span style={{ color: 'var(--gold-bright)', fontWeight: 700 }}>{t('cosmo.telescope.bestLabel')} </span>
          <span data-testid="telescope-best-title" style={{ fontWeight: 700 }}>
            {best.title}
            {best.kind === 'transcription' ? ` (${t('cosmo.telescope.transcriptionTag')})` : ''}
          </span>{' '}
          <span style={dimText}>{t('cosmo.telescope.bestMeta', { score: formatScore(best.score) })}</span>
        </div>
      ) : (
        <div style={{ color: 'var(--text-soft-hi)' }}>{t('cosmo.telescope.noMatch')}</div>
      )}
      <div data-testid="telescope-results" style={{ fontSize: 12, marginTop: 6 }}>
        {result.hits.slice(0, TELESCOPE_ROWS).map((hit, i) => (
          <div
            key={hitRowKey(hit, i)}
            data-testid="telescope-row"
            style={{ display: 'flex', gap: 8, opacity: hit.mapId === mapId ? 1 : 0.65 }}
          >
            <span style={cut}>
              <HitTitle hit={hit} onOpenMedia={onOpenMedia} />
              {hit.kind === 'transcription' && hit.nodeTitle ? <span style={dimText}> → {hit.nodeTitle}</span> : null}
            </span>
            <span style={{ ...dimText, flexShrink: 0 }}>
              {formatScore(hit.score)} · {hitKindText(hit, mapId, t)}
            </span>
          </div>
        ))}
      </div>
    </div>
  );
}

function HitTitle({ hit, onOpenMedia }: { hit: SearchHit; onOpenMedia(mediaId: string): void }) {
  const t = useTranslate();
  const href = hit.kind === 'source' ? linkableUrl(hit.url) : null;
  if (href) {
    return (
      <a href={href} target="_blank" rel="noreferrer noopener" style={linkStyle}>
        {hit.title}
      </a>
    );
  }
  if (hit.kind === 'transcription' && hit.mediaId) {
    const mediaId = hit.mediaId;
    return (
      <button
        data-testid="telescope-media-hit"
        title={t('cosmo.telescope.mediaHitTitle')}
        onClick={() => onOpenMedia(mediaId)}
        style={{ ...linkStyle, background: 'none', border: 'none', padding: 0, textDecoration: 'underline', cursor: 'pointer', font: 'inherit' }}
      >
        {hit.title}
      </button>
    );
  }
  return <>{hit.title}</>;
}

function hitKindText(hit: SearchHit, mapId: string, t: (key: string) => string): string {
  if (hit.kind === 'source') return t('cosmo.telescope.kindSource');
  if (hit.kind === 'transcription') return t('cosmo.telescope.kindTranscription');
  return hit.mapId === mapId ? t('cosmo.telescope.thisMap') : hit.mapTitle;
}
