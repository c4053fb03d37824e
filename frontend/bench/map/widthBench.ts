// The title-width cache on maps with many distinct titles: a layout pass
// measures every title again, and a cache smaller than the map's titles
// turns each of those into a canvas measurement.
import { nodeBoxSize } from '../../src/map/layout';
import { medianOfReported, report } from './benchKit';

let measurements = 0;

/**
 * Node has no canvas: this stands in for one and counts its measurements.
 * It must be in place before the first text is measured.
 */
export function installCountingCanvas(): void {
  const context = {
    font: '',
    measureText(text: string) {
      measurements++;
      let width = 0;
      for (let i = 0; i < text.length; i++) width += 6 + (text.charCodeAt(i) % 3);
      return { width };
    },
  };
  (globalThis as { OffscreenCanvas?: unknown }).OffscreenCanvas = class {
    getContext() {
      return context;
    }
  };
}

export function widthCacheFigures(counts: readonly number[]): void {
  for (const count of counts) {
    const titles = Array.from({ length: count }, (_, i) => `ledger ${i} of the harbour`);
    for (const t of titles) nodeBoxSize('node', t);
    const plain = new Map(titles.map((t) => [t, t.length]));
    const bare = medianOfReported(9, () => {
      const t0 = performance.now();
      let sum = 0;
      for (const t of titles) sum += plain.get(t) ?? 0;
      return performance.now() - t0 + sum * 0;
    });
    const before = measurements;
    const pass = medianOfReported(9, () => {
      const t0 = performance.now();
      for (const t of titles) nodeBoxSize('node', t);
      return performance.now() - t0;
    });
    const misses = (measurements - before) / (9 * count);
    report(`box sizes of ${count} distinct titles, again`, pass, 'bare Map lookup per title', bare, ` | ${((pass * 1000) / count).toFixed(2)} µs/title, ${misses.toFixed(2)} measurements/title`);
  }
}
