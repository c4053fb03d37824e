import { beforeEach, describe, expect, it } from 'vitest';
import type { ConnectionRecord, MapRecord, NodeRecord } from '@common/records';
import { languageStore } from '../foundations/i18n';
import { node, root } from '../map/test/fixtures';
import {
  defaultPlanSelection,
  deletionLoss,
  nextSiblingIndex,
  orderPlanOperations,
  parsePlanProposals,
  planOperationLabel,
  planPreviewNodes,
  planPreviewPositions,
  planUndoActions,
  resolvePlan,
  skipReasonsSummary,
  undoActionLabel,
  type AppliedOperation,
  type PlanOperation,
  type PlanResolveContext,
  type ProposalEvent,
  type SkippedOperation,
} from './assistantPlan';

beforeEach(() => languageStore.setState({ lang: 'it' }));

const p = (proposalType: string, fields: Record<string, unknown> = {}): ProposalEvent => ({
  type: 'proposal',
  proposalType,
  ...fields,
});

function mapOf(layoutMode: 'spatial' | 'structured' = 'spatial', rootNodeId = 'R'): MapRecord {
  return { id: 'm1', workspaceId: 'w', title: 'M', layoutMode, rootNodeId, createdAt: '', updatedAt: '' };
}

const keyed = <T extends { id: string }>(list: T[]) => Object.fromEntries(list.map((x) => [x.id, x]));

function conn(id: string, sourceId: string, targetId: string): ConnectionRecord {
  return { id, mapId: 'm1', sourceId, targetId } as ConnectionRecord;
}

function ctx(nodes: NodeRecord[], extra: Partial<PlanResolveContext> = {}): PlanResolveContext {
  return { map: mapOf(), nodes: keyed(nodes), connections: {}, ...extra };
}

const ops = (...events: ProposalEvent[]) => parsePlanProposals(events).operations;

