// The three zoom bands and their hysteresis: a band changes only to a neighbour, and only once the camera is
// clearly past the threshold, so a camera resting near one does not flicker between two.

export type CosmoBand = 'galassia' | 'sistema' | 'pianeta';

/** The band after one frame at `distance` from the controls' target; at most one step per frame. */
export function nextBand(band: CosmoBand, distance: number): CosmoBand {
  if (!Number.isFinite(distance)) return band;
  switch (band) {
    case 'galassia':
      return distance < 950 ? 'sistema' : band;
    case 'sistema':
      if (distance > 1050) return 'galassia';
      return distance < 360 ? 'pianeta' : band;
    case 'pianeta':
      return distance > 400 ? 'sistema' : band;
  }
}

/** Planets shrink while the whole galaxy is in view. */
export function planetScale(band: CosmoBand): number {
  return band === 'galassia' ? 0.45 : 1;
}

export const moonsShown = (band: CosmoBand): boolean => band === 'pianeta';
