// What the views set for one another and never send to the engine: the
// selection, the node being edited, the search, the viewport, the view shown,
// and the hand-overs to the assistant, document and media panels.
import type { MapActions, StoreRoutines } from '../storeTypes';

type ViewStateActions = Pick<
  MapActions,
  | 'select'
  | 'setEditingNode'
  | 'setFocusNode'
  | 'setSearchQuery'
  | 'stepSearch'
  | 'notify'
  | 'setViewport'
  | 'setView'
  | 'openAssistant'
  | 'consumeAssistantPreseed'
  | 'setAssistantPendingProposals'
  | 'openDocumentAt'
  | 'consumeDocFocus'
  | 'openMediaDetail'
  | 'consumeMediaFocus'
  | 'setCosmoSummary'
>;

export function viewStateActions(r: StoreRoutines): ViewStateActions {
  const { get, set } = r;
  return {
    select(nodeId, options) {
      if (nodeId === null) {
        set({ selectedIds: [] });
        return;
      }
      if (options?.additive) {
        const cur = get().selectedIds;
        set({ selectedIds: cur.includes(nodeId) ? cur.filter((id) => id !== nodeId) : [...cur, nodeId] });
        return;
      }
      set({ selectedIds: [nodeId] });
    },

    setEditingNode(nodeId, source = 'canvas') {
      set({ editingNodeId: nodeId, editingSource: nodeId === null ? null : source });
    },

    setFocusNode(nodeId) {
      set({ focusNodeId: nodeId });
    },

    setSearchQuery(text) {
      const q = text.trim().toLowerCase();
      if (q === '') {
        set({ searchQuery: text, searchMatchIds: [], activeSearchIdx: 0 });
        return;
      }
      const matches = Object.values(get().nodes)
        .filter((n) => (n.title ?? '').toLowerCase().includes(q))
        .map((n) => n.id);
      set({ searchQuery: text, searchMatchIds: matches, activeSearchIdx: matches.length > 0 ? 0 : -1 });
    },

    stepSearch(step) {
      const { searchMatchIds, activeSearchIdx } = get();
      const n = searchMatchIds.length;
      if (n === 0) return;
      const idx = (((activeSearchIdx + step + n) % n) + n) % n;
      const id = searchMatchIds[idx];
      set({ activeSearchIdx: idx, selectedIds: [id], focusNodeId: id });
    },

    notify: r.notify,

    setViewport(viewport) {
      set({ viewport });
    },
    setView(view) {
      set({ view });
    },
    openAssistant(preseed) {
      set((s) => ({ assistantPreseed: preseed ?? null, assistantOpenTick: s.assistantOpenTick + 1 }));
    },
    consumeAssistantPreseed() {
      set({ assistantPreseed: null });
    },
    setAssistantPendingProposals(count) {
      set({ assistantPendingProposals: count });
    },
    openDocumentAt(nodeId) {
      set({ view: 'document', docFocusNodeId: nodeId });
    },
    consumeDocFocus() {
      set({ docFocusNodeId: null });
    },
    openMediaDetail(mediaId) {
      set((s) => ({ mediaFocusId: mediaId, mediaOpenTick: s.mediaOpenTick + 1 }));
    },
    consumeMediaFocus() {
      set({ mediaFocusId: null });
    },
    setCosmoSummary(text) {
      set({ cosmoSummary: text });
    },
  };
}
