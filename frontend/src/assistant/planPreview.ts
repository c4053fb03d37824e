// The plan preview as the canvas and the assistant panel use it.
export { planPreviewStore, currentPlanPreview, subscribePlanPreview, usePlanPreview } from './preview/previewStore';
export { buildPlanPreviewModel, PLAN_KIND_PRIORITY } from './preview/previewModel';
export type {
  PlanPreviewModel,
  PlanPreviewMark,
  PlanPreviewGhost,
  PublishedPlan,
  PreviewBox,
} from './preview/previewModel';
export { PlanPreviewOverlay } from './preview/PlanPreviewOverlay';
