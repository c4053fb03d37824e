import { useRef, useState, type ChangeEvent } from 'react';
import { CITE_MAX_CHARS, CITE_MIN_CHARS, cutUtf16, type SourceArchive } from '@common/sources';
import { EngineError, errorMessage, saveNotice } from '../foundations/api';
import { translate, useTranslate } from '../foundations/i18n';
import { isCitableSelection, snapshotLocator, snapshotParagraphs } from './citable';
import {
  buttonStyle,
  chipStyle,
  dangerButtonStyle,
  dimStyle,
  errorStyle,
  gateBoxStyle,
  headingStyle,
  inputStyle,
  okButtonStyle,
  oneLineStyle,
  plainBoxStyle,
  rowStyle,
  sectionStyle,
  smallButtonStyle,
} from './panelStyles';
import type { PanelShared } from './panelShared';
import { ResultAddress } from './SearchSection';
import { wholeSourceQuote } from './researchRules';
import { sourcesApi, type PrunePreview, type SourceRecord } from './sourcesApi';

interface DeleteConfirmation {
  sourceId: string;
  citations: number;
  nodes: number;
  force: boolean;
}

interface PendingImport {
  name: string;
  sources: number;
  citations: number;
  archive: SourceArchive;
}

const sourceLabel = (s: { title: string; url: string }) => (s.title !== '' ? s.title : s.url);