describe('parsing proposal events', () => {
  const valid = { title: 'T', alias: '@1', parentNodeId: 'R' };
  it.each<[string, ProposalEvent[], string[], [number, string][]]>([
    ['a citation between a node and a move keeps the positions', [p('node', valid), p('citation'), p('move', { nodeId: 'A', newParentNodeId: 'R' })], ['node:1', 'move:3'], [[1, 'notPlanOperation']]],
    ['a second node with a taken alias', [p('node', valid), p('node', { ...valid, title: 'U' })], ['node:1'], [[1, 'invalid']]],
    ['an invalid first node leaves its alias to the next', [p('node', { title: 'T', alias: '@1' }), p('node', valid)], ['node:2'], [[0, 'invalid']]],
    ['an alias with blanks around it', [p('node', { ...valid, alias: '  @7 ' })], ['node:1'], []],
    ['an alias with a letter after the digits', [p('node', { ...valid, alias: '@1a' })], [], [[0, 'invalid']]],
    ['digits without the at sign', [p('node', { ...valid, alias: '12' })], [], [[0, 'invalid']]],
    ['a node without a parent', [p('node', { title: 'T', alias: '@1' })], [], [[0, 'invalid']]],
    ['a parent given as an alias in ref', [p('node', { title: 'T', alias: '@2', ref: '@1' })], ['node:1'], []],
    ['a parent ref that is an outline reference, not an alias', [p('node', { title: 'T', alias: '@2', ref: '#3' })], [], [[0, 'invalid']]],
    ['a blank title', [p('node', { ...valid, title: '   ' })], [], [[0, 'invalid']]],
    ['a move without destination', [p('move', { nodeId: 'A' })], [], [[0, 'invalid']]],
    ['a rename without new title', [p('rename', { nodeId: 'A' })], [], [[0, 'invalid']]],
    ['a link with one end as an alias', [p('link', { nodeId: 'A', toRef: ' @4' })], ['link:1'], []],
    ['a link missing its second end', [p('link', { nodeId: 'A' })], [], [[0, 'invalid']]],
    ['content aimed at an alias', [p('content', { ref: '@1', markdown: 'x' })], [], [[0, 'invalid']]],
    ['an unknown proposal type', [p('weather')], [], [[0, 'notPlanOperation']]],
  ])('%s', (_name, events, ids, excluded) => {
    const parsed = parsePlanProposals(events);
    expect(parsed.operations.map((o) => o.id)).toEqual(ids);
    expect(parsed.excluded.map((e) => [e.index, e.reason])).toEqual(excluded);
  });

  it('keeps the alias trimmed, titles untrimmed, and the reference only when given', () => {
    const [op] = ops(p('node', { title: ' T ', alias: ' @7 ', ref: '@3', parentTitle: ' P', step: 2, note: '  ' }));
    expect(op).toMatchObject({ kind: 'node', alias: '@7', title: ' T ', parent: { alias: '@3', title: ' P' }, step: 2, note: '' });
    const [move] = ops(p('move', { nodeId: 'A', ref: '', newParentNodeId: 'B', newParentRef: '#2', step: 'x' }));
    expect(move).toMatchObject({ node: { nodeId: 'A' }, newParent: { nodeId: 'B', ref: '#2' }, step: 0 });
    expect('ref' in (move as { node: object }).node).toBe(false);
  });

  it.each<[string, Record<string, unknown>, NodeRecord[] | undefined, boolean]>([
    ['replacing non-empty text', { mode: 'replace' }, [node('A', null, { contentJson: { markdown: 'old' } })], true],
    ['replacing blank text', { mode: 'replace' }, [node('A', null, { contentJson: { markdown: '  ' } })], false],
    ['replacing the text of an unknown node', { mode: 'replace' }, [], true],
    ['replacing without any nodes given', { mode: 'replace' }, undefined, true],
    ['appending to non-empty text', { mode: 'Replace' }, [node('A', null, { contentJson: { markdown: 'old' } })], false],
  ])('content destructiveness: %s', (_name, fields, nodes, destructive) => {
    const parsed = parsePlanProposals([p('content', { nodeId: 'A', markdown: 'new', ...fields })], nodes && keyed(nodes));
    expect(parsed.operations[0].destructive).toBe(destructive);
  });

  it('selects every operation but deletions and destructive replacements', () => {
    const parsed = ops(
      p('delete', { nodeId: 'A' }),
      p('rename', { nodeId: 'A', title: 'B' }),
      p('content', { nodeId: 'A', markdown: 'x', mode: 'replace' }),
    );
    expect([...defaultPlanSelection(parsed)]).toEqual(['rename:2']);
  });
});

describe('ordering', () => {
  it('puts a child after its alias parent that comes later, and groups by kind', () => {
    const list = ops(
      p('delete', { nodeId: 'X' }),
      p('content', { nodeId: 'X', markdown: 'm' }),
      p('node', { title: 'child', alias: '@2', ref: '@1' }),
      p('link', { nodeId: 'A', toNodeId: 'B' }),
      p('rename', { nodeId: 'A', title: 'n' }),
      p('node', { title: 'parent', alias: '@1', parentNodeId: 'R' }),
    );
    expect(orderPlanOperations(list).map((o) => o.id)).toEqual(['node:6', 'node:3', 'link:4', 'rename:5', 'content:2', 'delete:1']);
  });

  it('keeps stream order for two aliases naming each other, and resolution skips both', () => {
    const list = ops(p('node', { title: 'a', alias: '@1', ref: '@2' }), p('node', { title: 'b', alias: '@2', ref: '@1' }));
    expect(orderPlanOperations(list).map((o) => o.id)).toEqual(['node:1', 'node:2']);
    const r = resolvePlan(list, ctx([root()]));
    expect(r.skipped.map((s) => [s.operation.id, s.reason, s.detail])).toEqual([
      ['node:1', 'missingDependency', '@2'],
      ['node:2', 'missingDependency', '@1'],
    ]);
  });
});

