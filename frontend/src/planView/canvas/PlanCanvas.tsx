// Stand-in for the drawing surface of the plan view: the same props, handle
// and view bookkeeping, without drawing. It keeps `mapStore.viewport` and
// `focusNodeId` behaving as the editor expects until the real canvas lands.
import { forwardRef, useEffect, useImperativeHandle, useRef } from 'react';
import { nodeBoxSize } from '../../map/layout';
import { useMapStore, type Viewport } from '../../map/mapStore';

export interface PlanCanvasProps {
  onNodeContextMenu(nodeId: string, x: number, y: number): void;
  onConnectionClick(connectionId: string, x: number, y: number): void;
  onCreateNodeAt(worldX: number, worldY: number): void;
}

export interface PlanCanvasHandle {
  zoomBy(factor: number): void;
  fitToNodes(): void;
}

const MIN_SCALE = 0.15;
const MAX_SCALE = 3;
const FIT_MARGIN = 60;

function clampScale(scale: number): number {
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale));
}

function applyView(view: Viewport): void {
  const finite = Number.isFinite(view.x) && Number.isFinite(view.y) && Number.isFinite(view.scale);
  const next = finite ? { ...view, scale: clampScale(view.scale) } : { x: 0, y: 0, scale: 1 };
  useMapStore.getState().setViewport(next);
}

export const PlanCanvas = forwardRef<PlanCanvasHandle, PlanCanvasProps>(function PlanCanvas(_props, ref) {
  const host = useRef<HTMLDivElement>(null);
  const size = () => ({ w: host.current?.clientWidth ?? 0, h: host.current?.clientHeight ?? 0 });

  useImperativeHandle(
    ref,
    () => ({
      zoomBy(factor) {
        if (!host.current) return;
        const { w, h } = size();
        const v = useMapStore.getState().viewport;
        const scale = clampScale(v.scale * factor);
        applyView({
          x: w / 2 - ((w / 2 - v.x) / v.scale) * scale,
          y: h / 2 - ((h / 2 - v.y) / v.scale) * scale,
          scale,
        });
      },
      fitToNodes() {
        const nodes = Object.values(useMapStore.getState().nodes);
        if (!host.current || nodes.length === 0) return;
        let left = Infinity;
        let top = Infinity;
        let right = -Infinity;
        let bottom = -Infinity;
        for (const n of nodes) {
          const box = nodeBoxSize(n.type, n.title);
          left = Math.min(left, n.positionX - box.w);
          right = Math.max(right, n.positionX + box.w);
          top = Math.min(top, n.positionY - box.h);
          bottom = Math.max(bottom, n.positionY + box.h);
        }
        const { w, h } = size();
        const scale = clampScale(
          Math.min((w - 2 * FIT_MARGIN) / (right - left || 1), (h - 2 * FIT_MARGIN) / (bottom - top || 1)),
        );
        applyView({ x: w / 2 - ((left + right) / 2) * scale, y: h / 2 - ((top + bottom) / 2) * scale, scale });
      },
    }),
    [],
  );

  const focusNodeId = useMapStore((s) => s.focusNodeId);
  useEffect(() => {
    if (focusNodeId === null) return;
    const node = useMapStore.getState().nodes[focusNodeId];
    if (node && host.current) {
      const { w, h } = size();
      const { scale } = useMapStore.getState().viewport;
      applyView({ x: w / 2 - node.positionX * scale, y: h / 2 - node.positionY * scale, scale });
    }
    useMapStore.getState().setFocusNode(null);
  }, [focusNodeId]);

  return <div ref={host} data-testid="plan-canvas" style={{ position: 'absolute', inset: 0 }} />;
});
