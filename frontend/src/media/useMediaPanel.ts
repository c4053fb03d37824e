import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorMessage } from '../foundations/api';
import { currentLanguage, translate } from '../foundations/i18n';
import { contentMarkdown, contentNotes } from '../map/content';
import { remapCount, resolveRemappedId, useMapStore } from '../map/mapStore';
import { CITE_MAX_CHARS } from '@common/sources';
import { cutUtf16 } from '../research/citable';
import { mediaApi, type MediaItem, type MediaQueueStats, type MediaSummary } from './mediaApi';
import { citationTarget, fileRefusal, isUnfinished, MEDIA_POLL_MS, mediaOfMap, mediaPresence, modelWaitText, uploadNodeId } from './mediaRules';
import { appendQuote, mediaQuoteBlock } from './transcript';

/** The media panel's state and what it does; the view only shows it. */
export function useMediaPanel() {
  const map = useMapStore((s) => s.map);
  const focusId = useMapStore((s) => s.selectedIds[s.selectedIds.length - 1] ?? null);
  const mediaFocusId = useMapStore((s) => s.mediaFocusId);

  const nodes = useMapStore((s) => s.nodes);
  const [allItems, setItems] = useState<MediaSummary[]>([]);
  // The engine lists the whole workspace's media; the panel shows the open map's, following the map's nodes
  // at once: a deleted node's media go with it, and come back with it on Undo.
  const items = useMemo(() => mediaOfMap(allItems, nodes, resolveRemappedId), [allItems, nodes]);
  const [listError, setListError] = useState<string | null>(null);
  const [stats, setStats] = useState<MediaQueueStats | null>(null);
  const [openedDetail, setDetail] = useState<MediaItem | null>(null);
  const detail = useMemo(() => (openedDetail ? (mediaOfMap([openedDetail], nodes, resolveRemappedId)[0] ?? null) : null), [openedDetail, nodes]);
  const [detailError, setDetailError] = useState<string | null>(null);
  const [file, setFile] = useState<File | null>(null);
  const [title, setTitle] = useState('');
  const [lang, setLang] = useState<string>(() => currentLanguage());
  const [nodeChoice, setNodeChoice] = useState<string | undefined>(undefined);
  const [dragOver, setDragOver] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [uploadError, setUploadError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirmDeleteId, setConfirmDeleteId] = useState<string | null>(null);

  const fileInput = useRef<HTMLInputElement | null>(null);
  const detailRef = useRef<MediaItem | null>(null);
  detailRef.current = detail;
  const lastDetailId = useRef<string | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const openDetail = useCallback(async (id: string) => {
    lastDetailId.current = id;
    setDetailError(null);
    try {
      const item = await mediaApi.detail(id);
      if (alive.current) setDetail(item);
    } catch (error) {
      if (!alive.current) return;
      setDetail(null);
      setDetailError(errorMessage(error));
    }
  }, []);

  const refresh = useCallback(async () => {
    const list = mediaApi.list().then(
      (listed) => {
        if (!alive.current) return;
        setItems(listed);
        setListError(null);
        // A detail still being worked on is loaded again once its listed status moves on.
        const shown = detailRef.current;
        if (shown && isUnfinished(shown)) {
          const now = listed.find((i) => i.id === shown.id);
          if (now && now.status !== shown.status) void openDetail(shown.id);
        }
      },
      (error) => {
        if (alive.current) setListError(errorMessage(error));
      },
    );
    const counts = mediaApi.queueStats().then(
      (value) => alive.current && setStats(value),
      () => alive.current && setStats(null),
    );
    await Promise.all([list, counts]);
  }, [openDetail]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // What the map's nodes now say about the listed media is shown at once. The engine's list is asked again
  // when a node with media went, or a node came back by an undo: only the engine knows what came back with it.
  const listedItems = useRef(allItems);
  listedItems.current = allItems;
  const presence = useRef<string | null>(null);
  const remaps = useRef(remapCount());
  useEffect(() => {
    presence.current = mediaPresence(allItems, useMapStore.getState().nodes, resolveRemappedId);
  }, [allItems]);
  useEffect(() => {
    const now = mediaPresence(listedItems.current, nodes, resolveRemappedId);
    const restored = remapCount() !== remaps.current;
    remaps.current = remapCount();
    if (presence.current !== null && (now !== presence.current || restored)) {
      void refresh();
      const shown = detailRef.current;
      if (shown) void openDetail(shown.id);
    }
    presence.current = now;
  }, [nodes, refresh, openDetail]);

  const unfinished = items.some(isUnfinished) || isUnfinished(detail);
  useEffect(() => {
    if (!unfinished) return;
    const timer = setInterval(() => void refresh(), MEDIA_POLL_MS);
    return () => clearInterval(timer);
  }, [unfinished, refresh]);

  useEffect(() => {
    if (mediaFocusId === null) return;
    useMapStore.getState().consumeMediaFocus();
    void openDetail(mediaFocusId);
  }, [mediaFocusId, openDetail]);

  const chooseFile = (chosen: File | null | undefined) => {
    setUploadError(null);
    if (!chosen) return;
    const refusal = fileRefusal(chosen);
    if (refusal !== null) {
      setUploadError(refusal);
      return;
    }
    setFile(chosen);
  };

  const upload = async () => {
    if (!file || uploading) return;
    setUploading(true);
    setUploadError(null);
    try {
      const item = await mediaApi.upload(file, { nodeId: uploadNodeId(nodeChoice, focusId), title, lang });
      if (!alive.current) return;
      setFile(null);
      setTitle('');
      if (fileInput.current) fileInput.current.value = '';
      useMapStore.getState().notify(translate('media.uploaded'));
      void refresh();
      void openDetail(item.id);
    } catch (error) {
      if (alive.current) setUploadError(errorMessage(error));
    } finally {
      if (alive.current) setUploading(false);
    }
  };

  const remove = async (id: string) => {
    setBusy(true);
    try {
      await mediaApi.remove(id);
      if (detailRef.current?.id === id) setDetail(null);
      useMapStore.getState().notify(translate('media.deleted'));
      void refresh();
    } catch (error) {
      useMapStore.getState().notify(translate('media.deleteFailed', { message: errorMessage(error) }), 'error');
    } finally {
      setConfirmDeleteId(null);
      if (alive.current) setBusy(false);
    }
  };

  const target = citationTarget(focusId, detail?.nodeId);

  const cite = async (text: string, locator: string) => {
    const item = detailRef.current;
    if (!item || target === null) return;
    setBusy(true);
    const store = useMapStore.getState();
    try {
      const node = store.nodes[target];
      if (!node) throw new Error(translate('media.nodeMissing'));
      const who = item.title?.trim() || item.originalFilename;
      const block = mediaQuoteBlock(who, cutUtf16(text, CITE_MAX_CHARS), locator);
      const saved = await store.saveNodeContent(target, appendQuote(contentMarkdown(node.contentJson), block), contentNotes(node.contentJson));
      // The store shows its own error when the save fails; this says that no citation was made.
      if (!saved) throw new Error(translate('errors.unknown'));
      const name = useMapStore.getState().nodes[target]?.title || translate('media.nodeFallback');
      store.notify(translate('media.passageCited', { locator, node: name }));
    } catch (error) {
      store.notify(translate('media.citationNotCreated', { message: errorMessage(error) }), 'error');
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  return {
    map,
    focusId,
    items,
    listError,
    stats,
    /** Why waiting media wait, while the speech model is not there. */
    modelWait: modelWaitText(stats?.speechModel),
    detail,
    detailError,
    retryDetail: () => (lastDetailId.current !== null ? void openDetail(lastDetailId.current) : void refresh()),
    file,
    title,
    setTitle,
    lang,
    setLang,
    nodeChoice,
    setNodeChoice,
    dragOver,
    setDragOver,
    uploading,
    uploadError,
    busy,
    confirmDeleteId,
    setConfirmDeleteId,
    fileInput,
    target,
    refresh,
    openDetail,
    chooseFile,
    upload,
    remove,
    cite,
  };
}

export type MediaPanelModel = ReturnType<typeof useMediaPanel>;
