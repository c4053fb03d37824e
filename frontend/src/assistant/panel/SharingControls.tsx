// What the assistant may read, and the gate that shows exactly what leaves
// the machine before anything does.
import { useTranslate } from '../../foundations/i18n';
import type { MapScope } from '../session/turnTypes';
import type { Sharing } from './panelLogic';

interface SharingProps {
  sharing: Sharing;
  draft: boolean;
  nodeCount: number;
  focusTitle: string | null;
  cosmoSummary: string | null;
  outline: string;
  webAvailable: boolean | null;
  onChange(next: Sharing): void;
}

export function SharingControls({ sharing, draft, nodeCount, focusTitle, cosmoSummary, outline, webAvailable, onChange }: SharingProps) {
  const t = useTranslate();
  const set = (change: Partial<Sharing>) => onChange({ ...sharing, ...change });
  const parts = [focusTitle !== null ? t('assistant.focusNode', { title: focusTitle }) : t('assistant.focusNone')];
  if (sharing.map && sharing.cosmo && cosmoSummary) parts.push(t('assistant.cosmoHint', { count: cosmoSummary.length }));
  if (sharing.document) parts.push(t('assistant.documentHint', { count: outline.length }));
  if (webAvailable === false) parts.push(t('assistant.webUnavailableHint'));
  parts.push(t('assistant.scope.note'));
  return (
    <div className="asst-sharing" role="group" aria-label={t('assistant.scopeLabel')}>
      <div className="asst-chips">
        <label className="chip">
          <input type="checkbox" data-testid="assistant-map-toggle" checked={sharing.map} onChange={(e) => set({ map: e.target.checked })} />
          {t('assistant.chip.map')}{' '}
          <span className="chip-count" data-testid="assistant-map-count">
            {nodeCount}
          </span>
        </label>
        {sharing.map && (
          <label className="chip" title={draft ? t('assistant.draftScopeTitle') : undefined}>
            <select
              data-testid="assistant-map-scope"
              value={sharing.scope}
              disabled={draft}
              aria-label={t('assistant.scopeLabel')}
              onChange={(e) => set({ scope: e.target.value as MapScope })}
            >
              <option value="titles">{t('assistant.scope.titles')}</option>
              <option value="titles+content">{t('assistant.scope.titlesContent')}</option>
            </select>
            {sharing.scope === 'titles' ? t('assistant.scope.titles') : t('assistant.scope.titlesContent')}
          </label>
        )}
        <label className="chip" title={webAvailable === false ? t('assistant.webUnavailableHint') : undefined}>
          <input
            type="checkbox"
            data-testid="assistant-web-toggle"
            checked={sharing.web}
            disabled={webAvailable !== true}
            onChange={(e) => set({ web: e.target.checked })}
          />
          {t('assistant.webSearch')}
        </label>
        {sharing.map && cosmoSummary && (
          <label className="chip">
            <input type="checkbox" data-testid="assistant-cosmo-toggle" checked={sharing.cosmo} onChange={(e) => set({ cosmo: e.target.checked })} />
            {t('assistant.chip.cosmo')}
          </label>
        )}
        <label className="chip">
          <input
            type="checkbox"
            data-testid="assistant-document-toggle"
            checked={sharing.document}
            onChange={(e) => set({ document: e.target.checked })}
          />
          {t('assistant.chip.document')}
        </label>
      </div>
      <div className="muted asst-scope-note" data-testid="assistant-scope-note">
        {parts.join(' · ')}
      </div>
    </div>
  );
}

interface GateProps {
  sharing: Sharing;
  nodeCount: number;
  focusTitle: string | null;
  cosmoSummary: string | null;
  outline: string;
  webQuery: string;
  busy: boolean;
  canConfirm: boolean;
  onWebQuery(query: string): void;
  onDeep(deep: boolean): void;
  onConfirm(): void;
  onCancel(): void;
}

export function PrivacyGate(props: GateProps) {
  const t = useTranslate();
  const { sharing } = props;
  return (
    <div className="asst-gate" data-testid="assistant-gate">
      <p>
        {t('assistant.gate.intro')}
        <strong>{t('assistant.gate.exactly')}</strong>
        {t('assistant.gate.outro')}
      </p>
      {sharing.map && (
        <div data-testid="assistant-gate-map">
          {t('assistant.gate.mapPrefix')}
          <strong>{t('assistant.nodesCount', { count: props.nodeCount })}</strong> (
          {sharing.scope === 'titles' ? t('assistant.scope.titles') : t('assistant.scope.titlesContent')})
          {props.focusTitle !== null && t('assistant.gate.mapFocus', { title: props.focusTitle })}
        </div>
      )}
      {sharing.map && sharing.cosmo && props.cosmoSummary && (
        <div data-testid="assistant-gate-cosmo">{t('assistant.gate.cosmo', { count: props.cosmoSummary.length })}</div>
      )}
      {sharing.document && <div data-testid="assistant-gate-document">{t('assistant.gate.document', { count: props.outline.length })}</div>}
      {sharing.web && (
        <div className="asst-gate-web">
          <label>
            {t('assistant.gate.webQueryLabel')}
            <input
              className="asst-gate-query"
              data-testid="assistant-web-input"
              aria-label={t('assistant.webQueryAria')}
              maxLength={400}
              value={props.webQuery}
              onChange={(e) => props.onWebQuery(e.target.value)}
            />
          </label>
          <label title={t('assistant.deepSearchHint')}>
            <input type="checkbox" data-testid="assistant-deep-toggle" checked={sharing.deep} onChange={(e) => props.onDeep(e.target.checked)} />{' '}
            {t('assistant.deepSearch')}
          </label>
        </div>
      )}
      <div className="asst-row">
        <button type="button" className="btn-primary" data-testid="assistant-gate-confirm" disabled={!props.canConfirm} onClick={props.onConfirm}>
          {t('assistant.gate.confirm')}
        </button>
        <button type="button" data-testid="assistant-gate-cancel" onClick={props.onCancel}>
          {t('assistant.gate.cancel')}
        </button>
      </div>
    </div>
  );
}
