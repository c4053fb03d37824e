import { describe, expect, it } from 'vitest';
import type { MapRecord, NodeRecord } from '@common/records';
import { node, root } from '../../map/test/fixtures';
import { parsePlanProposals, type PlanResolveContext, type ProposalEvent } from '../assistantPlan';
import {
  arrowHead,
  branchCurve,
  dashPolyline,
  LABEL_PARAMETERS,
  labelSpot,
  linkBracket,
  roundedRectOutline,
  type PreviewBox,
} from './previewGeometry';
import { buildPlanPreviewModel, type PublishedPlan } from './previewModel';

const box = (x: number, y: number, w = 100, h = 40): PreviewBox => ({ x, y, w, h });

describe('preview geometry', () => {
  it.each<[string, PreviewBox, PreviewBox, object]>([
    ['side by side: leaves right, reach at least 40', box(0, 0), box(300, 10), { start: { x: 50, y: 0 }, c1: { x: 150, y: 0 }, end: { x: 250, y: 10 } }],
    ['a short gap: the reach is the gap itself', box(0, 0), box(130, 0), { start: { x: 50, y: 0 }, c1: { x: 80, y: 0 }, c2: { x: 50, y: 0 } }],
    ['to the left: the sign follows dx', box(0, 0), box(-300, 0), { start: { x: -50, y: 0 }, end: { x: -250, y: 0 } }],
    ['stacked: the vertical form', box(0, 0), box(10, 200), { start: { x: 0, y: 20 }, c1: { x: 0, y: 100 }, end: { x: 10, y: 180 } }],
    ['overlapping boxes: centre to centre through the middle x', box(0, 0), box(20, 10), { start: { x: 0, y: 0 }, c1: { x: 10, y: 0 }, c2: { x: 10, y: 10 }, end: { x: 20, y: 10 } }],
    ['wide apart in y but touching in x: the vertical form second', box(0, 0, 400, 40), box(100, 60), { start: { x: 0, y: 20 }, end: { x: 100, y: 40 } }],
  ])('branch curve: %s', (_name, a, b, expected) => {
    expect(branchCurve(a, b)).toMatchObject(expected);
  });

  it('puts the arrow head one unit back from the end, 10 wide and 9 deep', () => {
    const head = arrowHead({ start: { x: 0, y: 0 }, c1: { x: 0, y: 0 }, c2: { x: 50, y: 0 }, end: { x: 100, y: 0 } });
    expect(head).toEqual({ tip: { x: 99, y: 0 }, a: { x: 90, y: 5 }, b: { x: 90, y: -5 } });
    // A degenerate end tangent falls back to the chord.
    const flat = arrowHead({ start: { x: 0, y: 100 }, c1: { x: 0, y: 0 }, c2: { x: 0, y: 0 }, end: { x: 0, y: 0 } });
    expect(flat.tip.y).toBeCloseTo(1);
  });

  it('brackets take the first clear side in the order left, bottom, top, right', () => {
    // Stacked boxes: bottom and top would cross the other box, so only left and right can clear.
    const a = box(0, 0);
    const b = box(0, 100);
    expect(linkBracket(a, b, []).c1.x).toBe(-50 - 52);
    const onTheLeft = box(-90, 50, 60, 200);
    expect(linkBracket(a, b, [onTheLeft]).c1.x).toBe(50 + 52);
    // Blocked everywhere: the first side that clears the two ends alone.
    expect(linkBracket(a, b, [onTheLeft, box(90, 50, 60, 200)]).c1.x).toBe(-102);
    // Side by side on one line: the left bulge would run back through both, so the bracket goes below, else above.
    const c = box(200, 0);
    expect(linkBracket(a, c, []).c1.y).toBe(20 + 52);
    expect(linkBracket(a, c, [box(100, 60, 300, 40)]).c1.y).toBe(-20 - 52);
  });

  it('places a link label at the middle, else the first clear parameter, else the middle', () => {
    expect(LABEL_PARAMETERS.slice(0, 5)).toEqual([0.5, 0.45, 0.55, 0.4, 0.6]);
    expect(LABEL_PARAMETERS.at(-1)).toBe(0.9);
    const line = { start: { x: 0, y: 0 }, c1: { x: 0, y: 0 }, c2: { x: 1000, y: 0 }, end: { x: 1000, y: 0 } };
    const mid = labelSpot(line, []);
    const blocked = labelSpot(line, [box(mid.x, 0, 40, 40)]);
    expect(blocked.x).not.toBeCloseTo(mid.x);
    expect(Math.abs(blocked.x - mid.x)).toBeGreaterThanOrEqual(48 - 1e-9);
    expect(labelSpot(line, [box(500, 0, 5000, 40)])).toEqual(mid);
  });

  it('cuts dashes along a polyline, dash first, keeping a last partial dash of two points', () => {
    const dashes = dashPolyline([{ x: 0, y: 0 }, { x: 12, y: 0 }], 4, 5);
    expect(dashes).toEqual([
      [{ x: 0, y: 0 }, { x: 4, y: 0 }],
      [{ x: 9, y: 0 }, { x: 12, y: 0 }],
    ]);
    const outline = roundedRectOutline(box(0, 0, 100, 40), 8);
    expect(outline[0]).toEqual(outline.at(-1));
    expect(outline.every((p) => Math.abs(p.x) <= 50 + 1e-9 && Math.abs(p.y) <= 20 + 1e-9)).toBe(true);
  });
});