describe('resolution', () => {
  // R is the root; A and B are its children; C is A's child.
  const tree = () => [
    root(),
    node('A', 'R', { title: 'A', contentJson: { markdown: 'old' } }),
    node('B', 'R', { title: 'B', contentJson: { markdown: ' ' } }),
    node('C', 'A', { title: 'C' }),
  ];
  const newNode = (alias: string, parent: Record<string, unknown>) => p('node', { title: `n${alias}`, alias, ...parent });

  it.each<[string, ProposalEvent[], Partial<PlanResolveContext>, string[], [string, string, string?][]]>([
    ['a move under its own descendant', [p('move', { nodeId: 'A', nodeTitle: 'A', newParentNodeId: 'C', newParentTitle: 'C' })], {}, [], [['move:1', 'cycle', 'C']]],
    ['a move of the root', [p('move', { nodeId: 'R', nodeTitle: 'R', newParentNodeId: 'A' })], {}, [], [['move:1', 'root', 'R']]],
    ['a deletion of the root', [p('delete', { nodeId: 'R', nodeTitle: 'R' })], { confirmedIds: new Set(['delete:1']) }, [], [['delete:1', 'root', 'R']]],
    ['a move to the present parent', [p('move', { nodeId: 'C', nodeTitle: 'C', newParentNodeId: 'A' })], {}, [], [['move:1', 'noChange', 'C']]],
    ['a rename to the present title, and twice to one title', [p('rename', { nodeId: 'A', nodeTitle: 'A', title: 'A' }), p('rename', { nodeId: 'B', title: 'Z' }), p('rename', { nodeId: 'B', title: 'Z' })], {}, ['rename:2'], [['rename:1', 'noChange', 'A'], ['rename:3', 'noChange']]],
    ['replacing a text with the same text', [p('content', { nodeId: 'A', nodeTitle: 'A', markdown: 'old', mode: 'replace' })], {}, [], [['content:1', 'noChange', 'A']]],
    ['a link from a node to itself', [p('link', { nodeId: 'A', nodeTitle: 'A', toNodeId: 'A' })], {}, [], [['link:1', 'selfLink', 'A']]],
    ['a link already present the other way round', [p('link', { nodeId: 'B', nodeTitle: 'B', toNodeId: 'A' })], { connections: { k: conn('k', 'A', 'B') } }, [], [['link:1', 'alreadyPresent', 'B']]],
    ['the same link twice in one plan', [p('link', { nodeId: 'A', toNodeId: 'C' }), p('link', { nodeId: 'C', nodeTitle: 'C', toNodeId: 'A' })], {}, ['link:1'], [['link:2', 'alreadyPresent', 'C']]],
    ['a child of a deselected new node, and a link to it', [newNode('@2', { ref: '@1' }), p('link', { nodeId: 'A', toRef: '@1' })], {}, [], [['node:1', 'missingDependency', '@1'], ['link:2', 'missingDependency', '@1']]],
    ['a deletion without confirmation leaves content for its node alone', [p('delete', { nodeId: 'A', nodeTitle: 'A' }), p('content', { nodeId: 'A', markdown: 'more' })], {}, ['content:2'], [['delete:1', 'unconfirmed', 'A']]],
    ['content for a node that a confirmed deletion removes', [p('delete', { nodeId: 'A' }), p('content', { nodeId: 'A', nodeTitle: 'A', markdown: 'more' })], { confirmedIds: new Set(['delete:1']) }, ['delete:1'], [['content:2', 'nodeDeleted', 'A']]],
    ['replacing non-empty text unconfirmed, blank text needs no confirmation', [p('content', { nodeId: 'A', nodeTitle: 'A', markdown: 'x', mode: 'replace' }), p('content', { nodeId: 'B', markdown: 'x', mode: 'replace' })], {}, ['content:2'], [['content:1', 'unconfirmedContent', 'A']]],
    ['a confirmed replacement', [p('content', { nodeId: 'A', markdown: 'x', mode: 'replace' })], { confirmedIds: new Set(['content:1']) }, ['content:1'], []],
    ['an operation on a node that is gone', [p('rename', { nodeId: 'Q', nodeTitle: 'Q', title: 'x' }), newNode('@1', { parentNodeId: 'Q', parentTitle: 'Q' })], {}, [], [['node:2', 'nodeMissing', 'Q'], ['rename:1', 'nodeMissing', 'Q']]],
    ['no open map', [p('rename', { nodeId: 'A', title: 'x' }), newNode('@1', { parentNodeId: 'R' })], { map: null }, [], [['node:2', 'noMap'], ['rename:1', 'noMap']]],
    ['a remembered id that an undo re-created under a new id', [p('rename', { nodeId: 'OLD', title: 'x' }), p('move', { nodeId: 'C', newParentNodeId: 'OLD' })], { resolve: (id) => (id === 'OLD' ? 'B' : id) }, ['rename:1', 'move:2'], []],
    ['a new node under a new node and a link between them', [newNode('@2', { ref: '@1' }), newNode('@1', { parentNodeId: 'R' }), p('link', { ref: '@1', toRef: '@2' })], {}, ['node:2', 'node:1', 'link:3'], []],
    ['a move under a node the plan creates below the moved node', [newNode('@1', { parentNodeId: 'C' }), p('move', { nodeId: 'A', newParentRef: '@1' })], {}, ['node:1'], [['move:2', 'cycle']]],
  ])('%s', (_name, events, extra, applied, skipped) => {
    const r = resolvePlan(parsePlanProposals(events, keyed(tree())).operations, ctx(tree(), extra));
    expect(r.operations.map((o) => o.id)).toEqual(applied);
    expect(r.skipped.map((s) => [s.operation.id, s.reason, ...(s.detail !== undefined ? [s.detail] : [])])).toEqual(skipped);
  });
});

