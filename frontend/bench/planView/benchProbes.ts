// What the canvas benchmark measures inside the page, for any driver that can
// click and run a function in the page (Chromium through playwright, the
// shell's WebKitGTK window through WebDriver). Reads the canvas through its
// automation query only.
import { RENDERER_MARKS } from '../../src/planView/canvas/rendererMarks';

/** A page the probes can drive. */
export interface BenchPage {
  click(selector: string): Promise<void>;
  evaluate<R, A>(fn: (arg: A) => R | Promise<R>, arg: A): Promise<R>;
}

export interface OpenFigures {
  /** From the click to the parsed map data: the engine's reply. */
  reply: number;
  /** From the parsed map data to the first frame with sprites, the renderer's set-up left out. */
  total: number;
  /** Of which the page's work before the canvas starts (the editor around it). */
  page: number;
  /** And the canvas's own: from its renderer being ready (or the data, if later) to the frame. */
  canvas: number;
  /** The renderer's set-up (a WebGL context and its programs), the same for any map. */
  setup: number;
  /** From the click to the first frame with sprites, everything included. */
  click: number;
  /** The longest frame after the first while the rest of the view is filled in (0 when the first was whole). */
  longest: number;
  /** From the click to the frame that completes the view. */
  filled: number;
}

/** A change of view timed to its frame, and the frames that fill the view in after it. */
export interface ChangeFigures {
  /** From the input to the frame showing the change. */
  frame: number;
  /** The longest frame after it while the view is filled in (0 when that frame was whole). */
  longest: number;
  /** From the input to the frame that completes the view. */
  filled: number;
}


/** The page's frame timing, installed by installFillTiming. */
interface FillTiming {
  /**
   * Runs `then` once the current frame's work and rendering update are done: a task queued from within a
   * frame runs after them, where a frame callback's order against the canvas's own is not the page's to choose.
   */
  __benchAfterFrame(then: () => void): void;
  __benchFill(filling: () => boolean, from: number, done: (longest: number, filledAt: number) => void): void;
}

/**
 * Installs in the page the timing of a frame (__benchAfterFrame) and of the frames after `from` while the
 * canvas is still filling the view in: `done` gets the longest of them (0 when there were none) and the time
 * the last one ended.
 */
export async function installFillTiming(page: BenchPage): Promise<void> {
  await page.evaluate(() => {
    const afterFrame: FillTiming['__benchAfterFrame'] = (then) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        then();
      };
      channel.port2.postMessage(null);
    };
    const timing: FillTiming['__benchFill'] = (filling, from, done) => {
      let last = from;
      let longest = 0;
      const follow = () =>
        afterFrame(() => {
          const now = performance.now();
          longest = Math.max(longest, now - last);
          last = now;
          if (filling()) requestAnimationFrame(follow);
          else done(longest, now);
        });
      if (filling()) requestAnimationFrame(follow);
      else done(0, from);
    };
    Object.assign(window, { __benchAfterFrame: afterFrame, __benchFill: timing });
  }, undefined);
}

/** Opens a map from the list and times its first frame (the page's fill timing installed). */
export async function openMap(page: BenchPage, mapId: string): Promise<OpenFigures> {
  await page.click('[data-testid="nav-maps"]');
  return page.evaluate(
    ({ id, marks }) =>
      new Promise<OpenFigures>((resolve, reject) => {
        const selector = `[data-testid="map-card-${id}"] [data-testid="open-map-btn"]`;
        const started = performance.now();
        const waitForCard = () => {
          const button = document.querySelector<HTMLElement>(selector);
          if (button) open(button);
          else if (performance.now() - started > 20_000) reject(new Error(`no card for ${id}`));
          else setTimeout(waitForCard, 20);
        };
        const open = (button: HTMLElement) => {
          let arrived = 0;
          // The map's reply is in once the page has parsed its body.
          const json = Response.prototype.json;
          Response.prototype.json = async function (this: Response) {
            const body: unknown = await json.call(this);
            if (this.url.includes(`/maps/${id}`)) arrived = performance.now();
            return body;
          };
          performance.clearMarks(marks.start);
          performance.clearMarks(marks.ready);
          const t0 = performance.now();
          button.click();
          // Checked after each frame's work and rendering update: the time is the first frame's end.
          const { __benchAfterFrame: afterFrame } = window as unknown as FillTiming;
          const check = () => {
            const s = (window as unknown as { __tessarindScene?: { drawnCount(): number; filling?(): boolean } }).__tessarindScene;
            if (s && s.drawnCount() > 0) {
              const t = performance.now();
              Response.prototype.json = json;
              const at = (name: string) => performance.getEntriesByName(name, 'mark')[0]?.startTime ?? 0;
              const start = Math.max(at(marks.start), arrived);
              const ready = Math.max(at(marks.ready), arrived);
              const first = { click: t - t0, reply: arrived - t0, total: t - arrived - (ready - start), page: start - arrived, canvas: t - ready, setup: ready - start };
              // The frames that fill the rest of the view in, each timed.
              (window as unknown as FillTiming).__benchFill(() => !!s.filling?.(), t, (longest, at) => resolve({ ...first, longest, filled: at - t0 }));
            } else requestAnimationFrame(poll);
          };
          const poll = () => afterFrame(check);
          requestAnimationFrame(poll);
        };
        waitForCard();
      }),
    { id: mapId, marks: RENDERER_MARKS },
  );
}

