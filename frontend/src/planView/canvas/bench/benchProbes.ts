// What the canvas benchmark measures inside the page, for any driver that can
// click and run a function in the page (Chromium through playwright, the
// shell's WebKitGTK window through WebDriver). Reads the canvas through its
// automation query only.
import { RENDERER_MARKS } from '../rendererMarks';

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
}


/** Opens a map from the list and times its first frame. */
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
          const poll = () => {
            const s = (window as unknown as { __tessarindScene?: { drawnCount(): number } }).__tessarindScene;
            if (s && s.drawnCount() > 0) {
              requestAnimationFrame(() => {
                const t = performance.now();
                Response.prototype.json = json;
                const at = (name: string) => performance.getEntriesByName(name, 'mark')[0]?.startTime ?? 0;
                const start = Math.max(at(marks.start), arrived);
                const ready = Math.max(at(marks.ready), arrived);
                resolve({ reply: arrived - t0, total: t - arrived - (ready - start), page: start - arrived, canvas: t - ready, setup: ready - start });
              });
            } else requestAnimationFrame(poll);
          };
          requestAnimationFrame(poll);
        };
        waitForCard();
      }),
    { id: mapId, marks: RENDERER_MARKS },
  );
}

/** Median interval between frames while the background is dragged one step per frame. */
export async function panFrameMs(page: BenchPage, frames = 90): Promise<number> {
  return page.evaluate((frames) => {
    const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="plan-canvas"] canvas')!;
    const r = canvas.getBoundingClientRect();
    // Start on a spot no node covers, so the press pans.
    const scene = (window as unknown as { __tessarindScene: { at(x: number, y: number): unknown } }).__tessarindScene;
    let sx = r.left + 5;
    let sy = r.top + 5;
    for (let i = 0; i < 400 && scene.at(sx, sy); i++) {
      sx = r.left + 5 + (i % 20) * (r.width / 20);
      sy = r.top + 5 + Math.floor(i / 20) * (r.height / 20);
    }
    const opts = (x: number, y: number) => ({ clientX: x, clientY: y, bubbles: true, button: 0, buttons: 1, pointerId: 1, isPrimary: true });
    canvas.dispatchEvent(new PointerEvent('pointerdown', opts(sx, sy)));
    return new Promise<number>((resolve) => {
      const times: number[] = [];
      let last = 0;
      let i = 0;
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        window.dispatchEvent(new PointerEvent('pointerup', opts(sx, sy)));
        times.sort((a, b) => a - b);
        resolve(times.length > 0 ? times[Math.floor(times.length / 2)] : Number.NaN);
      };
      // A driver gives a script limited time (WebDriver: 30 s): a very slow surface ends early, with
      // the frames it managed.
      setTimeout(finish, 20_000);
      const step = (t: number) => {
        if (done) return;
        if (last) times.push(t - last);
        last = t;
        if (i++ >= frames) {
          finish();
          return;
        }
        // Back and forth over 300 px so the pan keeps bringing other nodes on screen.
        const dx = 10 + (i % 60 < 30 ? i % 30 : 30 - (i % 30)) * 10;
        canvas.dispatchEvent(new PointerEvent('pointermove', opts(sx + dx, sy + dx / 2)));
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
  }, frames);
}

/** Fits the map to the surface, then zooms about its centre to `target` unless it is 'fit'. */
export async function setScale(page: BenchPage, target: number | 'fit'): Promise<void> {
  await page.click('[data-testid="zoom-fit"]');
  if (target === 'fit') return;
  await page.evaluate((target) => {
    const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="plan-canvas"] canvas')!;
    const scale = (window as unknown as { __tessarindScene: { view(): { scale: number } } }).__tessarindScene.view().scale;
    const r = canvas.getBoundingClientRect();
    canvas.dispatchEvent(
      new WheelEvent('wheel', { deltaY: Math.log(scale / target) / 0.0012, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, cancelable: true }),
    );
  }, target);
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
  full: number;
  fit: number;
  hit: number;
}

/** Every figure of one map, on a page showing the map list. */
export async function measureMap(page: BenchPage, mapId: string): Promise<MapFigures> {
  const open = await openMap(page, mapId);
  await setScale(page, 1);
  const full = await panFrameMs(page);
  await setScale(page, 'fit');
  const fit = await panFrameMs(page);
  const hit = await hitMicros(page);
  return { open, full, fit, hit };
}
