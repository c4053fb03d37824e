// The assistant plan's model in one import: parsing, order, resolution,
// preview positions, undo actions and texts. Nothing here calls the engine
// or writes a store.
export * from '../map/planTypes';
export { parsePlanProposals, isDestructiveContent, DELETION_LOSS } from './planParse';
export { orderPlanOperations } from './planOrder';
export { resolvePlan, defaultPlanSelection } from './planResolve';
export { planPreviewNodes, planPreviewPositions, nextSiblingIndex } from './planPreviewNodes';
export { planUndoActions } from './planUndoActions';
export {
  planOperationLabel,
  skipReasonLabel,
  skipReasonsSummary,
  undoActionLabel,
  deletionLoss,
  replacementLoss,
  type DeletionLoss,
} from './planTexts';
