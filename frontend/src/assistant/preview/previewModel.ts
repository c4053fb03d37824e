// What the canvas shows of a plan waiting for a decision: ghosts for new
// nodes, arrows for moves, brackets for links, marks on the nodes touched,
// the keys that stay lit, the area to frame and, for structured maps, where
// every node would sit once the plan applied.
import type { NodeRecord } from '@common/records';
import type { Curve, Pt } from '../../drawing/curves';
import { nodeBoxSize } from '../../map/layout';
import { visibleNodeIds } from '../../map/outline';
import { planPreviewNodes, planPreviewPositions, resolvePlan } from '../assistantPlan';
import {
  isAliasRef,
  type NodeRef,
  type PlanOperation,
  type PlanOperationKind,
  type PlanResolveContext,
  type SkipReason,
} from '../../map/planTypes';
import { arrowHead, branchCurve, labelSpot, linkBracket, type ArrowHead, type PreviewBox } from './previewGeometry';

export type { PreviewBox } from './previewGeometry';

/** The plan as the plan card publishes it to the canvas. */
export interface PublishedPlan {
  turnKey: number;
  status: 'ready' | 'applying' | 'applied';
  operations: PlanOperation[];
  selectedIds: string[];
  /** The selected destructive operations the user confirmed; the others would be skipped. */
  confirmedIds: string[];
}

export interface PlanPreviewGhost {
  opId: string;
  alias: string;
  title: string;
  parent: string;
  box: PreviewBox;
  branch: Curve;
}

export interface PlanPreviewArrow {
  opId: string;
  from: string;
  to: string;
  curve: Curve;
  head: ArrowHead;
}

export interface PlanPreviewBracket {
  opId: string;
  from: string;
  to: string;
  curve: Curve;
  apex: Pt;
}

export interface PlanPreviewMark {
  node: string;
  box: PreviewBox;
  kinds: PlanOperationKind[];
  primary: PlanOperationKind;
  struck: boolean;
}

export interface PlanPreviewModel {
  shown: { id: string; kind: PlanOperationKind; involved: string[] }[];
  skipped: { id: string; reason: SkipReason }[];
  selected: number;
  total: number;
  focused: string | null;
  ghosts: PlanPreviewGhost[];
  arrows: PlanPreviewArrow[];
  brackets: PlanPreviewBracket[];
  marks: PlanPreviewMark[];
  involved: string[];
  frame: { key: string; box: PreviewBox }[];
  layout: { id: string; parentId: string | null; x: number; y: number }[] | null;
}

/** Which kind a node touched by several operations shows first. */
export const PLAN_KIND_PRIORITY: readonly PlanOperationKind[] = ['delete', 'move', 'link', 'rename', 'content'];

const finite = (v: number) => (Number.isFinite(v) ? v : 0);

