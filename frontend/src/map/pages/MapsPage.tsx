import { lazy, Suspense, useEffect, useRef, useState, type ChangeEvent } from 'react';
import { useTranslate } from '../../foundations/i18n';
import { ConfirmDialog } from '../../foundations/ui/ConfirmDialog';
import { loadEditor } from './loadEditor';
import { xmindApi } from '../clients';
import { useMapStore } from '../mapStore';

const MapEditor = lazy(() => loadEditor().then((m) => ({ default: m.MapEditor })));

/** The text of a failed import: its own message, or its text form when it is not an error object. */
function importFailureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** The store's last error flash, shown on the list when a create or delete failed. */
function lastErrorFlash(): string | null {
  const flash = useMapStore.getState().flash;
  return flash && flash.kind === 'error' ? flash.message : null;
}

export function MapsPage() {
  const t = useTranslate();
  const map = useMapStore((s) => s.map);
  const maps = useMapStore((s) => s.maps);
  const mapsLoading = useMapStore((s) => s.mapsLoading);
  const mapsError = useMapStore((s) => s.mapsError);

  const [title, setTitle] = useState('');
  const [creating, setCreating] = useState(false);
  const [importing, setImporting] = useState(false);
  const [importError, setImportError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [pendingDelete, setPendingDelete] = useState<{ id: string; title: string } | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const noMapOpen = map === null;
  useEffect(() => {
    if (noMapOpen) void useMapStore.getState().refreshMaps();
  }, [noMapOpen]);

  if (map) {
    return (
      <Suspense fallback={<p data-testid="editor-loading">{t('maps.loading')}</p>}>
        <MapEditor />
      </Suspense>
    );
  }

  const trimmed = title.trim();

  const create = async () => {
    if (trimmed === '' || creating) return;
    setCreating(true);
    setActionError(null);
    const created = await useMapStore.getState().createMap(trimmed);
    if (mounted.current) setCreating(false);
    if (created) {
      if (mounted.current) setTitle('');
      void useMapStore.getState().openMap(created.id);
    } else if (mounted.current) {
      setActionError(lastErrorFlash());
    }
  };

  const onFileChosen = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const file = input.files?.[0];
    if (!file) return;
    setImporting(true);
    setImportError(null);
    try {
      const imported = await xmindApi.importFile(file);
      await useMapStore.getState().refreshMaps();
      void useMapStore.getState().openMap(imported.id);
    } catch (error) {
      if (mounted.current) setImportError(importFailureText(error));
    } finally {
      if (mounted.current) setImporting(false);
      // Emptied so that choosing the same file again fires a new change.
      input.value = '';
    }
  };

  const confirmDelete = (id: string) => {
    setActionError(null);
    void useMapStore
      .getState()
      .deleteMap(id)
      .then((ok) => {
        if (!ok && mounted.current) setActionError(lastErrorFlash());
      });
  };

  return (
    <section data-testid="maps-page" className="page">
      <h2 className="page-title">{t('maps.title')}</h2>
      <div className="create-row">
        <input
          type="text"
          data-testid="new-map-title"
          placeholder={t('maps.newPlaceholder')}
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void create();
          }}
        />
        <button
          type="button"
          data-testid="create-map-btn"
          className="btn-primary"
          disabled={creating || trimmed === ''}
          onClick={() => void create()}
        >
          {creating ? t('maps.creating') : t('maps.create')}
        </button>
        <button
          type="button"
          data-testid="import-xmind-btn"
          title={t('maps.importXmindTitle')}
          disabled={importing}
          onClick={() => fileInput.current?.click()}
        >
          {importing ? t('maps.importing') : t('maps.importXmind')}
        </button>
        <input
          ref={fileInput}
          type="file"
          data-testid="import-xmind-input"
          accept=".xmind,application/zip"
          style={{ display: 'none' }}
          onChange={(e) => void onFileChosen(e)}
        />
      </div>
      {importError !== null && (
        <p data-testid="import-xmind-error" className="error-text">
          {t('maps.importError', { message: importError })}
        </p>
      )}
      {actionError !== null && (
        <p data-testid="maps-action-error" className="error-text" role="alert">
          {actionError}
        </p>
      )}
      {mapsError && (
        <p data-testid="maps-error" className="error-text">
          {t('maps.error', { message: mapsError })}
        </p>
      )}
      {mapsLoading && <p className="muted">{t('maps.loading')}</p>}
      <div className="maps-grid">
        {maps.map((summary) => (
          <div key={summary.id} data-testid={'map-card-' + summary.id} className="map-card">
            <div className="map-card-body">
              <div className="map-card-title" data-map-title={summary.title}>
                {summary.title}
              </div>
              <div className="map-card-meta">{t('maps.nodeCount', { count: summary.nodeCount })}</div>
            </div>
            <button
              type="button"
              data-testid="open-map-btn"
              aria-label={t('maps.openNamed', { title: summary.title })}
              onClick={() => void useMapStore.getState().openMap(summary.id)}
            >
              {t('maps.open')}
            </button>
            <button
              type="button"
              data-testid="delete-map-btn"
              className="btn-danger"
              aria-label={t('maps.deleteNamed', { title: summary.title })}
              onClick={() => setPendingDelete({ id: summary.id, title: summary.title })}
            >
              {t('maps.delete')}
            </button>
          </div>
        ))}
        {!mapsLoading && maps.length === 0 && !mapsError && <p className="muted">{t('maps.empty')}</p>}
      </div>
      {pendingDelete !== null && (
        <ConfirmDialog
          title={t('maps.deleteTitle')}
          message={t('maps.deleteMessage')}
          detail={pendingDelete.title}
          confirmLabel={t('maps.deleteConfirm')}
          testId="confirm-delete-map"
          onConfirm={() => confirmDelete(pendingDelete.id)}
          onClose={() => setPendingDelete(null)}
        />
      )}
    </section>
  );
}
