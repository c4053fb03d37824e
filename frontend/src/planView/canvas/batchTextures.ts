// How many textures one batched draw may sample on a software rasteriser.
// There a shader is compiled again for every combination of the states of the
// textures bound to its samplers (size class, filtering) when first drawn
// with it. The renderer's batch shader declares one sampler per texture unit
// (sixteen here), so titles, boxes and edge pictures landing in different
// units as the view changes met new combinations for a long while: the first
// zoom to where titles show took close to a second in one frame, and pans
// stalled on later ones. With two samplers the combinations are few and all
// met within the first frames; the price, a draw call every other title, is
// small beside that.
import type { Renderer } from 'pixi.js';

export const SOFTWARE_BATCH_TEXTURES = 2;

interface BatchLimits {
  limits?: { maxBatchableTextures?: number };
  graphicsContext?: { batcher?: { _updateMaxTextures?(count: number): void } };
  renderPipes?: { graphics?: { contextChange?(): void } };
}

/** Caps the textures per batch of a renderer not yet drawn with; a lower limit already set stays. */
export function limitBatchTextures(renderer: Renderer, count: number): void {
  const r = renderer as unknown as BatchLimits;
  const limits = r.limits;
  if (!limits || typeof limits.maxBatchableTextures !== 'number' || limits.maxBatchableTextures <= count) return;
  limits.maxBatchableTextures = count;
  // The shaders for batches and for large graphics were made for the old limit when the renderer
  // started, and are compiled only when first drawn with: made again for this one.
  r.graphicsContext?.batcher?._updateMaxTextures?.(count);
  r.renderPipes?.graphics?.contextChange?.();
}
