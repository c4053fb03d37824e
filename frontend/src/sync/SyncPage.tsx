import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import type { SyncMapStatus, SyncStatus } from '@common/records';
import { useTranslate } from '../foundations/i18n';
import { useSyncStore } from './syncStore';
import { clearSucceeded, configFromForm, drainText, EMPTY_FORM, formFromMasked, lastSyncText, mapReport, maskedEntries, type MapReport, type StorageForm } from './syncText';

interface ResultText {
  ok: boolean;
  text: string;
}

const cardStyle: CSSProperties = { marginBottom: '1rem', maxWidth: '46rem' };
const rowStyle: CSSProperties = { display: 'flex', gap: '.5rem', alignItems: 'center', flexWrap: 'wrap', marginTop: '.5rem' };
const labelStyle: CSSProperties = { display: 'flex', flexDirection: 'column', gap: '.2rem', marginTop: '.5rem' };
const titleStyle: CSSProperties = { display: 'flex', gap: '.5rem', alignItems: 'center', margin: '0 0 .5rem', fontSize: '1.05rem' };

function Field(props: { label: string; children: ReactNode }) {
  return (
    <label style={labelStyle}>
      <span className="muted">{props.label}</span>
      {props.children}
    </label>
  );
}

/** The storage's password or secret key: never filled in by the browser, never shown. */
function SecretField(props: { label: string; value: string; onChange: (value: string) => void }) {
  return (
    <Field label={props.label}>
      <input data-testid="sync-secret-input" type="password" value={props.value} autoComplete="new-password" onChange={(e) => props.onChange(e.target.value)} />
    </Field>
  );
}

/**
 * What the last sync of a map did, under its row. A failure is shown as an error and brought into view, since
 * the row may lie at the bottom of the window; it stays until a sync of that map succeeds.
 */
function MapReportLine({ mapId, report }: { mapId: string; report: MapReport }) {
  const line = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!report.ok) line.current?.scrollIntoView({ block: 'nearest' });
  }, [report]);
  return (
    <div
      ref={line}
      data-testid={`sync-report-${mapId}`}
      data-outcome={report.ok ? 'ok' : 'error'}
      role={report.ok ? undefined : 'alert'}
      className={report.ok ? 'muted' : undefined}
      style={report.ok ? { marginTop: '.25rem' } : { marginTop: '.25rem', color: 'var(--error)', fontWeight: 600 }}
    >
      {report.text}
    </div>
  );
}

