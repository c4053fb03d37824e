import { useCallback, useContext, useEffect, useRef, useState } from 'react';
import type { NodeRecord } from '@common/records';
import { toolButton } from './styles';
import { dateLocale, useTranslate } from '../foundations/i18n';
import { MarkdownView } from '../foundations/MarkdownView';
import { onMapDeleted, useMapStore } from '../map/mapStore';
import { LeaveGuardContext } from '../foundations/leaveGuard';
import { DraftGuardDialog } from './DraftGuardDialog';
import {
  EMPTY_DRAFT,
  addNote,
  discard,
  dismissKept,
  draftToKeep,
  editNote,
  editText,
  followFocus,
  offerKept,
  removeNote,
  requestLeave,
  restoreKept,
  saveEnded,
  startSave,
  stay,
  type DraftEffect,
  type DraftState,
  type DraftStep,
} from './draftState';
import { forgetDraft, forgetMapDrafts, keepDraft, readKeptDraft } from './keptDrafts';

// A deleted map's kept drafts can never be offered again.
onMapDeleted(forgetMapDrafts);

/** The last selected node when it is a node of the open map. */
function focusNode(s: { selectedIds: string[]; nodes: Record<string, NodeRecord> }): NodeRecord | null {
  const id = s.selectedIds[s.selectedIds.length - 1];
  return id !== undefined ? s.nodes[id] ?? null : null;
}