describe('preview positions', () => {
  it('puts a new node below the lowest child, stepping past nodes in the way', () => {
    const nodes = [
      root('R', { positionX: 0, positionY: 0 }),
      node('A', 'R', { positionX: 200, positionY: 0 }),
      node('B', 'R', { positionX: 200, positionY: 100 }),
      // Stands where the first spot (200, 210) would be.
      node('X', null, { positionX: 250, positionY: 230 }),
    ];
    const plan = ops(p('node', { title: 'n', alias: '@1', parentNodeId: 'R' }), p('node', { title: 'm', alias: '@2', ref: '@1' }));
    const positions = planPreviewPositions(plan, ctx(nodes));
    expect(positions.get('@1')).toEqual({ x: 200, y: 320 });
    // The child of a new node starts to the right of it and steps down past its parent.
    expect(positions.get('@2')).toEqual({ x: 360, y: 430 });
  });

  it('gives new nodes in a structured map the next sibling index and the layout position', () => {
    const nodes = [root(), node('A', 'R', { siblingIndex: 0 }), node('B', 'R', { siblingIndex: 4 }), node('C', 'R')];
    const c = ctx(nodes, { map: mapOf('structured') });
    const preview = planPreviewNodes(ops(p('node', { title: 'n', alias: '@1', parentNodeId: 'R' })), c);
    expect(preview['@1'].siblingIndex).toBe(5);
    // Placed between B (index 4) and C (no index): the one stack of the root's children.
    expect(preview['@1'].positionY).toBeGreaterThan(preview.B.positionY);
    expect(preview['@1'].positionY).toBeLessThan(preview.C.positionY);
  });

  it('counts a node moved in by the plan among the siblings of a later new node, and frees a deleted node’s children', () => {
    const nodes = [root(), node('A', 'R', { siblingIndex: 0 }), node('B', 'R', { siblingIndex: 1 }), node('K', 'B', { siblingIndex: 0 })];
    const plan = ops(
      p('move', { nodeId: 'A', newParentNodeId: 'B' }),
      p('delete', { nodeId: 'B' }),
      p('node', { title: 'n', alias: '@1', parentNodeId: 'B' }),
    );
    // Applied as the plan orders them: the new node, then the move, then the deletion.
    const preview = planPreviewNodes(orderPlanOperations(plan), ctx(nodes, { map: mapOf('structured') }));
    expect(preview['@1'].siblingIndex).toBe(1);
    expect(preview.A.siblingIndex).toBe(2);
    expect([preview.A.parentId, preview.K.parentId, preview['@1'].parentId, preview.B]).toEqual([null, null, null, undefined]);
  });

  it.each<[string, (number | null)[], string | undefined, number]>([
    ['no children', [], undefined, 0],
    ['children without indexes', [null, null], undefined, 0],
    ['gaps in the indexes', [0, 7, null], undefined, 8],
    ['the moved node itself not counted', [0, 7], 'c1', 1],
  ])('next sibling index: %s', (_name, indexes, except, expected) => {
    const records = indexes.map((siblingIndex, i) => node(`c${i}`, 'P', { siblingIndex }));
    expect(nextSiblingIndex([...records, node('other', 'Q', { siblingIndex: 40 })], 'P', except)).toBe(expected);
  });
});

