import { ConfirmDialog } from '../foundations/ui/ConfirmDialog';
import { useTranslate } from '../foundations/i18n';
import { MediaDetail } from './MediaDetail';
import { MediaList } from './MediaList';
import { dangerStyle, smallButtonStyle } from './panelStyles';
import { UploadSection } from './UploadSection';
import { useMediaPanel } from './useMediaPanel';

/** Upload, transcription queue, transcripts and their citation into nodes: the editor's media slot. */
export function MediaPanel() {
  const t = useTranslate();
  const model = useMediaPanel();
  if (!model.map) {
    return (
      <div data-testid="media-panel" style={{ padding: 12, fontSize: 13, color: 'var(--text-dim)' }}>
        {t('media.openMap')}
      </div>
    );
  }
  return (
    <div data-testid="media-panel" style={{ padding: 12, display: 'flex', flexDirection: 'column', gap: 16 }}>
      <UploadSection model={model} />
      <MediaList model={model} />
      {model.detailError !== null && (
        <div data-testid="media-detail-error" style={dangerStyle}>
          {t('media.detailNotLoaded', { message: model.detailError })}{' '}
          <button type="button" style={smallButtonStyle} onClick={model.retryDetail}>
            {t('media.retry')}
          </button>
        </div>
      )}
      <MediaDetail model={model} />
      {model.confirmDeleteId !== null && (
        <ConfirmDialog
          title={t('media.deleteDialogTitle')}
          message={t('media.deleteDialogMessage')}
          confirmLabel={t('media.deleteDialogConfirm')}
          testId="confirm-delete-media"
          onConfirm={() => {
            const id = model.confirmDeleteId;
            if (id !== null) void model.remove(id);
          }}
          onClose={() => model.setConfirmDeleteId(null)}
        />
      )}
    </div>
  );
}
