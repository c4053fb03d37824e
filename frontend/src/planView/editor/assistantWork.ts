// What the editor learns from the assistant: the changes of a ready plan that
// are not applied yet, and whether a stored assistant turn was brought back
// for a map. Until the assistant joins the page there is neither.

/** Pending changes of the published plan (its operations while it is ready). */
export function usePendingPlanChanges(): number {
  return 0;
}

/** Restores the stored assistant turn of a map; true when one came back. */
export function restoreAssistantTurn(_mapId: string): boolean {
  return false;
}
