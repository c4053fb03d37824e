// The map store's plan application against the real engine, reached through a
// loopback proxy that fails or holds chosen requests. After each step the
// engine's own copy of the map is compared with what it should be.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { MapRecord, NodeContent, NodeRecord } from '@common/records';
import { startMapEngine } from '../map/test/engineHarness';
import type { PlanOperation, ProposalEvent } from '../map/planTypes';

let h: Awaited<ReturnType<typeof startMapEngine>>;
let model: typeof import('./assistantPlan');

beforeAll(async () => {
  h = await startMapEngine({ faultProxy: true });
  await import('./installPlanApplier');
  model = await import('./assistantPlan');
}, 60_000);

afterAll(async () => {
  await h?.stop();
});

const s = () => h.store.useMapStore.getState();
const proxy = () => h.proxy!;

beforeEach(() => {
  h.i18n.languageStore.setState({ lang: 'it' });
  h.store.useMapStore.setState({ flash: null });
});

afterEach(async () => {
  proxy().clear();
  await h.store.whenPositionsSaved();
  await h.store.historySettled();
});

interface Fixture {
  map: MapRecord;
  root: NodeRecord;
  ids: Record<string, string>;
  /** The engine's map as titles: "title < parent title [sibling index]" and links "a — b", sorted. */
  shape(): Promise<{ nodes: string[]; links: string[] }>;
  engineNodes(): Promise<NodeRecord[]>;
}

/** A map with the given nodes (title → parent title, "" for the root) opened in the store. */
async function fixture(
  tree: Record<string, string>,
  options: { layoutMode?: 'spatial' | 'structured'; links?: [string, string][]; content?: Record<string, NodeContent> } = {},
): Promise<Fixture> {
  const { mapsApi, nodesApi, connectionsApi } = h.clients;
  let map = await mapsApi.create(`Plan ${Math.random().toString(36).slice(2, 8)}`);
  if (options.layoutMode === 'structured') map = await mapsApi.setLayoutMode(map.id, 'structured');
  const root = (await mapsApi.get(map.id)).nodes.find((n) => n.id === map.rootNodeId) as NodeRecord;
  const ids: Record<string, string> = { [root.title]: root.id };
  for (const [title, parent] of Object.entries(tree)) {
    const content = options.content?.[title];
    const made = await nodesApi.create({
      mapId: map.id,
      parentId: ids[parent] ?? root.id,
      title,
      type: 'node',
      ...(content ? { contentJson: content } : {}),
    });
    ids[title] = made.id;
  }
  for (const [a, b] of options.links ?? []) await connectionsApi.create({ mapId: map.id, sourceId: ids[a], targetId: ids[b] });
  await s().openMap(map.id);
  const engineNodes = async () => (await mapsApi.get(map.id)).nodes;
  return {
    map,
    root,
    ids,
    engineNodes,
    async shape() {
      const d = await mapsApi.get(map.id);
      const title = (id: string | null) => d.nodes.find((n) => n.id === id)?.title ?? '-';
      return {
        nodes: d.nodes.map((n) => `${n.title} < ${title(n.parentId)} [${n.siblingIndex ?? ''}]`).sort(),
        links: d.connections.map((c) => [title(c.sourceId), title(c.targetId)].sort().join(' — ')).sort(),
      };
    },
  };
}

const p = (proposalType: string, fields: Record<string, unknown>): ProposalEvent => ({ type: 'proposal', proposalType, ...fields });
const plan = (...events: ProposalEvent[]): PlanOperation[] => model.parsePlanProposals(events, s().nodes).operations;

const nodeWrites = (mark: number) =>
  h.requests.slice(mark).filter((r) => r.method === 'POST' && r.path === '/api/nodes') as { body: Record<string, unknown> }[];