/** Keeps maps on several devices through the user's own WebDAV or S3 storage. */
export function SyncPage() {
  const t = useTranslate();
  const status = useSyncStore((s) => s.status);
  const loadError = useSyncStore((s) => s.error);
  const passphrase = useSyncStore((s) => s.passphrase);
  const store = useSyncStore.getState;

  const [form, setForm] = useState<StorageForm>(EMPTY_FORM);
  const [replacing, setReplacing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [storageError, setStorageError] = useState<string | null>(null);
  const [testResult, setTestResult] = useState<ResultText | null>(null);
  const [keyResult, setKeyResult] = useState<ResultText | null>(null);
  const [reports, setReports] = useState<Record<string, MapReport>>({});
  const [drainResult, setDrainResult] = useState<string | null>(null);

  useEffect(() => {
    if (useSyncStore.getState().status === null) void store().load();
  }, [store]);

  const storage = status?.storage ?? null;
  const pending = status?.pending ?? [];
  const maps: SyncMapStatus[] = status?.maps ?? [];
  const hasPassphrase = passphrase !== '';
  const edit = (patch: Partial<StorageForm>) => setForm((f) => ({ ...f, ...patch }));

  async function saveAndTest() {
    setBusy(true);
    setStorageError(null);
    setTestResult(null);
    const saved = await store().saveStorage(configFromForm(form));
    if (!saved.ok) {
      setBusy(false);
      setStorageError(saved.error || t('sync.saveFailed'));
      return;
    }
    const tested = await store().testStorage();
    setBusy(false);
    if (tested.ok === true) setTestResult({ ok: true, text: t('sync.testOkReady') });
    else setTestResult({ ok: false, text: t('sync.savedButTestFailed', { message: tested.ok === false ? (tested.error ?? '') : t('sync.unknownOutcome') }) });
  }

  async function testConnection() {
    setBusy(true);
    setTestResult(null);
    const tested = await store().testStorage();
    setBusy(false);
    if (tested.ok === true) setTestResult({ ok: true, text: t('sync.testOkFull') });
    else setTestResult({ ok: false, text: tested.ok === false ? (tested.error ?? '') : t('sync.unknownOutcome') });
  }

  function replace(current: SyncStatus['storage']) {
    setReplacing(true);
    setForm(formFromMasked((current?.masked ?? {}) as Record<string, unknown>));
  }

  async function remove() {
    if (!window.confirm(t('sync.confirmRemove'))) return;
    setBusy(true);
    setStorageError(null);
    setTestResult(null);
    const removed = await store().clearStorage();
    setBusy(false);
    setReplacing(false);
    setForm(EMPTY_FORM);
    if (!removed.ok) setStorageError(removed.error || t('sync.removeFailed'));
  }

  async function activateKey() {
    if (!hasPassphrase) return;
    setBusy(true);
    setKeyResult(null);
    const result = await store().activateKey();
    setBusy(false);
    setKeyResult(result.ok ? { ok: true, text: t('sync.keyActive') } : { ok: false, text: result.error || t('sync.keyActivateFailed') });
  }

  async function syncNow(mapId: string) {
    setBusy(true);
    const result = await store().syncNow(mapId);
    setBusy(false);
    setReports((r) => ({ ...r, [mapId]: mapReport(result) }));
  }

  async function drain() {
    setBusy(true);
    setDrainResult(null);
    const result = await store().drain();
    setBusy(false);
    if (result.ok) setReports((r) => clearSucceeded(r, result.results));
    setDrainResult(result.ok ? drainText(result.results) : result.error || t('sync.drainFailed'));
  }

  const showForm = !storage || replacing;

  return (
    <section data-testid="sync-panel">
      <h2 className="page-title">{t('sync.title')}</h2>
      <p className="muted" style={{ maxWidth: '56ch', marginTop: '-.5rem' }}>
        {t('sync.intro')}
      </p>

      {loadError !== null && (
        <div data-testid="sync-load-error" className="card" style={{ ...cardStyle, color: 'var(--error)' }}>
          {t('sync.loadError', { error: loadError })}{' '}
          <button type="button" disabled={busy} onClick={() => void store().load()}>
            {t('sync.retry')}
          </button>
        </div>
      )}

      <div data-testid="sync-storage" className="card" style={cardStyle}>
        <h3 style={titleStyle}>
          {t('sync.storage')}
          {storage ? <span className="badge badge-ok">{t('sync.configured')}</span> : <span className="badge badge-warn">{t('sync.notConfigured')}</span>}
        </h3>

        {storage && !replacing && (
          <div>
            <ul style={{ margin: 0, paddingLeft: '1.1rem' }}>
              {maskedEntries(storage.masked).map(([name, value]) => (
                <li key={name}>
                  {name}: <b>{value}</b>
                </li>
              ))}
            </ul>
            <div className="muted" data-testid="sync-storage-id" style={{ marginTop: '.35rem' }}>
              {storage.id}
            </div>
            <div style={rowStyle}>
              <button type="button" data-testid="sync-test-btn" disabled={busy} onClick={() => void testConnection()}>
                {t('sync.testConnection')}
              </button>
              <button type="button" data-testid="sync-edit-btn" disabled={busy} onClick={() => replace(storage)}>
                {t('sync.replace')}
              </button>
              <button type="button" data-testid="sync-remove-btn" className="btn-danger" disabled={busy} onClick={() => void remove()}>
                {t('sync.remove')}
              </button>
            </div>
          </div>
        )}

        {showForm && (
          <form
            data-testid="sync-storage-form"
            onSubmit={(e) => {
              e.preventDefault();
              void saveAndTest();
            }}
          >
            <Field label={t('sync.typeLabel')}>
              <select data-testid="sync-type-select" value={form.type} onChange={(e) => edit({ type: e.target.value === 's3' ? 's3' : 'webdav' })}>
                <option value="webdav">{t('sync.typeWebdav')}</option>
                <option value="s3">{t('sync.typeS3')}</option>
              </select>
            </Field>
            {form.type === 'webdav' ? (
              <>
                <Field label={t('sync.urlLabel')}>
                  <input
                    data-testid="sync-url-input"
                    value={form.url}
                    placeholder="https://cloud.example.org/remote.php/dav/files/alice/"
                    onChange={(e) => edit({ url: e.target.value })}
                  />
                </Field>
                <Field label={t('sync.userLabel')}>
                  <input data-testid="sync-user-input" value={form.username} autoComplete="off" onChange={(e) => edit({ username: e.target.value })} />
                </Field>
                <SecretField label={t('sync.passwordLabel')} value={form.password} onChange={(password) => edit({ password })} />
              </>
            ) : (
              <>
                <Field label={t('sync.endpointLabel')}>
                  <input
                    data-testid="sync-url-input"
                    value={form.endpoint}
                    placeholder={t('sync.endpointPlaceholder')}
                    onChange={(e) => edit({ endpoint: e.target.value })}
                  />
                </Field>
                <Field label={t('sync.bucketLabel')}>
                  <input data-testid="sync-bucket-input" value={form.bucket} onChange={(e) => edit({ bucket: e.target.value })} />
                </Field>
                <Field label={t('sync.accessKeyLabel')}>
                  <input data-testid="sync-user-input" value={form.accessKeyId} autoComplete="off" onChange={(e) => edit({ accessKeyId: e.target.value })} />
                </Field>
                <SecretField label={t('sync.secretLabel')} value={form.secretAccessKey} onChange={(secretAccessKey) => edit({ secretAccessKey })} />
                <Field label={t('sync.regionLabel')}>
                  <input data-testid="sync-region-input" value={form.region} onChange={(e) => edit({ region: e.target.value })} />
                </Field>
                <label style={{ ...rowStyle, cursor: 'pointer' }}>
                  <input
                    data-testid="sync-pathstyle-input"
                    type="checkbox"
                    checked={form.forcePathStyle}
                    onChange={(e) => edit({ forcePathStyle: e.target.checked })}
                  />
                  {t('sync.pathStyleLabel')}
                </label>
              </>
            )}
            <Field label={t('sync.prefixLabel')}>
              <input data-testid="sync-prefix-input" value={form.prefix} placeholder="tessarind" onChange={(e) => edit({ prefix: e.target.value })} />
            </Field>
            <div style={rowStyle}>
              <button type="submit" data-testid="sync-save-btn" className="btn-primary" disabled={busy}>
                {t('sync.saveAndTest')}
              </button>
              {replacing && (
                <button type="button" disabled={busy} onClick={() => setReplacing(false)}>
                  {t('sync.cancel')}
                </button>
              )}
            </div>
          </form>
        )}

        {storageError !== null && (
          <div data-testid="sync-storage-error" style={{ color: 'var(--error)', marginTop: '.5rem' }}>
            {storageError}
          </div>
        )}
        {testResult !== null && (
          <div data-testid="sync-test-result" style={{ color: testResult.ok ? 'var(--ok-alt)' : 'var(--warn-alt)', marginTop: '.5rem' }}>
            {testResult.text}
          </div>
        )}
        <p className="muted" style={{ fontSize: '.85rem', marginBottom: 0 }}>
          {t('sync.storagePrivacy')}
        </p>
      </div>

      <div data-testid="sync-passphrase" className="card" style={cardStyle}>
        <h3 style={titleStyle}>
          {t('sync.passphraseTitle')}
          <span data-testid="sync-key-badge" className={status?.keyReady ? 'badge badge-ok' : 'badge badge-warn'}>
            {status?.keyReady ? t('sync.keyActive') : t('sync.keyNotActive')}
          </span>
        </h3>
        <div style={rowStyle}>
          <input
            data-testid="sync-passphrase-input"
            type="password"
            autoComplete="off"
            placeholder={t('sync.passphrasePlaceholder')}
            value={passphrase}
            onChange={(e) => store().setPassphrase(e.target.value)}
            style={{ flex: 1, minWidth: '14rem' }}
          />
          <button type="button" data-testid="sync-passphrase-btn" disabled={busy || !hasPassphrase} onClick={() => void activateKey()}>
            {t('sync.activateKey')}
          </button>
        </div>
        {keyResult !== null && (
          <div data-testid="sync-key-result" style={{ color: keyResult.ok ? 'var(--ok-alt)' : 'var(--error)', marginTop: '.5rem' }}>
            {keyResult.text}
          </div>
        )}
        <p className="muted" style={{ fontSize: '.85rem', marginBottom: 0 }}>
          {t('sync.passphrasePrivacyPrefix')} <b>{t('sync.passphrasePrivacyStrong')}</b> {t('sync.passphrasePrivacySuffix')}
        </p>
      </div>

      <div data-testid="sync-maps" className="card" style={cardStyle}>
        <h3 style={titleStyle}>
          {t('sync.maps')}
          {pending.length > 0 && (
            <span data-testid="sync-pending-badge" className="badge badge-warn" title={pending[0].lastError}>
              {t('sync.pendingCount', { count: pending.length })}
            </span>
          )}
        </h3>
        {!storage && <p className="muted">{t('sync.configureFirst')}</p>}
        {maps.map((m) => (
          <div key={m.mapId} data-testid={`sync-map-row-${m.mapId}`} style={{ padding: '.4rem 0', borderTop: '1px solid var(--border-subtle)' }}>
            <div style={{ display: 'flex', gap: '.6rem', alignItems: 'center', flexWrap: 'wrap' }}>
              <b>{m.title}</b>
              <span className="muted">{lastSyncText(m.syncedAt)}</span>
              {m.pending && (
                <span data-testid={`sync-map-pending-${m.mapId}`} className="badge badge-warn" title={m.pending.lastError}>
                  {t('sync.queued')}
                </span>
              )}
              <button
                type="button"
                data-testid={`sync-now-${m.mapId}`}
                style={{ marginLeft: 'auto' }}
                disabled={busy || !storage || !hasPassphrase}
                onClick={() => void syncNow(m.mapId)}
              >
                {t('sync.syncNow')}
              </button>
            </div>
            {reports[m.mapId] !== undefined && <MapReportLine mapId={m.mapId} report={reports[m.mapId]} />}
          </div>
        ))}
        {storage && maps.length === 0 && <p className="muted">{t('sync.noMaps')}</p>}
        {pending.length > 0 && (
          <div style={rowStyle}>
            <button type="button" data-testid="sync-drain-btn" disabled={busy || !hasPassphrase} onClick={() => void drain()}>
              {t('sync.drain')}
            </button>
          </div>
        )}
        {drainResult !== null && (
          <div data-testid="sync-drain-result" style={{ marginTop: '.5rem' }}>
            {drainResult}
          </div>
        )}
      </div>
    </section>
  );
}
