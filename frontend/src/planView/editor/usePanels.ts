import { useCallback, useEffect, useState } from 'react';
import { useMapStore } from '../../map/mapStore';

export type PanelName = 'research' | 'media' | 'content' | 'assistant';
export const PANEL_ORDER: readonly PanelName[] = ['research', 'media', 'content', 'assistant'];

export interface Panels {
  open: Record<PanelName, boolean>;
  guideOpen: boolean;
  toggle(panel: PanelName): void;
  show(panel: PanelName): void;
  close(panel: PanelName): void;
  openGuide(): void;
  closeGuide(): void;
}

/** Which side panels are open; the store's counters open the assistant and media panels from anywhere. */
export function usePanels(): Panels {
  const [open, setOpen] = useState<Record<PanelName, boolean>>({
    research: false,
    media: false,
    content: false,
    assistant: false,
  });
  const [guideOpen, setGuideOpen] = useState(false);
  const assistantTick = useMapStore((s) => s.assistantOpenTick);
  const mediaTick = useMapStore((s) => s.mediaOpenTick);

  const set = useCallback((panel: PanelName, value: boolean | ((was: boolean) => boolean)) => {
    setOpen((cur) => {
      const next = typeof value === 'function' ? value(cur[panel]) : value;
      return next === cur[panel] ? cur : { ...cur, [panel]: next };
    });
  }, []);

  // Counters are never reset, so a request left from before this editor opens its panel too.
  useEffect(() => {
    if (assistantTick > 0) set('assistant', true);
  }, [assistantTick, set]);
  useEffect(() => {
    if (mediaTick > 0) set('media', true);
  }, [mediaTick, set]);

  return {
    open,
    guideOpen,
    toggle: useCallback((panel) => set(panel, (was) => !was), [set]),
    show: useCallback((panel) => set(panel, true), [set]),
    close: useCallback((panel) => set(panel, false), [set]),
    openGuide: useCallback(() => {
      set('assistant', true);
      setGuideOpen(true);
    }, [set]),
    closeGuide: useCallback(() => setGuideOpen(false), []),
  };
}
