// Gives the map store its plan application as soon as the page loads, so
// that `applyPlan` works whenever a map can be open.
import { registerPlanApplier } from '../map/mapStore';
import { applyPlan } from './planApply';

registerPlanApplier(applyPlan);
