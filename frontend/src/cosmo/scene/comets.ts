// A proposal comet's animation state: it fades in while its proposal is pending and out once decided; the
// arc pulses and its head runs back and forth along it.

export const COMET_SEGMENTS = 24;
export const COMET_FADE_RATE = 3;
export const COMET_SHOWN_ABOVE = 0.02;
export const COMET_GONE_AT = 0.03;

/** The next fade, moving toward 1 (pending) or 0 by min(1, 3·step) of the gap. */
export function stepFade(fade: number, pending: boolean, step: number): number {
  const target = pending ? 1 : 0;
  return fade + (target - fade) * Math.min(1, COMET_FADE_RATE * Math.max(0, step));
}

export const cometPulse = (time: number): number => 0.75 + 0.25 * Math.sin(3.2 * time);

/** Position of the head along the arc (0..1) at `time`: out and back at 0.22 of the arc per second. */
export function cometHeadAt(time: number): number {
  const h = (((0.22 * time) % 2) + 2) % 2;
  return h < 1 ? h : 2 - h;
}
