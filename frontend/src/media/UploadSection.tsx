import { useMemo } from 'react';
import { useTranslate } from '../foundations/i18n';
import { useMapStore } from '../map/mapStore';
import { outlineOrder } from '../map/outline';
import { MEDIA_MAX_UPLOAD_MB } from './mediaRules';
import { dangerStyle, dimStyle, fieldStyle, headingStyle, sectionStyle, toolbarButtonStyle } from './panelStyles';
import { formatMediaSize } from './transcript';
import type { MediaPanelModel } from './useMediaPanel';

export function UploadSection({ model }: { model: MediaPanelModel }) {
  const t = useTranslate();
  const nodes = useMapStore((s) => s.nodes);
  const map = model.map;
  const entries = useMemo(
    () => (map ? outlineOrder(nodes, map.rootNodeId, map.layoutMode) : []),
    [nodes, map],
  );
  const { file, dragOver } = model;
  const border = dragOver ? 'var(--accent)' : file ? 'var(--ok-border)' : 'var(--border-strong)';
  return (
    <section data-testid="media-upload" style={sectionStyle}>
      <h3 style={headingStyle}>{t('media.upload')}</h3>
      <div
        data-testid="media-dropzone"
        role="button"
        tabIndex={0}
        title={t('media.dropzoneTitle')}
        onClick={() => model.fileInput.current?.click()}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') model.fileInput.current?.click();
        }}
        onDragOver={(e) => {
          e.preventDefault();
          model.setDragOver(true);
        }}
        onDragLeave={() => model.setDragOver(false)}
        onDrop={(e) => {
          e.preventDefault();
          model.setDragOver(false);
          model.chooseFile(e.dataTransfer.files[0]);
        }}
        style={{
          border: `1px dashed ${border}`,
          background: dragOver ? 'var(--ok-bg)' : 'var(--bg-inset)',
          borderRadius: 6,
          padding: '14px 10px',
          fontSize: 12,
          textAlign: 'center',
          cursor: 'pointer',
          color: 'var(--text-secondary)',
          overflowWrap: 'anywhere',
        }}
      >
        {file ? `${file.name} · ${formatMediaSize(file.size)}` : t('media.dropzone', { max: MEDIA_MAX_UPLOAD_MB })}
      </div>
      <input
        ref={model.fileInput}
        data-testid="media-file-input"
        type="file"
        accept="audio/*,video/*"
        style={{ display: 'none' }}
        onChange={(e) => model.chooseFile(e.target.files?.[0])}
      />
      <label style={fieldStyle}>
        {t('media.titleLabel')}
        <input
          data-testid="media-title-input"
          value={model.title}
          placeholder={t('media.titlePlaceholder')}
          onChange={(e) => model.setTitle(e.target.value)}
        />
      </label>
      <label style={fieldStyle}>
        {t('media.langLabel')}
        <input
          data-testid="media-lang-input"
          value={model.lang}
          placeholder={t('media.langPlaceholder')}
          onChange={(e) => model.setLang(e.target.value)}
        />
      </label>
      <label style={fieldStyle} title={t('media.nodeTitle')}>
        {t('media.nodeLabel')}
        <select
          data-testid="media-node-select"
          value={model.nodeChoice ?? model.focusId ?? ''}
          onChange={(e) => model.setNodeChoice(e.target.value)}
        >
          <option value="">{t('media.noNode')}</option>
          {entries.map(({ node, depth }) => (
            <option key={node.id} value={node.id}>
              {'— '.repeat(depth) + node.title}
            </option>
          ))}
        </select>
      </label>
      <div style={{ display: 'flex', alignItems: 'center', gap: 8, flexWrap: 'wrap' }}>
        <button
          type="button"
          data-testid="media-upload-btn"
          style={toolbarButtonStyle}
          disabled={!file || model.uploading}
          onClick={() => void model.upload()}
        >
          {model.uploading ? t('media.uploading') : t('media.uploadBtn')}
        </button>
        {model.stats && (
          <span data-testid="media-queue-stats" style={dimStyle} title={t('media.queueTitle')}>
            {t('media.queueStats', { pending: model.stats.pending })}
            {model.stats.running !== 0 && ` · ${t('media.queueRunning')}`}
          </span>
        )}
      </div>
      {model.modelWait && (model.stats?.pending ?? 0) > 0 && (
        <div data-testid="media-model-wait" style={{ color: 'var(--gold)', fontSize: 12 }}>
          {model.modelWait}
        </div>
      )}
      {model.uploadError && (
        <div data-testid="media-error" style={dangerStyle}>
          {model.uploadError}
        </div>
      )}
    </section>
  );
}
