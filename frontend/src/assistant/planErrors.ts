// The plan application's own failures. Their texts are fixed Italian in both
// languages, like the map clients' errors they sit beside.
import { EngineError } from '../foundations/api';

export function planTargetMissing(name: string): EngineError {
  return new EngineError(0, 'PLAN_TARGET_MISSING', `il nodo ${name} non c'è più`);
}

export function planNodeGone(name: string): EngineError {
  return new EngineError(404, 'NOT_FOUND', `il nodo ${name} non c'è più`);
}

export function planMapChanged(): EngineError {
  return new EngineError(0, 'MAP_CHANGED', "la mappa è cambiata durante l'applicazione del piano");
}

export function errorStatus(error: unknown): number | undefined {
  const s = (error as { status?: unknown } | null)?.status;
  return typeof s === 'number' ? s : undefined;
}

export function errorCode(error: unknown): string | undefined {
  const c = (error as { code?: unknown } | null)?.code;
  return typeof c === 'string' ? c : undefined;
}
