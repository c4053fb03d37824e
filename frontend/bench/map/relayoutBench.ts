// The store's structured relayout after one rename and during a drag, and the
// copy of the nodes every store change makes, at map sizes up to 100,000.
import type { MapRecord, NodeRecord } from '@common/records';
import { IncrementalStructuredLayout } from '../../src/map/incrementalLayout';
import { structuredLayout } from '../../src/map/layout';
import { PositionSaves } from '../../src/map/positionSaves';
import { SiblingOrderSaves } from '../../src/map/siblingOrderSaves';
import type { MapState } from '../../src/map/storeTypes';
import { createStructuredRelayout } from '../../src/map/structuredRelayout';
import { bareLoop, median, medianOfReported, randomTree, report } from './benchKit';

/** The relayout on a bare state holder: no views, no engine, positions never sent. */
function relayoutRig(list: NodeRecord[]) {
  const indexes = new Map<string, number>();
  const nodes: Record<string, NodeRecord> = {};
  for (const n of list) {
    const at = indexes.get(n.parentId ?? '') ?? 0;
    indexes.set(n.parentId ?? '', at + 1);
    nodes[n.id] = { ...n, siblingIndex: at };
  }
  const map = { id: 'bench', rootNodeId: 'n0', layoutMode: 'structured' } as MapRecord;
  let state = { map, nodes, dragStart: {} } as unknown as MapState;
  const relayout = createStructuredRelayout({
    get: () => state,
    set: (partial) => {
      state = { ...state, ...(typeof partial === 'function' ? partial(state) : partial) };
    },
    positions: new PositionSaves({ send: async () => undefined, failed: () => undefined, delayMs: 1e9 }),
    order: new SiblingOrderSaves({ sendIndex: async () => undefined, storedNodes: async () => [], failed: () => undefined }),
  });
  relayout(); // the first pass places every node
  return {
    relayout,
    get nodes() {
      return state.nodes;
    },
    change(id: string, fields: Partial<NodeRecord>) {
      state = { ...state, nodes: { ...state.nodes, [id]: { ...state.nodes[id], ...fields } } };
    },
  };
}

export async function relayoutFigures(sizes: readonly number[]): Promise<void> {
  for (const n of sizes) {
    const rig = relayoutRig(randomTree(n));
    const runs = n > 50_000 ? 9 : 21;
    const full = await median(runs, () => structuredLayout(Object.values(rig.nodes), 'n0'));
    const bare = await median(runs, () => bareLoop(rig.nodes));
    // A different node each run, its title one word longer or shorter.
    let k = 0;
    const rename = medianOfReported(runs, () => {
      const id = `n${(k++ * 7919) % n}`;
      const title = rig.nodes[id].title;
      rig.change(id, { title: title.endsWith(' dock') ? title.slice(0, -5) : `${title} dock` });
      const t0 = performance.now();
      rig.relayout();
      return performance.now() - t0;
    });
    report(`relayout after one rename, ${n} nodes`, rename, 'full structuredLayout', full);
    report(`relayout after one rename, ${n} nodes`, rename, 'bare loop over the nodes', bare);
    const copy = await median(runs, () => ({ ...rig.nodes }));
    report(`store copy of the nodes, ${n} nodes`, copy, 'bare loop over the nodes', bare);
    // What a rename costs the kept layout itself, without the store copy that a pass's update makes.
    const kept = new IncrementalStructuredLayout();
    kept.layout(rig.nodes, 'n0');
    const layoutOnly = medianOfReported(runs, () => {
      const id = `n${(k++ * 7919) % n}`;
      const title = rig.nodes[id].title;
      rig.change(id, { title: title.endsWith(' dock') ? title.slice(0, -5) : `${title} dock` });
      const t0 = performance.now();
      kept.layout(rig.nodes, 'n0');
      return performance.now() - t0;
    });
    report(`kept layout after one rename, ${n} nodes`, layoutOnly, 'store copy of the nodes', copy);
    // A drag step: one leaf moves, the pass leaves it to the pointer.
    const leaf = `n${n - 1}`;
    let step = 0;
    const drag = medianOfReported(runs, () => {
      step++;
      rig.change(leaf, { positionX: step, positionY: step });
      const t0 = performance.now();
      rig.relayout(new Set([leaf]));
      return performance.now() - t0;
    });
    report(`relayout during a drag step, ${n} nodes`, drag, 'full structuredLayout', full);
  }
}
