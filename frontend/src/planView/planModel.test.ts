// The pure pieces behind the outliner, the menus and the dialogs.
import { describe, expect, it } from 'vitest';
import type { ConnectionRecord, MapRecord, NodeRecord } from '@common/records';
import { node, root } from '../map/test/fixtures';
import { languageStore, translate } from '../foundations/i18n';
import { mayTake, outlinerRows, visibleRowRange } from './outliner/outlinerRows';
import { isRootNode, nodeMenuItems } from './menus/nodeMenuItems';
import { branchColorChoices, connectCandidates } from './dialogs/choices';
import { closeConfirmMessage, closeNeedsConfirmation } from './editor/closeMessage';
import { connectionSummary } from './menus/connectionSummary';

const byId = (...list: NodeRecord[]): Record<string, NodeRecord> => Object.fromEntries(list.map((n) => [n.id, n]));
const rowsOf = (nodes: Record<string, NodeRecord>, mode: 'spatial' | 'structured') =>
  outlinerRows(nodes, mode).map((r) => `${r.node.id}@${r.depth}`);

function conn(id: string, sourceId: string, targetId: string): ConnectionRecord {
  return { id, mapId: 'm1', sourceId, targetId, qualifier: null } as ConnectionRecord;
}

describe('outlinerRows', () => {
  it('lists each node before its children, in the store order of a spatial map', () => {
    // b lies above a, but a spatial map keeps the store's order.
    const nodes = byId(node('free', null, { positionY: -90 }), root('R'), node('a', 'R', { positionY: 50 }), node('b', 'R', { positionY: -50 }), node('b1', 'b'));
    expect(rowsOf(nodes, 'spatial')).toEqual(['free@0', 'R@0', 'a@1', 'b@1', 'b1@2']);
  });

  it('puts a node whose parent is not in the map at the top level, and lists children of collapsed nodes', () => {
    const nodes = byId(root('R', { collapsed: true }), node('a', 'R'), node('lost', 'gone'));
    expect(rowsOf(nodes, 'spatial')).toEqual(['R@0', 'a@1', 'lost@0']);
  });

  it('orders the siblings of a structured map by index, then position, then title', () => {
    const nodes = byId(
      root('R'),
      node('noIndexLow', 'R', { positionY: 10, title: 'z' }),
      node('second', 'R', { siblingIndex: 1 }),
      node('noIndexHighB', 'R', { positionY: 0, positionX: 5, title: 'a' }),
      node('first', 'R', { siblingIndex: 0 }),
      node('noIndexHighA', 'R', { positionY: 0, positionX: 5, title: '0' }),
      node('noIndexLeft', 'R', { positionY: 0, positionX: -5, title: 'z' }),
    );
    expect(rowsOf(nodes, 'structured')).toEqual([
      'R@0',
      'first@1',
      'second@1',
      'noIndexLeft@1',
      'noIndexHighA@1',
      'noIndexHighB@1',
      'noIndexLow@1',
    ]);
  });
});

describe('mayTake', () => {
  const nodes = byId(root('R'), node('a', 'R'), node('a1', 'a'), node('a11', 'a1'), node('b', 'R'));
  it.each([
    ['a', 'a', false],
    ['a1', 'a', false],
    ['a11', 'a', false],
    ['b', 'a', true],
    ['R', 'a', true],
    ['a', 'a11', true],
  ])('row %s takes %s: %s', (target, dragged, expected) => {
    expect(mayTake(target, dragged, nodes)).toBe(expected);
  });

  it('ends on a parent cycle that does not meet the dragged node', () => {
    const cyclic = byId(node('x', 'y'), node('y', 'x'), node('d'));
    expect(mayTake('x', 'd', cyclic)).toBe(true);
  });
});

describe('nodeMenuItems', () => {
  const map = { id: 'm1', rootNodeId: 'R' } as MapRecord;
  const nodes = byId(
    root('R'),
    node('child', 'R'),
    node('leaf', 'child'),
    node('top'),
    node('free', null, { type: 'root' }),
    node('placed', 'child', { type: 'root' }),
    node('orphan', 'gone'),
  );
  it.each([
    ['R', ['rename', 'connect', 'entity', 'structure', 'collapse', 'delete']],
    ['child', ['rename', 'connect', 'entity', 'structure', 'branchColor', 'detach', 'collapse', 'delete']],
    ['leaf', ['rename', 'connect', 'entity', 'structure', 'branchColor', 'detach', 'delete']],
    ['top', ['rename', 'connect', 'entity', 'structure', 'branchColor', 'delete']],
    ['free', ['rename', 'connect', 'entity', 'structure', 'delete']],
    ['placed', ['rename', 'connect', 'entity', 'structure', 'detach', 'delete']],
    ['orphan', ['rename', 'connect', 'entity', 'structure', 'branchColor', 'delete']],
  ])('%s offers %j', (id, expected) => {
    expect(nodeMenuItems(nodes[id], nodes)).toEqual(expected);
  });

  it('counts the map root and free-standing roots as roots', () => {
    expect([isRootNode(map, nodes.R), isRootNode(map, nodes.free), isRootNode(map, nodes.child)]).toEqual([true, true, false]);
  });
});