/** The time of a kept draft, in the interface's locale. */
function keptTime(at: number): string {
  return new Date(at).toLocaleString(dateLocale(), { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
}

/** The side panel in which the node in focus gets its Markdown content and notes. */
export function ContentPanel() {
  const t = useTranslate();
  const focus = useMapStore(focusNode);
  const leaveHost = useContext(LeaveGuardContext);
  const [draft, setDraft] = useState<DraftState>(EMPTY_DRAFT);
  const [newNote, setNewNote] = useState('');
  const [preview, setPreview] = useState(false);
  const current = useRef(draft);
  const pendingLeave = useRef<{ proceed: () => void; stay?: () => void } | null>(null);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  const apply = useCallback((next: DraftStep | DraftState) => {
    const { state, effects } = 'effects' in next ? next : { state: next, effects: [] as DraftEffect[] };
    const before = current.current;
    current.current = state;
    setDraft(state);
    // Every unsaved change is kept at once, so that a closed window or a crash loses nothing.
    const keep = draftToKeep(before, state);
    if (keep) keepDraft(keep.mapId, keep.nodeId, keep, Date.now());
    for (const effect of effects) run(effect);
    // A node loaded afresh may have a draft kept from an earlier session.
    const loaded = current.current.loaded;
    if (loaded && loaded.id !== before.loaded?.id && !current.current.dirty) {
      const kept = readKeptDraft(loaded.mapId, loaded.id);
      if (kept) apply(offerKept(current.current, kept));
    }
  }, []);

  const run = (effect: DraftEffect) => {
    const store = useMapStore.getState();
    if (effect.kind === 'select') store.select(effect.nodeId);
    else if (effect.kind === 'forget') {
      const mapId = store.nodes[effect.nodeId]?.mapId ?? store.map?.id;
      if (mapId) forgetDraft(mapId, effect.nodeId);
    } else if (effect.kind === 'leave') {
      const leave = pendingLeave.current;
      pendingLeave.current = null;
      leave?.proceed();
    } else {
      void store.saveNodeContent(effect.nodeId, effect.text, effect.notes).then(
        (ok) => finishSave(ok, effect.nodeId),
        () => finishSave(false, effect.nodeId),
      );
    }
  };

  const finishSave = (ok: boolean, nodeId: string) => {
    if (!mounted.current) return;
    const stored = useMapStore.getState().nodes[nodeId] ?? null;
    apply(saveEnded(current.current, ok, Date.now(), stored));
  };

  useEffect(() => {
    apply(followFocus(current.current, focus));
  }, [focus, apply]);

  useEffect(() => {
    if (!leaveHost) return;
    leaveHost.set({
      ask(proceed, stay, reason) {
        pendingLeave.current = { proceed, stay };
        apply(requestLeave(current.current, reason === 'close'));
      },
    });
    return () => leaveHost.set(null);
  }, [leaveHost, apply]);

  const onStay = () => {
    const loaded = current.current.loaded;
    const leave = pendingLeave.current;
    pendingLeave.current = null;
    apply(stay(current.current, !!loaded && !!useMapStore.getState().nodes[loaded.id]));
    leave?.stay?.();
  };
  const onAddNote = () => {
    const next = addNote(current.current, newNote);
    if (!next) return;
    apply(next);
    setNewNote('');
  };

  const shown = draft.guard ? draft.loaded : focus ?? (draft.dirty ? draft.loaded : null);
  if (!shown) {
    return (
      <div data-testid="content-panel" style={{ padding: 16 }}>
        <h3 style={{ margin: '0 0 8px', fontSize: 14 }}>{t('writing.contentTitle')}</h3>
        <p style={{ fontSize: 13, color: 'var(--text-dim)' }}>{t('writing.contentEmpty')}</p>
      </div>
    );
  }

  return (
    <div data-testid="content-panel" style={{ padding: 16, display: 'flex', flexDirection: 'column', gap: 10 }}>
      <div className="eyebrow" style={{ fontVariant: 'small-caps' }}>
        {t('writing.nodeContentTitle')}
      </div>
      <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
        <strong
          data-testid="content-node-title"
          style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
          title={shown.title}
        >
          {shown.title}
        </strong>
        <button
          type="button"
          data-testid="content-see-doc"
          style={toolButton}
          title={t('writing.seeDocTitle')}
          onClick={() => useMapStore.getState().openDocumentAt(shown.id)}
        >
          {t('writing.seeDoc')}
        </button>
      </div>
      <div data-testid="content-role-line" style={{ fontSize: 12, color: 'var(--text-dim)' }}>
        {t('writing.roleLine')}
      </div>
      {draft.kept && (
        <div
          data-testid="content-kept-draft"
          role="status"
          style={{ display: 'flex', alignItems: 'center', gap: 8, flexWrap: 'wrap', fontSize: 12, color: 'var(--amber)' }}
        >
          <span style={{ flex: 1, minWidth: 0 }}>{t('writing.keptDraft', { time: keptTime(draft.kept.at) })}</span>
          <button type="button" data-testid="content-kept-restore" style={toolButton} onClick={() => apply(restoreKept(current.current))}>
            {t('writing.keptRestore')}
          </button>
          <button type="button" data-testid="content-kept-discard" style={toolButton} onClick={() => apply(dismissKept(current.current))}>
            {t('writing.keptDiscard')}
          </button>
        </div>
      )}
      <div style={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between' }}>
        <span style={{ fontSize: 12, color: 'var(--text-secondary)' }}>Markdown</span>
        <button type="button" data-testid="content-preview-toggle" style={toolButton} onClick={() => setPreview((p) => !p)}>
          {preview ? t('writing.edit') : t('writing.preview')}
        </button>
      </div>
      {preview ? (
        <MarkdownView
          testId="content-preview"
          className="doc-markdown"
          text={draft.text === '' ? t('writing.noContent') : draft.text}
          style={{ minHeight: 180, maxHeight: 340, overflowY: 'auto', fontSize: 13 }}
        />
      ) : (
        <textarea
          data-testid="content-textarea"
          value={draft.text}
          readOnly={draft.kept !== null}
          placeholder={t('writing.contentPlaceholder')}
          onChange={(e) => apply(editText(current.current, e.target.value))}
          style={{ minHeight: 180, resize: 'vertical', fontFamily: 'inherit', fontSize: 13 }}
        />
      )}
      <div>
        <div style={{ fontSize: 12, color: 'var(--text-secondary)', marginBottom: 6 }}>
          {t('writing.notesLabel')} ({draft.notes.length})
        </div>
        {draft.notes.map((note, i) => (
          <div key={i} data-testid="content-note-row" style={{ display: 'flex', gap: 6, marginBottom: 4 }}>
            <input
              data-testid="content-note-edit"
              value={note}
              readOnly={draft.kept !== null}
              onChange={(e) => apply(editNote(current.current, i, e.target.value))}
              style={{ flex: 1, minWidth: 0 }}
            />
            <button
              type="button"
              data-testid="content-note-remove"
              title={t('writing.removeNoteTitle')}
              aria-label={t('writing.removeNoteTitle')}
              style={toolButton}
              disabled={draft.kept !== null}
              onClick={() => apply(removeNote(current.current, i))}
            >
              ✕
            </button>
          </div>
        ))}
        <div style={{ display: 'flex', gap: 6 }}>
          <input
            data-testid="content-note-input"
            value={newNote}
            placeholder={t('writing.newNotePlaceholder')}
            onChange={(e) => setNewNote(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                onAddNote();
              }
            }}
            style={{ flex: 1, minWidth: 0 }}
          />
          <button type="button" data-testid="content-note-add" title={t('writing.addNoteTitle')} style={toolButton} onClick={onAddNote}>
            {t('writing.addNote')}
          </button>
        </div>
      </div>
      <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
        <button
          type="button"
          data-testid="content-save"
          disabled={!draft.dirty || draft.saving}
          onClick={() => apply(startSave(current.current))}
          style={{ ...toolButton, padding: '6px 12px', color: 'var(--text-primary)', borderColor: 'var(--ok-border)' }}
        >
          {draft.saving ? t('writing.saving') : t('writing.saveContent')}
        </button>
        {draft.dirty ? (
          <span style={{ fontSize: 12, color: 'var(--amber)' }}>{t('writing.unsavedChanges')}</span>
        ) : draft.lastSave !== null ? (
          <span data-testid="content-status" style={{ fontSize: 12, color: 'var(--accent)' }}>
            {t('writing.saved')}
          </span>
        ) : null}
      </div>
      {draft.guard && draft.loaded && (
        <DraftGuardDialog
          guard={draft.guard}
          fromTitle={draft.loaded.title}
          saving={draft.saving}
          onStay={onStay}
          onDiscard={() => apply(discard(current.current))}
          onSave={() => apply(startSave(current.current))}
        />
      )}
    </div>
  );
}
