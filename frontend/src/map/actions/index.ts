// The actions that change the open map, one module per family. Each action
// asks the engine first, applies the answer, and pushes one undo entry whose
// steps ask the engine again. A refusal or a failure changes nothing and
// pushes no entry; replies that arrive after the user opened another map are
// dropped.
import type { EditingActions, StoreRoutines } from '../storeTypes';
import { arrangeActions } from './arrange';
import { connectionActions } from './connections';
import { discoveryActions } from './discovery';
import { fieldActions } from './fields';
import { createActionKit } from './kit';
import { nodeActions } from './nodes';
import { structureActions } from './structure';

export function createEditingActions(r: StoreRoutines): EditingActions {
  const kit = createActionKit(r);
  return {
    ...nodeActions(kit),
    ...fieldActions(kit),
    ...structureActions(kit),
    ...arrangeActions(kit),
    ...connectionActions(kit),
    ...discoveryActions(kit),
  };
}