describe('dialog choices', () => {
  it('offers every node not yet joined to the source, in either direction', () => {
    const nodes = byId(root('R'), node('a'), node('b'), node('c'), node('d'));
    const connections = { c1: conn('c1', 'a', 'b'), c2: conn('c2', 'c', 'a'), c3: conn('c3', 'b', 'd') };
    expect(connectCandidates('a', nodes, connections).map((n) => n.id)).toEqual(['R', 'd']);
  });

  it.each([
    [['#111111', '#222222'], null, ['#111111', '#222222']],
    [['#111111', '#222222'], '#222222', ['#111111', '#222222']],
    [['#111111', '#222222'], '#abcdef', ['#abcdef', '#111111', '#222222']],
    [[], '#abcdef', ['#abcdef']],
  ])('palette %j with own colour %j shows %j', (palette, own, expected) => {
    expect(branchColorChoices(palette, own)).toEqual(expected);
  });
});

describe('closing with pending assistant work', () => {
  it('asks only when proposals or plan changes are pending', () => {
    expect([closeNeedsConfirmation(0, 0), closeNeedsConfirmation(1, 0), closeNeedsConfirmation(0, 2)]).toEqual([false, true, true]);
  });

  it.each([
    [1, 3, 'You have 1 pending AI proposal: closing the map now discards it (accepted ones stay saved). The plan (3 changes) stays saved on this map when you reopen it.'],
    [0, 1, 'You have a plan with 1 pending change: it has not been applied, and it stays saved on this map when you reopen it.'],
    [2, 0, 'You have 2 pending AI proposals: closing the map now discards them (accepted ones stay saved).'],
  ])('%i proposals and %i plan changes', (p, m, expected) => {
    languageStore.setState({ lang: 'en' });
    expect(closeConfirmMessage(p, m, translate)).toBe(expected);
  });
});

describe('connectionSummary', () => {
  const nodes = byId(node('a', null, { title: 'Un titolo decisamente lungo' }), node('b', null, { title: 'Breve' }));
  it.each([
    ['it', 'who', 'Un titolo decisam…', 'Breve', 'legame chi'],
    ['it', null, 'Un titolo decisam…', 'Breve', 'legame senza domanda'],
    ['en', 'relates', 'Un titolo decisam…', 'Breve', 'link related'],
    ['en', 'likes', 'Un titolo decisam…', 'Breve', 'link likes'],
  ] as const)('%s, qualifier %s', (lang, qualifier, source, target, kind) => {
    languageStore.setState({ lang });
    expect(connectionSummary({ sourceId: 'a', targetId: 'b', qualifier }, nodes, translate)).toEqual({ source, target, kind });
  });

  it('names a missing end "?"', () => {
    expect(connectionSummary({ sourceId: 'a', targetId: 'gone', qualifier: null }, nodes, translate).target).toBe('?');
  });
});

describe('visibleRowRange', () => {
  it.each([
    // count, scrollTop, viewport height → rows drawn (row height 28, 20 more on each side)
    [10_000, 0, 560, 0, 40],
    [10_000, 28_000, 560, 980, 1040],
    [10_000, 279_440, 560, 9960, 10_000],
    [30, 0, 560, 0, 30],
    [0, 0, 560, 0, 0],
    // Scrolled past the end (the list just shrank): nothing but spacers, never a negative range.
    [50, 28_000, 560, 50, 50],
    // Not laid out yet: the first hundred rows, so the first paint shows the top of the list.
    [10_000, 0, 0, 0, 100],
    [10_000, Number.NaN, 560, 0, 40],
  ])('%i rows at %d px in %d px → [%i, %i)', (count, top, height, first, last) => {
    expect(visibleRowRange(count, top, height, 28, 20)).toEqual({ first, last });
  });
});
