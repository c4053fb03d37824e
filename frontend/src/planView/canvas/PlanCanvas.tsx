// React binding of the plan canvas: mounts the scene into its div, keeps the
// latest callbacks, exposes zoom and fit, and shows why when WebGL is missing.
import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from 'react';
import { useTranslate } from '../../foundations/i18n';
import { installInteraction } from './interaction';
import { PlanScene, type CanvasCallbacks } from './planScene';
import { installSceneQuery } from './sceneQuery';

export type PlanCanvasProps = CanvasCallbacks;

const ERROR_STYLE = {
  margin: 24,
  padding: '12px 16px',
  maxWidth: 520,
  borderRadius: 8,
  border: '1px solid var(--border-strong)',
  background: 'var(--bg-surface)',
  color: 'var(--text-secondary)',
  fontSize: 13,
} as const;

export interface PlanCanvasHandle {
  zoomBy(factor: number): void;
  fitToNodes(): void;
}

export const PlanCanvas = forwardRef<PlanCanvasHandle, PlanCanvasProps>(function PlanCanvas(props, ref) {
  const t = useTranslate();
  const hostRef = useRef<HTMLDivElement>(null);
  const sceneRef = useRef<PlanScene | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const [failed, setFailed] = useState(false);

  // One handle for the canvas's whole life: a host that keeps it in state (a callback ref) would otherwise
  // get a new one on every render and render again without end.
  useImperativeHandle(
    ref,
    () => ({
      zoomBy: (factor) => sceneRef.current?.zoomBy(factor),
      fitToNodes: () => sceneRef.current?.fitToNodes(),
    }),
    [],
  );

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const scene = new PlanScene(host, () => propsRef.current);
    sceneRef.current = scene;
    let removeQuery = () => undefined as void;
    scene
      .init((s) => {
        const removeInteraction = installInteraction(s);
        removeQuery = installSceneQuery(s);
        return removeInteraction;
      })
      .catch((error: unknown) => {
        if (scene.isUnmounted) return;
        console.warn('[plan-canvas] init:', error instanceof Error ? error.message : String(error));
        setFailed(true);
      });
    return () => {
      removeQuery();
      scene.destroy();
      if (sceneRef.current === scene) sceneRef.current = null;
    };
  }, []);

  return (
    <div ref={hostRef} data-testid="plan-canvas" style={{ position: 'absolute', inset: 0, overflow: 'hidden' }}>
      {failed && (
        <div data-testid="plan-canvas-error" role="alert" style={ERROR_STYLE}>
          {t('plan.canvasUnavailable')}
        </div>
      )}
    </div>
  );
});
