// One renderer per palette on the view's canvas container: a theme switch disposes it and makes a new one,
// numbered by a generation so every step that feeds the renderer runs again. A failed creation leaves no
// renderer and the error's text until the view is shown again.
import { useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../foundations/api';
import { CosmosRenderer, type RendererCallbacks } from '../scene/CosmosRenderer';
import { type PaletteId, paletteFor } from '../scene/palette';

export function useCosmosRenderer(container: HTMLDivElement | null, paletteId: PaletteId, callbacks: RendererCallbacks) {
  const [renderer, setRenderer] = useState<CosmosRenderer | null>(null);
  const [generation, setGeneration] = useState(0);
  const [failure, setFailure] = useState<string | null>(null);
  const latest = useRef(callbacks);
  latest.current = callbacks;

  useEffect(() => {
    if (!container || failure !== null) return;
    let created: CosmosRenderer;
    try {
      created = new CosmosRenderer(
        container,
        { onPick: (pick) => latest.current.onPick?.(pick), onStats: (stats) => latest.current.onStats?.(stats) },
        paletteFor(paletteId),
      );
    } catch (error) {
      setFailure(errorMessage(error));
      setRenderer(null);
      return;
    }
    setRenderer(created);
    setGeneration((g) => g + 1);
    return () => {
      created.dispose();
      setRenderer((r) => (r === created ? null : r));
    };
  }, [container, paletteId, failure]);

  return { renderer, generation, failure };
}