describe('undo actions and texts', () => {
  it('undoes the newest applied operation first', () => {
    const [n, r, l] = ops(
      p('node', { title: 'new', alias: '@1', parentNodeId: 'R' }),
      p('rename', { nodeId: 'A', nodeTitle: 'A', title: 'B' }),
      p('link', { nodeId: 'A', nodeTitle: 'A', toRef: '@1' }),
    );
    const applied = [
      { kind: 'node', operation: n, nodeId: 'N1' },
      { kind: 'rename', operation: r, nodeId: 'A', previousTitle: 'A0' },
      { kind: 'link', operation: l, connectionId: 'K' },
    ] as AppliedOperation[];
    const actions = planUndoActions(applied);
    expect(actions).toEqual([
      { kind: 'removeConnection', connectionId: 'K', from: 'A', to: '' },
      { kind: 'restoreTitle', nodeId: 'A', title: 'A0', nodeTitle: 'A' },
      { kind: 'removeNode', nodeId: 'N1', nodeTitle: 'new' },
    ]);
    expect(actions.map(undoActionLabel)).toEqual([
      'togliere il legame «A» e «»',
      'ripristinare il titolo di «A»',
      'togliere il nodo nuovo «new»',
    ]);
  });

  it('summarises skips per reason in the order met, with the busy label', () => {
    const [a, b, c, d] = ops(
      p('rename', { nodeId: 'A', title: 'x' }),
      p('rename', { nodeId: 'B', title: 'x' }),
      p('rename', { nodeId: 'C', title: 'x' }),
      p('rename', { nodeId: 'D', title: 'x' }),
    );
    const skipped: SkippedOperation[] = [
      { operation: a, reason: 'nodeMissing' },
      { operation: b, reason: 'busy' },
      { operation: c, reason: 'nodeMissing' },
      { operation: d, reason: 'cycle' },
    ];
    expect(skipReasonsSummary(skipped)).toBe(
      "2 operazioni su nodi che non sono più nella mappa, un'altra applicazione è già in corso, 1 spostamento che creerebbe un ciclo",
    );
  });

  it('names operations with the titles the assistant sent', () => {
    const list = ops(
      p('node', { title: 'n', alias: '@1', ref: '@9', parentTitle: 'P' }),
      p('content', { nodeId: 'A', nodeTitle: 'A', markdown: 'x', mode: 'replace' }),
      p('link', { nodeId: 'A', toNodeId: 'B', toTitle: 'B' }),
    );
    expect(list.map(planOperationLabel)).toEqual([
      'nuovo nodo «n» sotto «P»',
      'sostituisce il testo di «A»',
      'collega «» e «B»',
    ]);
  });

  it('counts a deletion’s children and links on the node’s current id', () => {
    const [del] = ops(p('delete', { nodeId: 'OLD', nodeTitle: 'Gone' })) as (PlanOperation & { kind: 'delete' })[];
    // The node was deleted and brought back as NEW; its child and links point at NEW.
    const nodes = [root(), node('NEW', 'R'), node('K', 'NEW'), node('OLDCHILD', 'X')];
    const connections = [conn('c1', 'NEW', 'R'), conn('c2', 'K', 'NEW')];
    const loss = deletionLoss(del, nodes, connections, (id) => (id === 'OLD' ? 'NEW' : id));
    expect(loss.lead).toBe('Eliminando «Gone»:');
    expect(loss.effects).toEqual(['1 figlio passa di primo livello', '2 legami vengono tolti']);
    expect(loss.lost).toBe(
      'Annulla non ripristina: il peso dei legami; la provenienza dei legami.',
    );
  });
});
