// What the view says about its similarity data and about failed actions, at its top left.
import { useTranslate } from '../../foundations/i18n';
import { hudBox, smallButton, warnBox } from './hudStyles';
import type { ActionError } from './useSimilarity';
import type { CosmoViewStatus } from './viewLogic';

interface Props {
  status: CosmoViewStatus;
  indexing: boolean;
  actionError: ActionError | null;
  onReindex(): void;
}

export function StatusBoxes({ status, indexing, actionError, onReindex }: Props) {
  const t = useTranslate();
  return (
    <div style={{ position: 'absolute', top: 12, left: 12, display: 'flex', flexDirection: 'column', gap: 6, zIndex: 5, alignItems: 'flex-start' }}>
      {status === 'loading' && (
        <div data-testid="cosmo-loading" style={hudBox}>
          {t('cosmo.embed.loading')}
        </div>
      )}
      {status === 'none' && (
        <div data-testid="cosmo-embed-banner" data-status="none" style={{ ...hudBox, maxWidth: 420 }}>
          <div style={{ fontWeight: 700 }}>{t('cosmo.embed.noneTitle')}</div>
          <div style={{ fontSize: 12, margin: '4px 0 6px' }}>{t('cosmo.embed.noneBody')}</div>
          <button data-testid="cosmo-reindex-btn" disabled={indexing} onClick={onReindex} style={smallButton}>
            {t(indexing ? 'cosmo.embed.reindexing' : 'cosmo.embed.reindexNow')}
          </button>
        </div>
      )}
      {status === 'error' && (
        <div data-testid="cosmo-embed-banner" data-status="error" style={{ ...warnBox, maxWidth: 420 }}>
          {t('cosmo.embed.errorBody')}
        </div>
      )}
      {actionError !== null && (
        <div data-testid="cosmo-action-error" style={{ ...warnBox, color: 'var(--warn-text)' }}>
          {t(actionError.key, { message: actionError.message })}
        </div>
      )}
    </div>
  );
}
