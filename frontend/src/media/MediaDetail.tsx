import { useRef } from 'react';
import { useTranslate } from '../foundations/i18n';
import { useMapStore } from '../map/mapStore';
import { isCitableSelection } from '../research/citable';
import { isUnfinished, statusLook } from './mediaRules';
import { dangerStyle, dimStyle, headingStyle, sectionStyle, smallButtonStyle, toolbarButtonStyle } from './panelStyles';
import { formatMediaDuration, formatMediaSize, formatTimestamp, transcriptLocator, transcriptLocatorFallback } from './transcript';
import type { MediaPanelModel } from './useMediaPanel';

/** The page's selection, when it lies wholly inside `container`. */
function selectionWithin(container: HTMLElement | null): string | null {
  const selection = window.getSelection();
  if (!container || !selection || selection.rangeCount === 0) return null;
  const { anchorNode, focusNode } = selection;
  if (!anchorNode || !focusNode || !container.contains(anchorNode) || !container.contains(focusNode)) return null;
  return selection.toString().trim();
}

export function MediaDetail({ model }: { model: MediaPanelModel }) {
  const t = useTranslate();
  const nodes = useMapStore((s) => s.nodes);
  const transcriptRef = useRef<HTMLDivElement | null>(null);
  const item = model.detail;
  if (!item) return null;
  const look = statusLook(item.status);
  const targetTitle = model.target !== null ? nodes[model.target]?.title : undefined;
  const canCite = model.target !== null && !model.busy;
  const citeTitle = model.target === null ? t('media.selectNodeInMapFirst') : undefined;

  const citeSelection = () => {
    const text = selectionWithin(transcriptRef.current);
    if (text === null || !isCitableSelection(text)) return;
    const locator = item.segments.length > 0 ? transcriptLocator(item.segments, text) : transcriptLocatorFallback();
    void model.cite(text, locator);
  };

  return (
    <section data-testid="media-detail" data-media-id={item.id} style={{ ...sectionStyle, borderTop: '1px solid var(--border-subtle)', paddingTop: 10 }}>
      <div style={{ display: 'flex', gap: 8, alignItems: 'baseline' }}>
        <h3 style={{ ...headingStyle, flex: 1, overflowWrap: 'anywhere' }}>{item.title || item.originalFilename}</h3>
        <span data-testid="media-detail-status" style={{ fontSize: 12, color: look.colour }}>
          {look.label}
        </span>
      </div>
      <div style={dimStyle}>
        {item.originalFilename} · {formatMediaDuration(item.durationSec)} · {formatMediaSize(item.sizeBytes)}
        {item.transcriptEngine && ` · ${item.transcriptEngine}`}
        {item.transcriptLang && ` · ${t('media.transcriptLang', { lang: item.transcriptLang })}`}
      </div>
      {item.error && (
        <div data-testid="media-detail-error-text" style={dangerStyle}>
          {item.error}
        </div>
      )}
      {item.status === 'done' && (
        <>
          <div style={dimStyle}>
            {model.target !== null
              ? t('media.transcriptHintWithNode', { node: targetTitle || t('media.selectedNodeFallback') })
              : t('media.transcriptHintNoNode')}
          </div>
          <div
            ref={transcriptRef}
            data-testid="media-transcript"
            style={{
              whiteSpace: 'pre-wrap',
              userSelect: 'text',
              maxHeight: 200,
              overflowY: 'auto',
              fontSize: 13,
              background: 'var(--bg-inset)',
              borderRadius: 6,
              padding: 8,
            }}
          >
            {item.transcriptText?.trim() ? item.transcriptText : t('media.noSpeech')}
          </div>
          <div>
            <button
              type="button"
              data-testid="media-cite-selection-btn"
              style={toolbarButtonStyle}
              title={citeTitle ?? t('media.citeSelectionTitle')}
              disabled={!canCite}
              // Pressing the button must not clear the selection it cites.
              onMouseDown={(e) => e.preventDefault()}
              onClick={citeSelection}
            >
              {t('media.citeSelection')}
            </button>
          </div>
          {item.segments.length > 0 && (
            <>
              <div style={dimStyle}>{t('media.segments', { count: item.segments.length })}</div>
              <div style={{ maxHeight: 240, overflowY: 'auto', display: 'flex', flexDirection: 'column', gap: 4 }}>
                {item.segments.map((segment, index) => (
                  <div key={index} data-testid="media-segment" style={{ display: 'flex', gap: 6, alignItems: 'baseline', fontSize: 12 }}>
                    <span data-testid="media-segment-time" style={{ color: 'var(--gold)', fontFamily: 'monospace' }}>
                      [{formatTimestamp(segment.startMs)}–{formatTimestamp(segment.endMs)}]
                    </span>
                    <span data-testid="media-segment-text" style={{ flex: 1 }}>
                      {segment.text}
                    </span>
                    <button
                      type="button"
                      data-testid="media-segment-cite"
                      style={smallButtonStyle}
                      disabled={!canCite}
                      title={citeTitle ?? t('media.segmentCiteTitle', { node: targetTitle || t('media.nodeFallback') })}
                      onClick={() => {
                        const locator = transcriptLocator([segment], segment.text);
                        void model.cite(
                          segment.text,
                          locator === transcriptLocatorFallback() ? `[${formatTimestamp(segment.startMs)}]` : locator,
                        );
                      }}
                    >
                      {t('media.cite')}
                    </button>
                  </div>
                ))}
              </div>
            </>
          )}
        </>
      )}
      {item.status === 'pending' && model.modelWait && (
        <div data-testid="media-detail-wait" style={{ color: 'var(--gold)', fontSize: 12 }}>
          {model.modelWait}
        </div>
      )}
      {isUnfinished(item) && <div style={dimStyle}>{t('media.pendingHint')}</div>}
    </section>
  );
}
