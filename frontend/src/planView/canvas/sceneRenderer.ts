// The canvas's renderer: a PixiJS application drawing on demand, made and let
// go without a half-built one leaking or throwing.
import { Application } from 'pixi.js';
import { APP_DESTROY_OPTIONS } from '../../drawing/destroy';
import { limitBatchTextures, SOFTWARE_BATCH_TEXTURES } from './batchTextures';
import { RENDERER_MARKS } from './rendererMarks';
import { softwareWebGL } from './rendererKind';

/** Makes the renderer for a surface of the host's size; rejects when no WebGL renderer can be made. */
export async function startRenderer(host: HTMLElement, background: number): Promise<Application> {
  const app = new Application();
  performance.mark(RENDERER_MARKS.start);
  try {
    await app.init({
      width: host.clientWidth || 900,
      height: host.clientHeight || 600,
      background,
      antialias: !softwareWebGL(),
      resolution: window.devicePixelRatio || 1,
      autoDensity: true,
      preference: ['webgl'],
      // Frames are drawn when something asked for one (requestFrame), not on every display refresh:
      // a still map then costs nothing, which matters most where WebGL is rasterised in software.
      autoStart: false,
      sharedTicker: false,
      // The canvas finds what lies under the pointer through its spatial index (see spriteAt).
      eventFeatures: { move: false, globalMove: false, click: false, wheel: false },
    });
  } catch (error) {
    try {
      app.destroy(APP_DESTROY_OPTIONS, { children: true });
    } catch {
      // Nothing was built that could leak.
    }
    throw error;
  }
  performance.mark(RENDERER_MARKS.ready);
  if (softwareWebGL()) limitBatchTextures(app.renderer, SOFTWARE_BATCH_TEXTURES);
  return app;
}

/** Lets the renderer go, taking its surface out of `host`; `what` names the moment in the warning a failure gives. */
export function stopRenderer(app: Application, host: HTMLElement, what: string): void {
  try {
    if (app.canvas.parentElement === host) host.removeChild(app.canvas);
    app.destroy(APP_DESTROY_OPTIONS, { children: true });
  } catch (error) {
    console.warn(`[plan-canvas] ${what}:`, messageOf(error));
  }
}

export function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
