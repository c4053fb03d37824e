// Pointer input on the scene's canvas: a press and release close together is a click, a move hovers,
// a double click flies; every event wakes the frame loop, since the trackball reads the same events.
import { isClick, type PointerPoint } from './picking';

export interface PointerHandlers {
  wake(): void;
  click(at: PointerPoint): void;
  hover(at: PointerPoint | null): void;
  doubleClick(at: PointerPoint): void;
}

export class PointerInput {
  private readonly listeners: [string, EventListener][] = [];
  private pointerDown: PointerPoint | null = null;

  constructor(
    private readonly canvas: HTMLCanvasElement,
    handlers: PointerHandlers,
  ) {
    this.listen('pointerdown', (e) => {
      handlers.wake();
      this.pointerDown = this.pointerAt(e as PointerEvent);
    });
    this.listen('pointerup', (e) => {
      // The trackball's inertia goes on after a drag ends.
      handlers.wake();
      const up = this.pointerAt(e as PointerEvent);
      const down = this.pointerDown;
      this.pointerDown = null;
      if (isClick(down, up)) handlers.click(up);
    });
    this.listen('pointermove', (e) => {
      handlers.wake();
      handlers.hover(this.pointerAt(e as PointerEvent));
    });
    this.listen('pointerleave', () => handlers.hover(null));
    this.listen('dblclick', (e) => handlers.doubleClick(this.pointerAt(e as MouseEvent)));
    // The trackball reads the wheel and drags on its own; its next update must run in a frame.
    this.listen('wheel', () => handlers.wake());
  }

  dispose(): void {
    for (const [type, listener] of this.listeners) this.canvas.removeEventListener(type, listener);
    this.listeners.length = 0;
  }

  private pointerAt(event: MouseEvent): PointerPoint {
    const box = this.canvas.getBoundingClientRect();
    return { x: event.clientX - box.left, y: event.clientY - box.top };
  }

  private listen(type: string, listener: EventListener): void {
    this.canvas.addEventListener(type, listener);
    this.listeners.push([type, listener]);
  }
}
