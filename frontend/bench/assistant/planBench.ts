// Figures for the assistant plan's model on a large map: parsing, ordering
// and resolving a 200-operation plan, and the preview of a structured map.
// Prints medians beside their floors; asserts nothing.
// Run: npx vite-node bench/assistant/planBench.ts
import type { MapRecord, NodeRecord } from '@common/records';
import { bareLoop, median, randomTree, report } from '../map/benchKit';
import { structuredLayout } from '../../src/map/layout';
import { mulberry32 } from '../../src/foundations/random';
import { orderPlanOperations, parsePlanProposals, planPreviewNodes, resolvePlan, type ProposalEvent } from '../../src/assistant/assistantPlan';
import { buildPlanPreviewModel } from '../../src/assistant/preview/previewModel';
import { foldTurnEvent, newTurn } from '../../src/assistant/session/turnEvents';

/** 200 proposals of every kind over the tree, new nodes partly hanging under each other in reverse order. */
function proposals(nodes: readonly NodeRecord[], seed = 11): ProposalEvent[] {
  const rand = mulberry32(seed);
  const pick = () => nodes[1 + Math.floor(rand() * (nodes.length - 1))];
  const out: ProposalEvent[] = [];
  for (let i = 0; i < 60; i++) {
    const parent = i % 3 === 0 || i === 59 ? { parentNodeId: pick().id } : { ref: `@${i + 1}` };
    out.push({ type: 'proposal', proposalType: 'node', title: `new ${i}`, alias: `@${i}`, ...parent });
  }
  for (let i = 0; i < 40; i++) out.push({ type: 'proposal', proposalType: 'move', nodeId: pick().id, newParentNodeId: pick().id });
  for (let i = 0; i < 40; i++) out.push({ type: 'proposal', proposalType: 'rename', nodeId: pick().id, title: `renamed ${i}` });
  for (let i = 0; i < 30; i++) out.push({ type: 'proposal', proposalType: 'link', nodeId: pick().id, toRef: `@${i}` });
  for (let i = 0; i < 20; i++) out.push({ type: 'proposal', proposalType: 'content', nodeId: pick().id, markdown: 'text', mode: i % 2 ? 'replace' : 'append' });
  for (let i = 0; i < 10; i++) out.push({ type: 'proposal', proposalType: 'delete', nodeId: pick().id });
  return out;
}

async function main() {
  const list = randomTree(10_000);
  const nodes = Object.fromEntries(list.map((n) => [n.id, n]));
  const map = (layoutMode: 'spatial' | 'structured'): MapRecord => ({
    id: 'bench',
    workspaceId: 'w',
    title: 'bench',
    layoutMode,
    rootNodeId: 'n0',
    createdAt: '',
    updatedAt: '',
  });
  const events = proposals(list);
  const bare = await median(15, () => bareLoop(Object.fromEntries(list.map((x) => [x.id, x]))));
  const { operations } = parsePlanProposals(events, nodes);
  const deletions = operations.filter((o) => o.kind === 'delete').map((o) => o.id);
  const ctx = (layoutMode: 'spatial' | 'structured') => ({
    map: map(layoutMode),
    nodes,
    connections: {},
    confirmedIds: new Set(deletions),
  });

  report('parsePlanProposals 200 events, 10000 nodes', await median(15, () => parsePlanProposals(events, nodes)), 'keying the nodes by id', bare);
  report('orderPlanOperations 200 operations', await median(15, () => orderPlanOperations(operations)), 'keying the nodes by id', bare);
  report('resolvePlan 200 operations, 10000 nodes', await median(15, () => resolvePlan(operations, ctx('structured'))), 'keying the nodes by id', bare);
  const resolved = resolvePlan(operations, ctx('structured')).operations;
  const layout = await median(9, () => structuredLayout(list, 'n0'));
  report(
    `planPreviewNodes structured, ${resolved.length} ops, 10000 nodes`,
    await median(9, () => planPreviewNodes(resolved, ctx('structured'))),
    'full structuredLayout',
    layout,
  );
  report(
    `planPreviewNodes spatial, ${resolved.length} ops, 10000 nodes`,
    await median(5, () => planPreviewNodes(resolved, ctx('spatial'))),
    'full structuredLayout',
    layout,
  );

  // The preview of a 50-operation plan, as the canvas asks for it after each change.
  const fifty = operations.slice(0, 50);
  const everyId = fifty.map((o) => o.id);
  const published = { turnKey: 1, status: 'ready' as const, operations: fifty, selectedIds: everyId, confirmedIds: everyId };
  for (const mode of ['spatial', 'structured'] as const) {
    const c = { ...ctx(mode), resolve: (id: string) => id };
    report(
      `buildPlanPreviewModel ${mode}, 50 ops, 10000 nodes`,
      await median(7, () => buildPlanPreviewModel(published, null, c)),
      mode === 'structured' ? 'full structuredLayout' : 'keying the nodes by id',
      mode === 'structured' ? layout : bare,
    );
  }

  // An answer streamed as 3,000 deltas, folded one event at a time as the panel does.
  const deltas = Array.from({ length: 3000 }, (_, i) => ({ type: 'delta', text: `word${i} ` }));
  const concat = await median(15, () => deltas.reduce((acc, d) => acc + d.text, ''));
  report(
    'folding 3000 deltas into a turn',
    await median(15, () => deltas.reduce((turn, d) => foldTurnEvent(turn, d, 1).turn, newTurn({ key: 1, question: 'q' }))),
    'concatenating the same texts',
    concat,
  );
}

void main();