export function buildPlanPreviewModel(
  plan: PublishedPlan | null,
  focusOpId: string | null,
  context: PlanResolveContext,
): PlanPreviewModel | null {
  if (!plan || plan.status !== 'ready' || !context.map) return null;
  const selectedSet = new Set(plan.selectedIds);
  const selectedOps = plan.operations.filter((op) => selectedSet.has(op.id));
  if (selectedOps.length === 0) return null;
  const resolution = resolvePlan(selectedOps, { ...context, confirmedIds: new Set(plan.confirmedIds) });
  const applying = resolution.operations;
  if (applying.length === 0) return null;

  const resolve = context.resolve ?? ((id: string) => id);
  const keyOf = (ref: NodeRef) => (isAliasRef(ref) ? ref.alias : resolve(ref.nodeId));
  const focusedOp = focusOpId ? applying.find((op) => op.id === focusOpId) ?? null : null;
  const drawn = focusedOp ? [focusedOp] : applying;

  // Positions and the visible set, over the map as the plan would leave it (structured) or as it is (spatial).
  const placed = applying.filter((op) => op.kind !== 'delete');
  const structured = context.map.layoutMode === 'structured';
  const position = new Map<string, Pt>();
  let visible: Set<string>;
  let layout: PlanPreviewModel['layout'] = null;
  if (structured) {
    const records = planPreviewNodes(placed, context);
    layout = [];
    for (const n of Object.values(records)) {
      const p = { x: finite(n.positionX), y: finite(n.positionY) };
      position.set(n.id, p);
      layout.push({ id: n.id, parentId: n.parentId, ...p });
    }
    visible = visibleNodeIds(records);
  } else {
    for (const n of Object.values(context.nodes)) position.set(resolve(n.id), { x: n.positionX, y: n.positionY });
    for (const [alias, p] of planPreviewPositions(placed, context)) position.set(alias, p);
    visible = visibleNodeIds(context.nodes);
  }

  const nodeOps = new Map<string, Extract<PlanOperation, { kind: 'node' }>>();
  for (const op of applying) if (op.kind === 'node') nodeOps.set(op.alias, op);
  const current = (key: string): NodeRecord | undefined => context.nodes[key];
  const boxOf = (key: string): PreviewBox | null => {
    const p = position.get(key);
    if (!p || !Number.isFinite(p.x) || !Number.isFinite(p.y)) return null;
    const alias = nodeOps.get(key);
    const node = alias ? undefined : current(key);
    if (!alias && !node) return null;
    const size = alias ? nodeBoxSize('node', alias.title) : nodeBoxSize(node?.type, node?.title);
    return { x: p.x, y: p.y, w: size.w, h: size.h };
  };

  const obstacles: PreviewBox[] = [];
  for (const n of Object.values(context.nodes)) {
    const key = resolve(n.id);
    if (!visible.has(key)) continue;
    const box = boxOf(key);
    if (box) obstacles.push(box);
  }

  const involvedOf = (op: PlanOperation): string[] => {
    switch (op.kind) {
      case 'node':
        return [keyOf(op.parent)];
      case 'move': {
        const key = keyOf(op.node);
        const parentId = current(key)?.parentId;
        return [key, ...(parentId != null ? [resolve(parentId)] : []), keyOf(op.newParent)];
      }
      case 'link':
        return [keyOf(op.from), keyOf(op.to)];
      default:
        return [keyOf(op.node)];
    }
  };
  const shownInvolved = (op: PlanOperation) => (op.kind === 'node' ? [op.alias, ...involvedOf(op)] : involvedOf(op));

  const ghosts: PlanPreviewGhost[] = [];
  const ghostAliases = new Set<string>();
  const addGhost = (alias: string) => {
    const op = nodeOps.get(alias);
    if (!op || ghostAliases.has(alias)) return;
    // The nearest existing ancestor must be on view and open, else the ghost would float in a folded branch.
    const met = new Set<string>([alias]);
    let ref: NodeRef = op.parent;
    while (isAliasRef(ref)) {
      const parentOp = nodeOps.get(ref.alias);
      if (!parentOp || met.has(ref.alias)) return;
      met.add(ref.alias);
      ref = parentOp.parent;
    }
    const ancestor = current(resolve(ref.nodeId));
    if (!ancestor || !visible.has(resolve(ancestor.id)) || ancestor.collapsed) return;
    const parentKey = keyOf(op.parent);
    const box = boxOf(alias);
    const parentBox = boxOf(parentKey);
    if (!box || !parentBox) return;
    ghostAliases.add(alias);
    ghosts.push({ opId: op.id, alias, title: op.title, parent: parentKey, box, branch: branchCurve(parentBox, box) });
    obstacles.push(box);
  };

  const arrows: PlanPreviewArrow[] = [];
  const brackets: PlanPreviewBracket[] = [];
  const markKinds = new Map<string, PlanOperationKind[]>();
  for (const op of drawn) {
    if (op.kind === 'node') {
      addGhost(op.alias);
      continue;
    }
    for (const key of involvedOf(op)) {
      if (nodeOps.has(key)) continue;
      const kinds = markKinds.get(key) ?? [];
      if (!kinds.includes(op.kind)) kinds.push(op.kind);
      markKinds.set(key, kinds);
    }
    if (op.kind === 'move') {
      const from = keyOf(op.newParent);
      const to = keyOf(op.node);
      const a = boxOf(from);
      const b = boxOf(to);
      if (a && b) {
        const curve = branchCurve(a, b);
        arrows.push({ opId: op.id, from, to, curve, head: arrowHead(curve) });
      }
    } else if (op.kind === 'link') {
      const from = keyOf(op.from);
      const to = keyOf(op.to);
      const a = boxOf(from);
      const b = boxOf(to);
      if (a && b) {
        const curve = linkBracket(a, b, obstacles);
        brackets.push({ opId: op.id, from, to, curve, apex: labelSpot(curve, obstacles) });
      }
    }
  }
  if (focusedOp) for (const key of shownInvolved(focusedOp)) if (nodeOps.has(key)) addGhost(key);

  const frame: PlanPreviewModel['frame'] = [];
  for (const op of applying) {
    for (const key of shownInvolved(op)) {
      const box = boxOf(key);
      if (box) frame.push({ key, box });
    }
  }

  const marks: PlanPreviewMark[] = [];
  for (const [node, kinds] of markKinds) {
    const box = boxOf(node);
    if (!box) continue;
    const primary = PLAN_KIND_PRIORITY.find((k) => kinds.includes(k)) ?? kinds[0];
    marks.push({ node, box, kinds, primary, struck: primary === 'delete' });
  }

  return {
    shown: applying.map((op) => ({ id: op.id, kind: op.kind, involved: shownInvolved(op) })),
    skipped: resolution.skipped.map((s) => ({ id: s.operation.id, reason: s.reason })),
    selected: selectedOps.length,
    total: plan.operations.length,
    focused: focusedOp?.id ?? null,
    ghosts,
    arrows,
    brackets,
    marks,
    involved: [...new Set(drawn.flatMap(shownInvolved))],
    frame,
    layout,
  };
}