describe('applying a plan', () => {
  it.each(['spatial', 'structured'] as const)(
    'creates a child under the id returned for its new parent and renames, positions only in a spatial map (%s)',
    async (layoutMode) => {
      const f = await fixture({ A: '' }, { layoutMode });
      const before = await f.shape();
      const mark = h.requests.length;
      const ops = plan(
        p('node', { title: 'child', alias: '@2', ref: '@1', parentTitle: 'new' }),
        p('node', { title: 'new', alias: '@1', parentNodeId: f.root.id }),
        p('rename', { nodeId: f.ids.A, nodeTitle: 'A', title: 'A2' }),
      );
      const result = await s().applyPlan(ops);
      expect(result.failure).toBeNull();
      expect(result.applied.map((o) => o.id)).toEqual(['node:2', 'node:1', 'rename:3']);
      const engine = await f.engineNodes();
      const made = engine.find((n) => n.title === 'new') as NodeRecord;
      expect(engine.find((n) => n.title === 'child')?.parentId).toBe(made.id);
      expect(engine.find((n) => n.id === f.ids.A)?.title).toBe('A2');
      const posted = nodeWrites(mark).map((r) => 'positionX' in r.body && 'positionY' in r.body);
      expect(posted).toEqual(layoutMode === 'spatial' ? [true, true] : [false, false]);
      expect(s().flash).toMatchObject({ kind: 'info', message: 'Piano applicato: 3 modifiche (Annulla disponibile)' });
      expect(s().undoStack.at(-1)?.label).toBe("applica il piano dell'assistente (3 modifiche)");
      expect(s().planApplying).toBe(false);

      await s().undo();
      expect(await f.shape()).toEqual(before);
      expect(s().flash?.kind).toBe('info');

      await s().redo();
      const again = await f.engineNodes();
      const remade = again.find((n) => n.title === 'new') as NodeRecord;
      expect(remade.id).not.toBe(made.id);
      expect(again.find((n) => n.title === 'child')?.parentId).toBe(remade.id);
      expect(again.find((n) => n.id === f.ids.A)?.title).toBe('A2');

      await s().undo();
      expect(await f.shape()).toEqual(before);
      expect(Object.values(s().nodes).map((n) => n.title).sort()).toEqual(['A', f.root.title].sort());
    },
  );

  it('fails on the third of five operations and leaves the engine as it was, without an entry', async () => {
    const f = await fixture({ A: '', B: '', C: '' });
    const before = await f.shape();
    const ops = plan(
      p('node', { title: 'new', alias: '@1', parentNodeId: f.ids.A, parentTitle: 'A' }),
      p('rename', { nodeId: f.ids.A, nodeTitle: 'A', title: 'A2' }),
      p('rename', { nodeId: f.ids.B, nodeTitle: 'B', title: 'B2' }),
      p('link', { nodeId: f.ids.A, nodeTitle: 'A', toNodeId: f.ids.C, toTitle: 'C' }),
      p('content', { nodeId: f.ids.C, nodeTitle: 'C', markdown: 'text' }),
    );
    const entries = s().undoStack.length;
    // The first PATCH is the rename of A; the second, the rename of B, fails.
    proxy().failNth('PATCH', /^\/api\/nodes\//, 2, 500);
    const result = await s().applyPlan(ops);
    expect(result.applied).toEqual([]);
    expect(result.failure).toMatchObject({ operation: { id: 'rename:3' }, message: 'injected 500', restored: true });
    expect(s().undoStack.length).toBe(entries);
    expect(s().flash).toEqual(
      expect.objectContaining({
        kind: 'error',
        message: "Piano non applicato: l'operazione rinomina «B» in «B2» è fallita (injected 500). La mappa è com'era.",
      }),
    );
    expect(await f.shape()).toEqual(before);
    expect(s().planApplying).toBe(false);
  });

  it('reports a rollback action that fails, and the map is not said to be as it was', async () => {
    const f = await fixture({ A: '', B: '' });
    const ops = plan(
      p('node', { title: 'new', alias: '@1', parentNodeId: f.ids.A }),
      p('rename', { nodeId: f.ids.A, nodeTitle: 'A', title: 'A2' }),
      p('link', { nodeId: f.ids.A, toNodeId: f.ids.B }),
    );
    proxy().failNth('POST', /^\/api\/connections$/, 1, 500);
    // The rename is the first PATCH; restoring its title is the second.
    proxy().failNth('PATCH', /^\/api\/nodes\//, 2, 503);
    const result = await s().applyPlan(ops);
    expect(result.failure?.restored).toBe(false);
    expect(s().flash?.message).toMatch(/La mappa NON è tornata com'era: non è riuscita l'azione: ripristinare il titolo di «A»$/);
    const engine = await f.engineNodes();
    // What failed to come back stays as it was changed; what could be taken back was.
    expect(engine.find((n) => n.id === f.ids.A)?.title).toBe('A2');
    expect(engine.some((n) => n.title === 'new')).toBe(false);
  });

  it('skips a link the engine already has and reloads the connections', async () => {
    const f = await fixture({ A: '', B: '' });
    await h.clients.connectionsApi.create({ mapId: f.map.id, sourceId: f.ids.B, targetId: f.ids.A });
    expect(Object.keys(s().connections)).toHaveLength(0);
    const result = await s().applyPlan(plan(p('link', { nodeId: f.ids.A, nodeTitle: 'A', toNodeId: f.ids.B })));
    expect(result).toMatchObject({ applied: [], failure: null, skipped: [{ reason: 'alreadyPresent', detail: 'A' }] });
    expect(s().flash?.message).toBe('Nessuna modifica da applicare: 1 legame già presente');
    expect(s().undoStack).toHaveLength(0);
    expect(Object.keys(s().connections)).toHaveLength(1);
  });

  it('deletes a node and its undo brings it back with its children in order and its links', async () => {
    const f = await fixture({ A: '', C1: 'A', C2: 'A', C3: 'A', B: '' }, { layoutMode: 'structured', links: [['A', 'B']] });
    // Sibling order that differs from creation order.
    await h.clients.nodesApi.patch(f.ids.C3, { siblingIndex: 0 });
    await s().openMap(f.map.id);
    const before = await f.shape();
    const ops = plan(p('delete', { nodeId: f.ids.A, nodeTitle: 'A' }));
    const result = await s().applyPlan(ops, { confirmedIds: [ops[0].id] });
    expect(result.applied).toHaveLength(1);
    expect((await f.engineNodes()).some((n) => n.title === 'A')).toBe(false);
    await s().undo();
    expect(s().flash?.kind).toBe('info');
    expect(await f.shape()).toEqual(before);
  });

  it('says what a rollback could not bring back when it re-created a deleted node', async () => {
    const f = await fixture({ A: '', B: '', C: 'A' }, { links: [['A', 'B']] });
    const before = await f.shape();
    const ops = plan(p('delete', { nodeId: f.ids.A, nodeTitle: 'A' }), p('delete', { nodeId: f.ids.B, nodeTitle: 'B' }));
    proxy().failNth('DELETE', /^\/api\/nodes\//, 2, 500);
    const result = await s().applyPlan(ops, { confirmedIds: ops.map((o) => o.id) });
    expect(result.failure).toMatchObject({ operation: { id: 'delete:2' }, restored: true });
    expect(s().flash?.message).toMatch(
      /La mappa è com'era\. Annulla non ripristina: il peso dei legami; la provenienza dei legami\.$/,
    );
    expect(await f.shape()).toEqual(before);
  });

  it('does not delete what the caller did not confirm', async () => {
    const f = await fixture({ A: '' });
    const result = await s().applyPlan(plan(p('delete', { nodeId: f.ids.A, nodeTitle: 'A' })));
    expect(result.skipped.map((x) => x.reason)).toEqual(['unconfirmed']);
    expect((await f.engineNodes()).some((n) => n.title === 'A')).toBe(true);
  });

  it('takes the plan back on the engine when another map is opened during an operation', async () => {
    const f = await fixture({ A: '', B: '' });
    const other = await h.clients.mapsApi.create('Other');
    const before = await f.shape();
    const ops = plan(
      p('node', { title: 'new', alias: '@1', parentNodeId: f.ids.A }),
      p('rename', { nodeId: f.ids.A, nodeTitle: 'A', title: 'A2' }),
      p('rename', { nodeId: f.ids.B, nodeTitle: 'B', title: 'B2' }),
    );
    const held = proxy().holdNth('PATCH', /^\/api\/nodes\//, 1);
    const running = s().applyPlan(ops);
    await held.reached;
    await s().openMap(other.id);
    held.release();
    const result = await running;
    expect(result.failure).toMatchObject({ operation: { id: 'rename:3' }, restored: true });
    expect(s().flash?.message).toContain("la mappa è cambiata durante l'applicazione del piano");
    expect(await f.shape()).toEqual(before);
    expect(s().map?.id).toBe(other.id);
    expect(s().undoStack).toHaveLength(0);
  });

  it('skips a second plan as busy and ignores undo while one is being applied', async () => {
    const f = await fixture({ A: '' });
    await s().renameNode(f.ids.A, 'A1');
    const held = proxy().holdNth('POST', /^\/api\/nodes$/, 1);
    const running = s().applyPlan(plan(p('node', { title: 'new', alias: '@1', parentNodeId: f.ids.A })));
    await held.reached;
    const second = await s().applyPlan(plan(p('rename', { nodeId: f.ids.A, title: 'A3' })));
    expect(second).toMatchObject({ applied: [], failure: null, skipped: [{ reason: 'busy' }] });
    expect(s().flash?.message).toBe("Nessuna modifica da applicare: un'altra applicazione è già in corso");
    await s().undo();
    expect(s().undoStack).toHaveLength(1);
    held.release();
    await running;
    const engine = await f.engineNodes();
    expect(engine.find((n) => n.id === f.ids.A)?.title).toBe('A1');
    expect(engine.some((n) => n.title === 'new')).toBe(true);
    expect(s().undoStack).toHaveLength(2);
  });

  it('changes only the Markdown of a node’s content, and its undo restores the whole content', async () => {
    const original = { markdown: 'old', notes: ['keep', '  '], extra: { k: 1 } };
    const f = await fixture({ A: '' }, { content: { A: original } });
    await s().applyPlan(plan(p('content', { nodeId: f.ids.A, nodeTitle: 'A', markdown: 'more' })));
    const changed = (await f.engineNodes()).find((n) => n.id === f.ids.A) as NodeRecord;
    expect(changed.contentJson).toEqual({ markdown: 'old\n\nmore', notes: ['keep'], extra: { k: 1 } });
    await s().undo();
    const restored = (await f.engineNodes()).find((n) => n.id === f.ids.A) as NodeRecord;
    expect(restored.contentJson).toEqual(original);
  });

  it('puts new nodes of a structured map where the preview predicted', async () => {
    const f = await fixture({ A: '', A1: 'A', A2: 'A', B: '' }, { layoutMode: 'structured' });
    await h.clients.nodesApi.patch(f.root.id, { structureClass: 'map' });
    await s().openMap(f.map.id);
    await h.store.whenPositionsSaved();
    const ops = plan(
      p('node', { title: 'under A', alias: '@1', parentNodeId: f.ids.A }),
      p('node', { title: 'under new', alias: '@2', ref: '@1' }),
      p('node', { title: 'under root', alias: '@3', parentNodeId: f.root.id }),
      p('move', { nodeId: f.ids.A2, newParentNodeId: f.ids.B }),
    );
    const ctx = s().planResolveContext();
    const predicted = model.planPreviewNodes(model.resolvePlan(ops, ctx).operations, ctx);
    await s().applyPlan(ops);
    await h.store.whenPositionsSaved();
    await s().openMap(f.map.id);
    await h.store.whenPositionsSaved();
    const engine = await f.engineNodes();
    const byTitle = (t: string) => engine.find((n) => n.title === t) as NodeRecord;
    for (const [alias, title] of [['@1', 'under A'], ['@2', 'under new'], ['@3', 'under root']]) {
      expect([byTitle(title).positionX, byTitle(title).positionY], title).toEqual([
        predicted[alias].positionX,
        predicted[alias].positionY,
      ]);
    }
    expect([byTitle('A2').positionX, byTitle('A2').positionY]).toEqual([predicted[f.ids.A2].positionX, predicted[f.ids.A2].positionY]);
  });
});
