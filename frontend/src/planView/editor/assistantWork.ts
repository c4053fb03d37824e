// What the editor learns from the assistant: the changes of a ready plan that
// are not applied yet, and whether a stored assistant turn was brought back
// for a map.
import { planPreviewStore } from '../../assistant/preview/previewStore';
import { assistantSessionStore } from '../../assistant/session/sessionStore';

/** Pending changes of the published plan (its operations while it is ready). */
export function usePendingPlanChanges(): number {
  return planPreviewStore((s) => (s.plan?.status === 'ready' ? s.plan.operations.length : 0));
}

/** Hydrates the assistant session for a map; true when it holds a turn of that map afterwards. */
export function restoreAssistantTurn(mapId: string): boolean {
  const session = assistantSessionStore.getState();
  session.hydrateMap(mapId);
  const after = assistantSessionStore.getState();
  return after.mapId === mapId && after.turn !== null;
}