const p = (proposalType: string, fields: Record<string, unknown> = {}): ProposalEvent => ({ type: 'proposal', proposalType, ...fields });

function mapOf(layoutMode: 'spatial' | 'structured' = 'spatial'): MapRecord {
  return { id: 'm1', workspaceId: 'w', title: 'M', layoutMode, rootNodeId: 'R', createdAt: '', updatedAt: '' };
}

function ctx(nodes: NodeRecord[], layoutMode: 'spatial' | 'structured' = 'spatial'): PlanResolveContext {
  return { map: mapOf(layoutMode), nodes: Object.fromEntries(nodes.map((n) => [n.id, n])), connections: {}, resolve: (id) => id };
}

function published(events: ProposalEvent[], selected?: string[]): PublishedPlan {
  const operations = parsePlanProposals(events).operations;
  const selectedIds = selected ?? operations.map((o) => o.id);
  return { turnKey: 1, status: 'ready', operations, selectedIds, confirmedIds: selectedIds };
}

const R = root('R', { positionX: 0, positionY: 0 });
const A = node('A', 'R', { title: 'Alpha', positionX: 300, positionY: -100 });
const B = node('B', 'R', { title: 'Beta', positionX: 300, positionY: 100 });
const nodes = [R, A, B];

describe('buildPlanPreviewModel', () => {
  it('shows nothing without a ready plan, a map or a selection', () => {
    const plan = published([p('node', { title: 'N', alias: '@1', parentNodeId: 'A' })]);
    expect(buildPlanPreviewModel(null, null, ctx(nodes))).toBeNull();
    expect(buildPlanPreviewModel({ ...plan, status: 'applied' }, null, ctx(nodes))).toBeNull();
    expect(buildPlanPreviewModel(plan, null, { ...ctx(nodes), map: null })).toBeNull();
    expect(buildPlanPreviewModel({ ...plan, selectedIds: [] }, null, ctx(nodes))).toBeNull();
  });

  it('previews a selected deletion as confirmed, struck and marked delete over rename', () => {
    const plan = published([p('rename', { nodeId: 'A', title: 'New' }), p('delete', { nodeId: 'A' })]);
    const model = buildPlanPreviewModel(plan, null, ctx(nodes));
    expect(model?.marks).toEqual([expect.objectContaining({ node: 'A', kinds: ['rename', 'delete'], primary: 'delete', struck: true })]);
    const onlyDelete = buildPlanPreviewModel({ ...plan, selectedIds: ['delete:2'] }, null, ctx(nodes));
    expect(onlyDelete?.shown.map((s) => s.id)).toEqual(['delete:2']);
    const unconfirmed = buildPlanPreviewModel({ ...plan, confirmedIds: [] }, null, ctx(nodes));
    expect(unconfirmed?.skipped).toEqual([{ id: 'delete:2', reason: 'unconfirmed' }]);
  });

  it('draws a chain of new nodes, the second branching from the first ghost', () => {
    const plan = published([
      p('node', { title: 'One', alias: '@1', parentNodeId: 'A' }),
      p('node', { title: 'Two', alias: '@2', ref: '@1' }),
    ]);
    const model = buildPlanPreviewModel(plan, null, ctx(nodes));
    expect(model?.ghosts.map((g) => [g.alias, g.parent])).toEqual([['@1', 'A'], ['@2', '@1']]);
    const [one, two] = model!.ghosts;
    expect(two.branch.start.x).toBeCloseTo(one.box.x + one.box.w / 2);
    expect(model?.involved).toEqual(['@1', 'A', '@2']);
    expect(model?.marks).toEqual([]);
  });

  it('gives no ghost under a collapsed node or a hidden one, but still counts the operation', () => {
    const folded = [R, node('A', 'R', { collapsed: true, positionX: 300 }), node('C', 'A', { positionX: 600 }), B];
    const plan = published([
      p('node', { title: 'Under A', alias: '@1', parentNodeId: 'A' }),
      p('node', { title: 'Under C', alias: '@2', parentNodeId: 'C' }),
      p('node', { title: 'Under B', alias: '@3', parentNodeId: 'B' }),
    ]);
    const model = buildPlanPreviewModel(plan, null, ctx(folded));
    expect(model?.ghosts.map((g) => g.alias)).toEqual(['@3']);
    expect(model?.selected).toBe(3);
    expect(model?.shown).toHaveLength(3);
  });

  it('marks a move on the node, its old parent and its new parent, with an arrow from the new parent', () => {
    const withChild = [...nodes, node('C', 'A', { positionX: 600, positionY: -100 })];
    const model = buildPlanPreviewModel(published([p('move', { nodeId: 'C', newParentNodeId: 'B' })]), null, ctx(withChild));
    expect(model?.marks.map((m) => [m.node, m.primary]).sort()).toEqual([['A', 'move'], ['B', 'move'], ['C', 'move']]);
    expect(model?.arrows).toEqual([expect.objectContaining({ from: 'B', to: 'C' })]);
  });

  it('focusing a link to a new node draws that bracket and ghost alone, yet frames the whole plan', () => {
    const plan = published([
      p('node', { title: 'New', alias: '@1', parentNodeId: 'B' }),
      p('rename', { nodeId: 'R', title: 'Root' }),
      p('link', { nodeId: 'A', toRef: '@1' }),
    ]);
    const model = buildPlanPreviewModel(plan, 'link:3', ctx(nodes));
    expect(model?.focused).toBe('link:3');
    expect(model?.brackets.map((b) => [b.from, b.to])).toEqual([['A', '@1']]);
    expect(model?.ghosts.map((g) => g.alias)).toEqual(['@1']);
    expect(model?.marks.map((m) => m.node)).toEqual(['A']);
    expect(new Set(model?.frame.map((f) => f.key))).toEqual(new Set(['@1', 'B', 'R', 'A']));
  });

  it('lays a structured map out around the ghosts, keeping a node to be deleted in place', () => {
    const plan = published([p('node', { title: 'New', alias: '@1', parentNodeId: 'A' }), p('delete', { nodeId: 'B' })]);
    const model = buildPlanPreviewModel(plan, null, ctx(nodes, 'structured'));
    const ids = model?.layout?.map((e) => e.id);
    expect(ids).toEqual(expect.arrayContaining(['R', 'A', 'B', '@1']));
    expect(model?.ghosts).toHaveLength(1);
  });
});