/** The workspace's archive: list, snapshots and passage citations, deletion, pruning, export and import. */
export function ArchiveSection({ shared }: { shared: PanelShared }) {
  const t = useTranslate();
  const { map, selectedId, busy, setBusy, added, cite, setPanelError, sources, listError, reloadSources, raiseRefresh, notify } = shared;
  const [openSnapshot, setOpenSnapshot] = useState<string | null>(null);
  const [snapshotText, setSnapshotText] = useState<string | null>(null);
  const [snapshotError, setSnapshotError] = useState<string | null>(null);
  const [confirmation, setConfirmation] = useState<DeleteConfirmation | null>(null);
  const [pruneOpen, setPruneOpen] = useState(false);
  const [pruneDays, setPruneDays] = useState('30');
  const [preview, setPreview] = useState<PrunePreview | null>(null);
  const [pruneError, setPruneError] = useState<string | null>(null);
  const [pruning, setPruning] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [importing, setImporting] = useState(false);
  const [archiveError, setArchiveError] = useState<string | null>(null);
  const [pendingImport, setPendingImport] = useState<PendingImport | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const textBoxes = useRef(new Map<string, HTMLDivElement>());
  // The source whose text is shown, read when a snapshot reply arrives: a reply for a source the user has
  // since left (another one opened, or this one closed) must not show its text under the other source.
  const shownSnapshot = useRef<string | null>(null);
  const showSnapshot = (sourceId: string | null) => {
    shownSnapshot.current = sourceId;
    setOpenSnapshot(sourceId);
  };

  const afterChange = () => {
    void reloadSources();
    raiseRefresh();
  };

  const toggleSnapshot = async (source: SourceRecord) => {
    if (openSnapshot === source.id) {
      showSnapshot(null);
      return;
    }
    showSnapshot(source.id);
    setSnapshotText(null);
    setSnapshotError(null);
    try {
      const text = await sourcesApi.snapshot(source.id, map.id);
      if (shownSnapshot.current === source.id) setSnapshotText(text);
    } catch (error) {
      if (shownSnapshot.current === source.id) setSnapshotError(errorMessage(error));
    }
  };

  const citeWhole = (source: { id: string; title: string; url: string }) => cite(source.id, wholeSourceQuote(source, translate), source.url, t('research.citationAdded'));

  const citeSelection = (sourceId: string) => {
    const selection = window.getSelection();
    const box = textBoxes.current.get(sourceId);
    // Only a selection inside this source's own text is a passage of it.
    if (!selection || selection.rangeCount === 0 || !box || !box.contains(selection.getRangeAt(0).commonAncestorContainer)) return;
    const text = selection.toString().trim();
    if (selectedId === null || !isCitableSelection(text) || snapshotText === null) return;
    const locator = snapshotLocator(snapshotText, text);
    void cite(sourceId, cutUtf16(text, CITE_MAX_CHARS), locator, t('research.passageCited', { locator }));
  };

  const remove = async (sourceId: string, force: boolean) => {
    setBusy(true);
    setPanelError(null);
    try {
      const { cascadedCitations } = await sourcesApi.remove(sourceId, map.id, force);
      setConfirmation(null);
      if (openSnapshot === sourceId) {
        showSnapshot(null);
        setSnapshotText(null);
        setSnapshotError(null);
      }
      notify(cascadedCitations > 0 ? t('research.deletedCascade', { count: cascadedCitations }) : t('research.deleted'));
      afterChange();
    } catch (error) {
      if (error instanceof EngineError && error.status === 409 && error.code === 'SOURCE_HAS_CITATIONS') {
        setConfirmation({ sourceId, citations: error.citations ?? 0, nodes: error.nodes ?? 0, force: true });
      } else {
        setPanelError(t('research.deleteNotDone', { message: errorMessage(error) }));
      }
    } finally {
      setBusy(false);
    }
  };

  const askDelete = (source: SourceRecord) => {
    if ((source.citationCount ?? 0) > 0) void remove(source.id, false);
    else setConfirmation({ sourceId: source.id, citations: 0, nodes: 0, force: false });
  };

  const runPreview = async () => {
    setPruning(true);
    setPruneError(null);
    try {
      setPreview(await sourcesApi.prunePreview(map.id, parseInt(pruneDays, 10)));
    } catch (error) {
      setPreview(null);
      setPruneError(errorMessage(error));
    } finally {
      setPruning(false);
    }
  };

  const runPrune = async () => {
    if (!preview) return;
    setPruning(true);
    setPruneError(null);
    try {
      const pruned = await sourcesApi.prune(map.id, preview.days);
      setPruneOpen(false);
      setPreview(null);
      notify(pruned > 0 ? t('research.pruned', { count: pruned }) : t('research.pruneNothing'));
      afterChange();
    } catch (error) {
      setPruneError(errorMessage(error));
    } finally {
      setPruning(false);
    }
  };

  const runExport = async () => {
    setExporting(true);
    setArchiveError(null);
    try {
      const notice = saveNotice(await sourcesApi.downloadArchive(map.id), (name) => t('research.exported', { name }));
      if (notice !== null) notify(notice);
    } catch (error) {
      setArchiveError(errorMessage(error));
    } finally {
      setExporting(false);
    }
  };

  const chooseFile = async (event: ChangeEvent<HTMLInputElement>) => {
    setArchiveError(null);
    const file = event.target.files?.[0];
    // Emptied after every choice, so the same file can be chosen again.
    event.target.value = '';
    if (!file) return;
    let parsed: unknown;
    try {
      parsed = JSON.parse(await file.text());
    } catch {
      parsed = undefined;
    }
    const archive = parsed as SourceArchive | undefined;
    if (archive === null || typeof archive !== 'object' || Array.isArray(archive) || !Array.isArray(archive.sources)) {
      setPendingImport(null);
      setArchiveError(t('research.importBadFile'));
      return;
    }
    setPendingImport({ name: file.name, sources: archive.sources.length, citations: Array.isArray(archive.citations) ? archive.citations.length : 0, archive });
  };

  const runImport = async () => {
    if (!pendingImport) return;
    setImporting(true);
    setArchiveError(null);
    try {
      const reply = await sourcesApi.importArchive(map.id, pendingImport.archive);
      setPendingImport(null);
      notify(
        reply.citationsUnlinked > 0
          ? t('research.importedUnlinked', { linked: reply.citationsLinked, unlinked: reply.citationsUnlinked })
          : t('research.imported', { linked: reply.citationsLinked }),
      );
      afterChange();
    } catch (error) {
      setArchiveError(t('research.importNotDone', { message: errorMessage(error) }));
    } finally {
      setImporting(false);
    }
  };

  return (
    <section data-testid="research-sources" style={sectionStyle}>
      <div style={{ ...rowStyle, fontSize: 11 }}>
        <h3 style={headingStyle}>{t('research.sources')}</h3>
        <span style={{ ...dimStyle, fontSize: 11 }}>{sources.length}</span>
        <span style={{ flex: 1 }} />
        <button type="button" data-testid="research-prune-btn" title={t('research.pruneBtnTitle')} style={smallButtonStyle} onClick={() => {
          setPruneOpen(true);
          setPreview(null);
          setPruneError(null);
        }}>
          {t('research.pruneBtn')}
        </button>
        <button type="button" data-testid="research-export-btn" title={t('research.exportBtnTitle')} disabled={exporting} style={smallButtonStyle} onClick={() => void runExport()}>
          {t('research.exportBtn')}
        </button>
        <button type="button" data-testid="research-import-btn" title={t('research.importBtnTitle')} style={smallButtonStyle} onClick={() => fileInput.current?.click()}>
          {t('research.importBtn')}
        </button>
        <input ref={fileInput} data-testid="research-import-input" type="file" accept="application/json,.json" style={{ display: 'none' }} onChange={(e) => void chooseFile(e)} />
        <button type="button" data-testid="research-refresh-sources" style={smallButtonStyle} onClick={() => void reloadSources()}>
          {t('research.refresh')}
        </button>
      </div>

      {pendingImport && (
        <div data-testid="research-import-box" style={plainBoxStyle}>
          <strong>{t('research.importBoxTitle')}</strong>
          <div data-testid="research-import-count" style={{ fontSize: 12 }}>
            {t('research.importBoxText', { name: pendingImport.name, sources: pendingImport.sources, citations: pendingImport.citations })}
          </div>
          <div style={rowStyle}>
            <button type="button" data-testid="research-import-confirm-btn" disabled={importing} style={okButtonStyle} onClick={() => void runImport()}>
              {importing ? t('research.prunePreviewing') : t('research.importConfirmBtn')}
            </button>
            <button type="button" data-testid="research-import-cancel-btn" style={buttonStyle} onClick={() => {
              setPendingImport(null);
              setArchiveError(null);
            }}>
              {t('research.cancel')}
            </button>
          </div>
        </div>
      )}
      {archiveError !== null && (
        <div data-testid="research-import-error" style={errorStyle}>
          {archiveError}
        </div>
      )}

      {pruneOpen && (
        <div data-testid="research-prune-box" style={plainBoxStyle}>
          <strong>{t('research.pruneTitle')}</strong>
          <div style={{ ...dimStyle, fontSize: 11 }}>{t('research.pruneHint')}</div>
          <div style={rowStyle}>
            <label style={rowStyle}>
              {t('research.pruneDaysLabel')}
              <input data-testid="research-prune-days" type="number" min={1} max={3650} value={pruneDays} onChange={(e) => setPruneDays(e.target.value)} style={{ ...inputStyle, width: 80 }} />
            </label>
            <button type="button" data-testid="research-prune-preview-btn" disabled={pruning} style={buttonStyle} onClick={() => void runPreview()}>
              {pruning && !preview ? t('research.prunePreviewing') : t('research.prunePreviewBtn')}
            </button>
            <span style={{ flex: 1 }} />
            <button type="button" data-testid="research-prune-close-btn" style={buttonStyle} onClick={() => {
              setPruneOpen(false);
              setPreview(null);
              setPruneError(null);
            }}>
              {t('research.cancel')}
            </button>
          </div>
          {pruneError !== null && (
            <div data-testid="research-prune-error" style={errorStyle}>
              {t('research.pruneNotDone', { message: pruneError })}
            </div>
          )}
          {preview && pruneError === null && (
            <div data-testid="research-prune-preview" style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
              {preview.candidates === 0 ? (
                <span>{t('research.prunePreviewEmpty', { days: preview.days })}</span>
              ) : (
                <>
                  <span data-testid="research-prune-count" style={{ color: 'var(--amber-soft)' }}>
                    {t('research.prunePreviewResult', { count: preview.candidates })}
                  </span>
                  {preview.sample.map((s) => (
                    <div key={s.id} data-testid="research-prune-sample-row" style={{ ...oneLineStyle, fontSize: 12 }}>
                      {sourceLabel(s)}
                    </div>
                  ))}
                  {preview.candidates > preview.sample.length && <span style={{ fontSize: 12 }}>{t('research.pruneMoreOthers', { count: preview.candidates - preview.sample.length })}</span>}
                  <div>
                    <button type="button" data-testid="research-prune-confirm-btn" disabled={pruning} style={dangerButtonStyle} onClick={() => void runPrune()}>
                      {pruning ? t('research.prunePreviewing') : t('research.pruneConfirmBtn')}
                    </button>
                  </div>
                </>
              )}
            </div>
          )}
        </div>
      )}

      {listError !== null ? (
        <div data-testid="research-list-error" style={errorStyle}>
          {t('research.listNotLoaded', { message: listError })}{' '}
          <button type="button" data-testid="research-list-retry" style={smallButtonStyle} onClick={() => {
            void reloadSources();
            raiseRefresh();
          }}>
            {t('research.retry')}
          </button>
        </div>
      ) : (
        sources.length === 0 && <div style={dimStyle}>{t('research.noSources')}</div>
      )}

      {sources.map((source) => {
        const count = source.citationCount ?? 0;
        const open = openSnapshot === source.id;
        return (
          <div key={source.id} style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
            <div data-testid="research-source-row" style={{ border: '1px solid var(--border-subtle)', borderRadius: 6, padding: 8, display: 'flex', flexDirection: 'column', gap: 4 }}>
              <strong style={{ wordBreak: 'break-word' }}>{sourceLabel(source)}</strong>
              <ResultAddress url={source.url} />
              {source.hasSnapshot ? (
                <span style={{ fontSize: 11, color: 'var(--accent)' }}>{t('research.snapshot', { extractor: source.extractor ?? '?' })}</span>
              ) : (
                <span style={{ ...dimStyle, fontSize: 11 }}>{t('research.noSnapshot')}</span>
              )}
              <div style={rowStyle}>
                <span data-testid="research-source-citations" title={t('research.sourceCitationsTitle')} style={{ fontSize: 11, color: count > 0 ? 'var(--amber-soft)' : 'var(--text-dim)' }}>
                  {t('research.sourceCitations', { count })}
                </span>
                <button
                  type="button"
                  data-testid="research-cite-btn"
                  disabled={selectedId === null || busy}
                  title={selectedId === null ? t('research.selectNodeFirst') : t('research.citeTitle')}
                  style={smallButtonStyle}
                  onClick={() => void citeWhole(source)}
                >
                  {t('research.citeOnNode')}
                </button>
                {source.hasSnapshot && (
                  <button type="button" data-testid="research-snapshot-toggle" title={t('research.snapshotToggleTitle')} style={smallButtonStyle} onClick={() => void toggleSnapshot(source)}>
                    {open ? t('research.closeText') : t('research.showText')}
                  </button>
                )}
                {added.has(source.id) && (
                  <span data-testid="research-cite-chip" style={chipStyle}>
                    {t('research.citationChip')}
                  </span>
                )}
                <span style={{ flex: 1 }} />
                <button
                  type="button"
                  data-testid="research-delete-btn"
                  title={t('research.deleteTitle')}
                  disabled={busy}
                  style={{ ...smallButtonStyle, color: 'var(--danger-soft)', borderColor: 'var(--danger-border-deep)' }}
                  onClick={() => askDelete(source)}
                >
                  {t('research.delete')}
                </button>
              </div>
            </div>
            {confirmation?.sourceId === source.id && (
              <div data-testid="research-delete-confirm" style={gateBoxStyle}>
                <div data-testid="research-delete-confirm-text">
                  {confirmation.citations > 0
                    ? t('research.deleteWarnCitations', { count: confirmation.citations, citations: confirmation.citations, nodes: confirmation.nodes })
                    : t('research.deleteAsk')}
                </div>
                <div style={rowStyle}>
                  <button type="button" data-testid="research-delete-confirm-btn" disabled={busy} style={dangerButtonStyle} onClick={() => void remove(source.id, confirmation.force)}>
                    {confirmation.force ? t('research.deleteForce') : t('research.deleteConfirm')}
                  </button>
                  <button type="button" data-testid="research-delete-cancel-btn" style={buttonStyle} onClick={() => setConfirmation(null)}>
                    {t('research.cancel')}
                  </button>
                </div>
              </div>
            )}
            {open && (
              <div data-testid="research-snapshot" style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
                {snapshotError !== null ? (
                  <span style={errorStyle}>{t('research.snapshotNotLoaded', { message: snapshotError })}</span>
                ) : snapshotText === null ? (
                  <span style={dimStyle}>{t('research.loading')}</span>
                ) : (
                  <>
                    <span style={{ ...dimStyle, fontSize: 11 }}>{t('research.selectPassageHint', { min: CITE_MIN_CHARS, max: CITE_MAX_CHARS })}</span>
                    <div
                      data-testid="research-snapshot-text"
                      ref={(el) => {
                        if (el) textBoxes.current.set(source.id, el);
                        else textBoxes.current.delete(source.id);
                      }}
                      style={{ maxHeight: 240, overflowY: 'auto', background: 'var(--bg-inset)', borderRadius: 6, padding: 8, userSelect: 'text', display: 'flex', flexDirection: 'column', gap: 6, fontSize: 12 }}
                    >
                      {snapshotParagraphs(snapshotText).map((p, i) => (
                        <p key={i} data-testid="snapshot-para" style={{ margin: 0 }}>
                          {p}
                        </p>
                      ))}
                    </div>
                    <div>
                      <button
                        type="button"
                        data-testid="research-cite-selection-btn"
                        title={t('research.citeSelectionTitle')}
                        disabled={selectedId === null || busy}
                        style={buttonStyle}
                        // Keep the selection: a press on the button must not clear it first.
                        onMouseDown={(e) => e.preventDefault()}
                        onClick={() => citeSelection(source.id)}
                      >
                        {t('research.citeSelection')}
                      </button>
                    </div>
                  </>
                )}
              </div>
            )}
          </div>
        );
      })}
    </section>
  );
}