/** Frame intervals of one run: the median and the longest, in ms. */
export interface FrameRun {
  median: number;
  max: number;
}

/**
 * Frame intervals of a bare WebGL canvas of the plan canvas's size and pixel density, laid over it in the
 * same page and cleared on every frame: the floor any canvas of that size pays in this web view.
 */
export async function bareCanvasFrames(page: BenchPage, frames = 90): Promise<FrameRun> {
  return page.evaluate((frames) => {
    const under = document.querySelector<HTMLCanvasElement>('[data-testid="plan-canvas"] canvas')!;
    const r = under.getBoundingClientRect();
    const density = window.devicePixelRatio || 1;
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(r.width * density);
    canvas.height = Math.round(r.height * density);
    Object.assign(canvas.style, { position: 'fixed', left: `${r.left}px`, top: `${r.top}px`, width: `${r.width}px`, height: `${r.height}px`, zIndex: '2147483647' });
    document.body.appendChild(canvas);
    const attributes = { antialias: false };
    const gl = (canvas.getContext('webgl2', attributes) ?? canvas.getContext('webgl', attributes)) as WebGLRenderingContext;
    return new Promise<FrameRun>((resolve) => {
      const times: number[] = [];
      let last = 0;
      let i = 0;
      const step = (t: number) => {
        // The first frames set the context up: not counted.
        if (last && i > 5) times.push(t - last);
        last = t;
        if (i++ >= frames + 5) {
          gl.getExtension('WEBGL_lose_context')?.loseContext();
          canvas.remove();
          times.sort((a, b) => a - b);
          resolve({ median: times[Math.floor(times.length / 2)], max: times[times.length - 1] });
          return;
        }
        const shade = 0.9 + (i % 2) * 0.05;
        gl.clearColor(shade, shade, shade, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
  }, frames);
}

/**
 * Frame intervals while the background is dragged one way, `step` px a frame along a diagonal (half as far
 * down as across) for `frames` frames. The pan runs through the view it starts from (the view is first
 * moved back half the way, untimed), and goes far beyond the area the canvas keeps drawn around the
 * surface, so it times the frames that take a new area, not only those that move the drawn one.
 */
export async function panFrames(page: BenchPage, step: number, frames = 90): Promise<FrameRun> {
  return page.evaluate(
    ({ step, frames }) => {
      const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="plan-canvas"] canvas')!;
      const r = canvas.getBoundingClientRect();
      const scene = (window as unknown as { __tessarindScene: { at(x: number, y: number): unknown } }).__tessarindScene;
      // A spot no node covers, so the press pans.
      const freeSpot = () => {
        for (let i = 0; i < 400; i++) {
          const x = r.left + 5 + (i % 20) * (r.width / 20);
          const y = r.top + 5 + Math.floor(i / 20) * (r.height / 20);
          if (!scene.at(x, y)) return { x, y };
        }
        return { x: r.left + 5, y: r.top + 5 };
      };
      const opts = (x: number, y: number) => ({ clientX: x, clientY: y, bubbles: true, button: 0, buttons: 1, pointerId: 1, isPrimary: true });
      const frame = () => new Promise<number>((done) => requestAnimationFrame(done));
      const dx = step;
      // Whole pixels, as a pointer moves.
      const dy = Math.round(step / 2);
      return (async () => {
        const back = freeSpot();
        canvas.dispatchEvent(new PointerEvent('pointerdown', opts(back.x, back.y)));
        canvas.dispatchEvent(new PointerEvent('pointermove', opts(back.x + (dx * frames) / 2, back.y + (dy * frames) / 2)));
        window.dispatchEvent(new PointerEvent('pointerup', opts(back.x + (dx * frames) / 2, back.y + (dy * frames) / 2)));
        for (let i = 0; i < 3; i++) await frame();
        const { x: sx, y: sy } = freeSpot();
        canvas.dispatchEvent(new PointerEvent('pointerdown', opts(sx, sy)));
        const times: number[] = [];
        let last = await frame();
        // A driver gives a script limited time (WebDriver here: 60 s): a very slow surface ends early, with
        // the frames it managed.
        const until = performance.now() + 40_000;
        for (let i = 1; i <= frames && performance.now() < until; i++) {
          canvas.dispatchEvent(new PointerEvent('pointermove', opts(sx - dx * i, sy - dy * i)));
          const t = await frame();
          times.push(t - last);
          last = t;
        }
        window.dispatchEvent(new PointerEvent('pointerup', opts(sx - dx * frames, sy - dy * frames)));
        times.sort((a, b) => a - b);
        return times.length > 0 ? { median: times[Math.floor(times.length / 2)], max: times[times.length - 1] } : { median: Number.NaN, max: Number.NaN };
      })();
    },
    { step, frames },
  );
}

/**
 * Runs `change` in the page (a click or a wheel) and times it to the frame showing it, then times every frame
 * after it until the view is filled in. The first frame at a new level of detail can cost far more than any
 * pan frame (sprites redrawn, shaders met for the first time compiled by software GL when first drawn): it
 * belongs to the change, not to a pan timed after it.
 */
async function timedChange(page: BenchPage, change: { fit: true } | { scale: number }): Promise<ChangeFigures> {
  return page.evaluate(
    (change) =>
      new Promise<ChangeFigures>((resolve) => {
        const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="plan-canvas"] canvas')!;
        const scene = (window as unknown as { __tessarindScene: { view(): { scale: number }; filling?(): boolean } }).__tessarindScene;
        const r = canvas.getBoundingClientRect();
        const t0 = performance.now();
        if ('fit' in change) document.querySelector<HTMLElement>('[data-testid="zoom-fit"]')!.click();
        else {
          canvas.dispatchEvent(
            new WheelEvent('wheel', {
              deltaY: Math.log(scene.view().scale / change.scale) / 0.0012,
              clientX: r.left + r.width / 2,
              clientY: r.top + r.height / 2,
              cancelable: true,
            }),
          );
        }
        // The canvas draws the change in its next frame: timed once that frame's work and rendering update
        // are done (a task queued from within the frame runs after them), not at the frame after, whose
        // callbacks would run the canvas's next filling step first.
        const timing = window as unknown as FillTiming;
        requestAnimationFrame(() =>
          timing.__benchAfterFrame(() => {
            const t = performance.now();
            timing.__benchFill(() => !!scene.filling?.(), t, (longest, at) => resolve({ frame: t - t0, longest, filled: at - t0 }));
          }),
        );
      }),
    change,
  );
}

/** Zooms the fitted map about its centre to `scale`, timed. */
export async function zoomFromFit(page: BenchPage, scale: number): Promise<ChangeFigures> {
  await page.click('[data-testid="zoom-fit"]');
  return timedChange(page, { scale });
}

/** Clicks Fit, timed. */
export async function fitFrom(page: BenchPage): Promise<ChangeFigures> {
  return timedChange(page, { fit: true });
}

/** Microseconds per hit query at random points of the surface. */
export async function hitMicros(page: BenchPage): Promise<number> {
  return page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="plan-canvas"] canvas')!;
    const r = canvas.getBoundingClientRect();
    const scene = (window as unknown as { __tessarindScene: { at(x: number, y: number): unknown } }).__tessarindScene;
    let seed = 1;
    const rand = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const n = 5000;
    const t0 = performance.now();
    for (let i = 0; i < n; i++) scene.at(r.left + rand() * r.width, r.top + rand() * r.height);
    return ((performance.now() - t0) / n) * 1000;
  }, undefined);
}

export interface MapFigures {
  open: OpenFigures;
  /** The wheel zooming the fitted map to 100 %. */
  zoom: ChangeFigures;
  /** The click on Fit at 100 %. */
  fitChange: ChangeFigures;
  /** One-way pans at 100 % and fitted. */
  full: FrameRun;
  fit: FrameRun;
  hit: number;
  /** A bare WebGL canvas over this map's, when asked for. */
  bare: FrameRun | null;
}

/** Pan steps in px a frame: a quick fling at 100 %, about a surface's width in all when fitted. */
const PAN_STEP = { full: 25, fit: 10 } as const;

/** Every figure of one map, on a page showing the map list. */
export async function measureMap(page: BenchPage, mapId: string, withBare = false): Promise<MapFigures> {
  await installFillTiming(page);
  const open = await openMap(page, mapId);
  const zoom = await zoomFromFit(page, 1);
  const full = await panFrames(page, PAN_STEP.full);
  const fitChange = await fitFrom(page);
  const fit = await panFrames(page, PAN_STEP.fit);
  const hit = await hitMicros(page);
  const bare = withBare ? await bareCanvasFrames(page) : null;
  return { open, zoom, fitChange, full, fit, hit, bare };
}
