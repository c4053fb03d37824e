// The actions that change the open map. Each one asks the engine first,
// applies the answer, and pushes one undo entry whose steps ask the engine
// again. A refusal or a failure changes nothing and pushes no entry; replies
// that arrive after the user opened another map are dropped.
import { translate } from '../foundations/i18n';
import type { MapRecord, NodeContent, NodeRecord } from '@common/records';
import type { NodeCreateBody, NodePatchBody } from '@common/bodies';
import { connectionsApi, mapsApi, nodesApi } from './clients';
import { contentMarkdown, withContent } from './content';
import { changedPositions, tidyLayout, type Point } from './layout';
import { outlineOrder } from './outline';
import type { EditingActions, StoreRoutines } from './storeTypes';
import { compareSiblings, hasIndex, subtreeIds } from './tree';
import { captureRecreateNode, recreateNode, remapId, resolveRemappedId, type UndoEntry } from './undo';

const SECTION_GAP = 110;
const DISCOVERY_OFFSET_Y = 120;
const POSITION_LIMIT = 1_000_000;
const CYCLE_WALK_LIMIT = 10_000;

function clampCoord(v: number): number {
  return Math.min(POSITION_LIMIT, Math.max(-POSITION_LIMIT, v));
}

function isRoot(map: MapRecord, node: NodeRecord): boolean {
  return node.id === map.rootNodeId || node.type === 'root';
}

function childrenOf(nodes: Record<string, NodeRecord>, id: string): NodeRecord[] {
  return Object.values(nodes).filter((n) => n.parentId === id);
}

function siblingsInOrder(nodes: Record<string, NodeRecord>, node: NodeRecord, structured: boolean): NodeRecord[] {
  const parent = node.parentId ?? null;
  return Object.values(nodes)
    .filter((n) => (n.parentId ?? null) === parent)
    .sort((a, b) => compareSiblings(a, b, structured));
}

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** A remembered parent under its newest id; null stays null. */
function currentParent(parentId: string | null | undefined): string | null {
  return parentId != null ? resolveRemappedId(parentId) : null;
}

export function createEditingActions(r: StoreRoutines): EditingActions {
  const { get, set } = r;

  /** The open map, when it is still the one an action started on. */
  const openMap = (): MapRecord | null => get().map;

  const patchPresent = async (id: string, body: NodePatchBody): Promise<void> => {
    const cur = r.presentNode(id);
    if (!cur) return;
    r.putNode(await nodesApi.patch(cur, body));
  };

  /**
   * The engine request of an action on the map `mapId`. A failure is flashed
   * and a reply that arrives after another map was opened is dropped; both
   * give null, and the action then changes nothing.
   */
  const ask = async <T>(mapId: string, request: () => Promise<T>): Promise<{ reply: T } | null> => {
    let reply: T;
    try {
      reply = await request();
    } catch (error) {
      r.flashError(error);
      return null;
    }
    return r.isOpen(mapId) ? { reply } : null;
  };

  /** Shared shape of the actions that change one field of one node. */
  const singleField = async <K extends keyof NodePatchBody>(
    nodeId: string,
    field: K,
    value: NodePatchBody[K],
    previous: NodePatchBody[K],
    label: string,
  ): Promise<boolean> => {
    const map = openMap();
    if (!map || !get().nodes[nodeId]) return false;
    const answer = await ask(map.id, () => nodesApi.patch(nodeId, { [field]: value } as NodePatchBody));
    if (!answer) return false;
    r.putNode(answer.reply);
    r.pushUndo({
      label,
      undo: () => patchPresent(nodeId, { [field]: previous } as NodePatchBody),
      redo: () => patchPresent(nodeId, { [field]: value } as NodePatchBody),
    });
    return true;
  };

  /**
   * Gives a node of a structured map a new sibling index (the engine
   * renumbers the others), reloads, and pushes the entry that moves it between
   * the old and the new index. Resolves to whether the move was made.
   */
  const placeAtIndex = async (mapId: string, nodeId: string, oldIndex: number, newIndex: number): Promise<boolean> => {
    const answer = await ask(mapId, () => nodesApi.patch(nodeId, { siblingIndex: newIndex }));
    if (!answer) return false;
    r.putNode(answer.reply);
    await r.reloadNodes();
    if (!r.isOpen(mapId)) return false;
    const setIndex = (index: number) => async () => {
      const cur = r.presentNode(nodeId);
      if (!cur) return;
      r.putNode(await nodesApi.patch(cur, { siblingIndex: index }));
      await r.reloadNodes();
    };
    r.pushUndo({ label: translate('plan.undoLabel.reorder'), undo: setIndex(oldIndex), redo: setIndex(newIndex) });
    return true;
  };

  /**
   * The entry of a node an action created: undo deletes it under its current
   * id; redo makes it again with `recreate`, records the new id, puts it, and
   * then runs `afterRecreate` for what the action did next to it.
   */
  const createdNodeEntry = (
    created: NodeRecord,
    recreate: () => Promise<NodeRecord>,
    afterRecreate?: (again: NodeRecord) => Promise<void>,
  ): UndoEntry => {
    let currentId = created.id;
    return {
      label: translate('plan.undoLabel.createNode'),
      undo: async () => {
        const id = resolveRemappedId(currentId);
        await nodesApi.remove(id);
        r.removeNodeLocal(id);
      },
      redo: async () => {
        const again = await recreate();
        remapId(currentId, again.id);
        currentId = again.id;
        r.putNode(again);
        await afterRecreate?.(again);
      },
    };
  };

  const positionsOf = (ids: Iterable<string>): Map<string, Point> => {
    const nodes = get().nodes;
    const out = new Map<string, Point>();
    for (const id of ids) {
      const n = nodes[id];
      if (n) out.set(id, { x: n.positionX, y: n.positionY });
    }
    return out;
  };

  /** Moves a set of nodes to new points, queues them for saving and pushes one position entry. */
  const movePositions = (label: string, after: Map<string, Point>) => {
    const before = positionsOf(after.keys());
    r.setPositions(after);
    r.pushUndo(r.positionEntry(label, before, after));
  };

  const actions: EditingActions = {
    renameNode: async (nodeId, title) => {
      const node = get().nodes[nodeId];
      if (!node || node.title === title) return;
      await singleField(nodeId, 'title', title, node.title, translate('plan.undoLabel.renameNode'));
    },

    setEntityType: async (nodeId, entityType) => {
      const node = get().nodes[nodeId];
      if (!node || (node.entityType ?? null) === (entityType ?? null)) return;
      await singleField(
        nodeId,
        'entityType',
        entityType ?? null,
        node.entityType ?? null,
        translate('plan.undoLabel.entityType'),
      );
    },

    saveNodeContent: async (nodeId, markdown, notes) => {
      const node = get().nodes[nodeId];
      if (!node || !openMap()) return false;
      const stored = node.contentJson;
      const storedNotes = (stored as { notes?: unknown } | null)?.notes ?? [];
      if (contentMarkdown(stored) === markdown && sameJson(storedNotes, notes)) return true;
      const next = withContent(stored ?? {}, markdown, notes);
      const previous: NodeContent = stored ?? {};
      return singleField(nodeId, 'contentJson', next, previous, translate('plan.undoLabel.content'));
    },

    setStructureClass: async (nodeId, structureClass) => {
      const node = get().nodes[nodeId];
      if (!node || (node.structureClass ?? null) === (structureClass ?? null)) return;
      await singleField(
        nodeId,
        'structureClass',
        structureClass ?? null,
        node.structureClass ?? null,
        translate('plan.undoLabel.structure'),
      );
    },

    setBranchColor: async (nodeId, color) => {
      const node = get().nodes[nodeId];
      if (!node || (node.branchColor ?? null) === (color ?? null)) return;
      await singleField(
        nodeId,
        'branchColor',
        color ?? null,
        node.branchColor ?? null,
        translate('plan.undoLabel.branchColor'),
      );
    },

    toggleCollapsed: async (nodeId) => {
      const s = get();
      const node = s.nodes[nodeId];
      if (!node || childrenOf(s.nodes, nodeId).length === 0) return;
      const collapsing = !node.collapsed;
      await singleField(
        nodeId,
        'collapsed',
        collapsing,
        !!node.collapsed,
        collapsing ? translate('plan.undoLabel.collapse') : translate('plan.undoLabel.expand'),
      );
    },

    createNode: async (options = {}) => {
      const map = openMap();
      if (!map) return null;
      const body: NodeCreateBody = {
        mapId: map.id,
        parentId: options.parentId ?? null,
        title: options.title ?? translate('plan.newNode'),
        type: options.type ?? 'node',
      };
      if (options.contentJson !== undefined) body.contentJson = options.contentJson;
      if (options.positionX !== undefined) body.positionX = options.positionX;
      if (options.positionY !== undefined) body.positionY = options.positionY;
      const answer = await ask(map.id, () => nodesApi.create(body));
      if (!answer) return null;
      const created = answer.reply;
      r.putNode(created);
      if (options.startEditing) {
        set({ selectedIds: [created.id], editingNodeId: created.id, editingSource: 'canvas' });
      }
      r.pushUndo(
        createdNodeEntry(created, () =>
          nodesApi.create({
            mapId: created.mapId,
            parentId: currentParent(created.parentId),
            title: created.title,
            type: created.type,
            entityType: created.entityType ?? null,
            contentJson: created.contentJson,
            positionX: created.positionX,
            positionY: created.positionY,
          }),
        ),
      );
      return created;
    },

    deleteNode: async (nodeId) => {
      const map = openMap();
      const s = get();
      const node = s.nodes[nodeId];
      if (!map || !node) return;
      const capture = captureRecreateNode(node, s.nodes, s.connections);
      if (!(await ask(map.id, () => nodesApi.remove(nodeId)))) return;
      r.removeNodeLocal(nodeId);
      r.notify(translate('plan.nodeDeleted'));
      r.pushUndo({
        label: translate('plan.undoLabel.deleteNode'),
        undo: async () => {
          await recreateNode(capture, r.recreationContext(map.id));
          if (r.isOpen(map.id)) await r.reloadNodes();
        },
        redo: async () => {
          const id = resolveRemappedId(nodeId);
          await nodesApi.remove(id);
          if (r.isOpen(map.id)) {
            r.removeNodeLocal(id);
            await r.reloadNodes();
          }
        },
      });
    },

    moveNode: async (nodeId, requestedParentId, position) => {
      // The new parent may be remembered under an id that an undo replaced.
      const parentId = currentParent(requestedParentId);
      const map = openMap();
      const s = get();
      const node = s.nodes[nodeId];
      if (!map || !node) return false;
      if (isRoot(map, node)) {
        r.notify(translate('plan.rootNotMovable'), 'error');
        return false;
      }
      const newParent = parentId != null ? s.nodes[parentId] : null;
      if (parentId != null && !newParent) {
        r.notify(translate('plan.targetMissing'), 'error');
        return false;
      }
      const previousParent = node.parentId ?? null;
      if ((parentId ?? null) === previousParent) return true;
      if (parentId != null) {
        let cur: string | null = parentId;
        for (let steps = 0; cur != null && steps < CYCLE_WALK_LIMIT; steps++) {
          if (cur === nodeId) {
            r.notify(translate('plan.cycleRejected'), 'error');
            return false;
          }
          cur = s.nodes[cur]?.parentId ?? null;
        }
      }
      const spatial = map.layoutMode !== 'structured';
      const body: NodePatchBody = { parentId: parentId ?? null };
      if (spatial && position) {
        body.positionX = position.positionX;
        body.positionY = position.positionY;
      }
      const answer = await ask(map.id, () => nodesApi.patch(nodeId, body));
      if (!answer) return false;
      const reply = answer.reply;
      r.putNode(reply);
      const before = { x: node.positionX, y: node.positionY };
      r.pushUndo({
        label: parentId != null ? translate('plan.undoLabel.moveNode') : translate('plan.undoLabel.detach'),
        undo: () =>
          patchPresent(nodeId, {
            parentId: currentParent(previousParent),
            ...(spatial ? { positionX: before.x, positionY: before.y } : {}),
          }),
        redo: () =>
          patchPresent(nodeId, {
            parentId: currentParent(parentId),
            ...(spatial && position ? { positionX: position.positionX, positionY: position.positionY } : {}),
          }),
      });
      if (parentId != null) {
        r.notify(translate('plan.movedUnder', { title: reply.title, parent: newParent?.title ?? '?' }));
      } else {
        r.notify(translate('plan.detached', { title: reply.title }));
      }
      return true;
    },

    detachNode: (nodeId) => actions.moveNode(nodeId, null),

    reorderSection: async (nodeId, siblingId, where) => {
      const map = openMap();
      const s = get();
      const node = s.nodes[nodeId];
      const target = s.nodes[siblingId];
      if (!map || !node || !target || nodeId === siblingId) return;
      if ((node.parentId ?? null) !== (target.parentId ?? null)) {
        r.notify(translate('plan.reorderSiblingsOnly'), 'info');
        return;
      }
      const structured = map.layoutMode === 'structured';
      const all = siblingsInOrder(s.nodes, node, structured);
      const others = all.filter((n) => n.id !== nodeId);
      const targetPlace = others.findIndex((n) => n.id === siblingId);
      if (targetPlace < 0) return;
      const newPlace = Math.min(where === 'before' ? targetPlace : targetPlace + 1, others.length);

      if (structured) {
        const oldIndex = hasIndex(node.siblingIndex) ? node.siblingIndex : others.length;
        if (newPlace === oldIndex) return;
        if (await placeAtIndex(map.id, nodeId, oldIndex, newPlace)) {
          r.notify(translate('plan.reordered', { title: node.title }));
        }
        return;
      }

      const oldPlace = all.findIndex((n) => n.id === nodeId);
      if (oldPlace < 0 || oldPlace === newPlace) return;
      let newY: number;
      if (newPlace === 0) newY = others[0].positionY - SECTION_GAP;
      else if (newPlace >= others.length) newY = others[others.length - 1].positionY + SECTION_GAP;
      else newY = Math.round((others[newPlace - 1].positionY + others[newPlace].positionY) / 2);
      newY = clampCoord(newY);
      const shift = newY - node.positionY;
      if (shift === 0) return;
      const after = new Map<string, Point>();
      for (const id of subtreeIds(s.nodes, [nodeId])) {
        const n = s.nodes[id];
        after.set(id, { x: n.positionX, y: id === nodeId ? newY : clampCoord(n.positionY + shift) });
      }
      movePositions(translate('plan.undoLabel.reorder'), after);
      r.notify(translate('plan.reordered', { title: node.title }));
    },

    addSiblingBefore: async (nodeId) => {
      const map = openMap();
      const node = get().nodes[nodeId];
      if (!map || !node) return;
      const structured = map.layoutMode === 'structured';
      const body: NodeCreateBody = {
        mapId: map.id,
        parentId: node.parentId ?? null,
        title: translate('plan.newNode'),
        type: 'node',
      };
      if (!structured) {
        body.positionX = node.positionX;
        body.positionY = node.positionY - SECTION_GAP;
      }
      const index = structured && hasIndex(node.siblingIndex) ? node.siblingIndex : null;
      let created: NodeRecord;
      try {
        created = await nodesApi.create(body);
        if (!r.isOpen(map.id)) return;
        r.putNode(created);
        if (index !== null) {
          created = await nodesApi.patch(created.id, { siblingIndex: index });
          if (!r.isOpen(map.id)) return;
          r.putNode(created);
          await r.reloadNodes();
        }
      } catch (error) {
        r.flashError(error);
        return;
      }
      if (!r.isOpen(map.id)) return;
      set({ selectedIds: [created.id], editingNodeId: created.id, editingSource: 'canvas' });
      const parentId = node.parentId ?? null;
      const made = created;
      r.pushUndo(
        createdNodeEntry(
          made,
          () =>
            nodesApi.create({
              mapId: map.id,
              parentId: currentParent(parentId),
              title: made.title,
              type: made.type,
              positionX: made.positionX,
              positionY: made.positionY,
            }),
          async (again) => {
            if (index === null) return;
            r.putNode(await nodesApi.patch(again.id, { siblingIndex: index }));
            await r.reloadNodes();
          },
        ),
      );
    },

    wrapInParent: async (nodeId) => {
      const map = openMap();
      const node = get().nodes[nodeId];
      if (!map || !node || isRoot(map, node)) return;
      const structured = map.layoutMode === 'structured';
      const index = structured && hasIndex(node.siblingIndex) ? node.siblingIndex : null;
      const previousParent = node.parentId ?? null;
      const groupBody = (): NodeCreateBody => ({
        mapId: map.id,
        parentId: currentParent(previousParent),
        title: translate('plan.newGroup'),
        type: 'node',
        positionX: node.positionX,
        positionY: node.positionY,
      });
      const firstBody = groupBody();
      let group: NodeRecord;
      try {
        group = await nodesApi.create(firstBody);
        if (!r.isOpen(map.id)) return;
        r.putNode(group);
        if (index !== null) {
          group = await nodesApi.patch(group.id, { siblingIndex: index });
          if (!r.isOpen(map.id)) return;
          r.putNode(group);
        }
        const moved = await nodesApi.patch(nodeId, { parentId: group.id });
        if (!r.isOpen(map.id)) return;
        r.putNode(moved);
        await r.reloadNodes();
      } catch (error) {
        r.flashError(error);
        return;
      }
      if (!r.isOpen(map.id)) return;
      set({ selectedIds: [group.id], editingNodeId: group.id, editingSource: 'canvas' });
      let currentGroupId = group.id;
      r.pushUndo({
        label: translate('plan.undoLabel.wrapParent'),
        undo: async () => {
          const cur = r.presentNode(nodeId);
          if (cur) {
            r.putNode(
              await nodesApi.patch(cur, {
                parentId: currentParent(previousParent),
              }),
            );
            if (index !== null) r.putNode(await nodesApi.patch(cur, { siblingIndex: index }));
          }
          const groupId = resolveRemappedId(currentGroupId);
          try {
            await nodesApi.remove(groupId);
            r.removeNodeLocal(groupId);
          } catch {
            // The group may already be gone; the node is back where it was.
          }
          await r.reloadNodes();
        },
        redo: async () => {
          let again = await nodesApi.create({ ...groupBody(), title: firstBody.title });
          remapId(currentGroupId, again.id);
          currentGroupId = again.id;
          if (index !== null) again = await nodesApi.patch(again.id, { siblingIndex: index });
          r.putNode(again);
          const cur = r.presentNode(nodeId);
          if (cur) r.putNode(await nodesApi.patch(cur, { parentId: again.id }));
          await r.reloadNodes();
        },
      });
    },

    swapSibling: async (nodeId, step) => {
      const map = openMap();
      const s = get();
      const node = s.nodes[nodeId];
      if (!map || !node) return;
      const structured = map.layoutMode === 'structured';
      const all = siblingsInOrder(s.nodes, node, structured);
      const place = all.findIndex((n) => n.id === nodeId);
      const neighbour = all[place + step];
      if (place < 0 || !neighbour) return;

      if (structured) {
        const newIndex = hasIndex(neighbour.siblingIndex) ? neighbour.siblingIndex : place + step;
        const oldIndex = hasIndex(node.siblingIndex) ? node.siblingIndex : place;
        await placeAtIndex(map.id, nodeId, oldIndex, newIndex);
        return;
      }

      const shift = neighbour.positionY - node.positionY;
      const after = new Map<string, Point>();
      for (const id of subtreeIds(s.nodes, [nodeId])) {
        const n = s.nodes[id];
        after.set(id, { x: n.positionX, y: clampCoord(n.positionY + shift) });
      }
      for (const id of subtreeIds(s.nodes, [neighbour.id])) {
        const n = s.nodes[id];
        after.set(id, { x: n.positionX, y: clampCoord(n.positionY - shift) });
      }
      movePositions(translate('plan.undoLabel.reorder'), after);
    },

    collapseToLevel: async (level) => {
      const map = openMap();
      if (!map) return;
      const s = get();
      const withChildren = new Set<string>();
      for (const n of Object.values(s.nodes)) if (n.parentId != null && s.nodes[n.parentId]) withChildren.add(n.parentId);
      const changes: { id: string; before: boolean; wanted: boolean }[] = [];
      for (const { node, depth } of outlineOrder(s.nodes, map.rootNodeId, map.layoutMode)) {
        if (!withChildren.has(node.id)) continue;
        const wanted = depth >= level;
        if (!!node.collapsed !== wanted) changes.push({ id: node.id, before: !!node.collapsed, wanted });
      }
      if (changes.length === 0) return;
      try {
        for (const c of changes) {
          const reply = await nodesApi.patch(c.id, { collapsed: c.wanted });
          if (!r.isOpen(map.id)) return;
          r.putNode(reply);
        }
      } catch (error) {
        r.flashError(error);
        return;
      }
      const apply = (pick: 'before' | 'wanted') => async () => {
        for (const c of changes) await patchPresent(c.id, { collapsed: c[pick] });
      };
      r.pushUndo({
        label: translate('plan.undoLabel.collapseLevel', { level }),
        undo: apply('before'),
        redo: apply('wanted'),
      });
    },

    setLayoutMode: async (mode) => {
      const map = openMap();
      if (!map || map.layoutMode === mode) return;
      const answer = await ask(map.id, () => mapsApi.setLayoutMode(map.id, mode));
      if (!answer) return;
      set({ map: answer.reply });
      await r.reloadNodes();
      r.notify(
        mode === 'structured' ? translate('plan.layoutModeNowStructured') : translate('plan.layoutModeNowSpatial'),
      );
    },

    applyTidyLayout: async () => {
      const map = openMap();
      if (!map || map.layoutMode === 'structured') return;
      const nodes = get().nodes;
      const after = changedPositions(tidyLayout(Object.values(nodes), map.rootNodeId), nodes);
      if (after.size === 0) {
        r.notify(translate('plan.alreadyTidy'));
        return;
      }
      movePositions(translate('plan.undoLabel.tidy'), after);
      r.notify(translate('plan.tidyApplied', { count: after.size }));
    },

    createConnection: async (sourceId, targetId, qualifier) => {
      const map = openMap();
      if (!map) return;
      if (sourceId === targetId) {
        r.notify(translate('plan.selfConnection'), 'error');
        return;
      }
      const exists = Object.values(get().connections).some(
        (c) =>
          (c.sourceId === sourceId && c.targetId === targetId) || (c.sourceId === targetId && c.targetId === sourceId),
      );
      if (exists) {
        r.notify(translate('plan.alreadyConnected'), 'error');
        return;
      }
      const withQualifier = qualifier != null && qualifier !== '' ? { qualifier } : {};
      const answer = await ask(map.id, () =>
        connectionsApi.create({ mapId: map.id, sourceId, targetId, ...withQualifier }),
      );
      if (!answer) return;
      const created = answer.reply;
      r.putConnection(created);
      r.notify(translate('plan.connectionCreated'));
      let currentId = created.id;
      r.pushUndo({
        label: translate('plan.undoLabel.connect'),
        undo: async () => {
          const id = resolveRemappedId(currentId);
          await connectionsApi.remove(id);
          r.removeConnectionLocal(id);
        },
        redo: async () => {
          const again = await connectionsApi.create({
            mapId: map.id,
            sourceId: resolveRemappedId(sourceId),
            targetId: resolveRemappedId(targetId),
            ...withQualifier,
          });
          remapId(currentId, again.id);
          currentId = again.id;
          r.putConnection(again);
        },
      });
    },

    deleteConnection: async (connectionId) => {
      const map = openMap();
      const connection = get().connections[connectionId];
      if (!map || !connection) return;
      if (!(await ask(map.id, () => connectionsApi.remove(connectionId)))) return;
      r.removeConnectionLocal(connectionId);
      r.notify(translate('plan.linkRemoved'));
      r.pushUndo({
        label: translate('plan.undoLabel.deleteConnection'),
        undo: async () => {
          const again = await connectionsApi.create({
            mapId: connection.mapId,
            sourceId: resolveRemappedId(connection.sourceId),
            targetId: resolveRemappedId(connection.targetId),
            label: connection.label ?? '',
            ...(connection.qualifier != null && connection.qualifier !== '' ? { qualifier: connection.qualifier } : {}),
          });
          remapId(connectionId, again.id);
          r.putConnection(again);
        },
        redo: async () => {
          const id = resolveRemappedId(connectionId);
          await connectionsApi.remove(id);
          r.removeConnectionLocal(id);
        },
      });
    },

    createDiscoveryNode: async (memberIds, score) => {
      const map = openMap();
      if (!map) return;
      const nodes = get().nodes;
      const members = memberIds.map((id) => nodes[id]).filter((n): n is NodeRecord => !!n);
      if (members.length === 0) return;
      const mean = typeof score === 'number' && Number.isFinite(score) ? score : 0;
      const markdown = [
        translate('plan.discoveryIntro', { score: mean.toFixed(3) }),
        '',
        translate('plan.discoveryClusterNodes'),
        ...members.map((m) => `- ${m.title}`),
        '',
        translate('plan.discoveryTodo'),
      ].join('\n');
      const title =
        translate('plan.discoveryTitle', { title: members[0].title }) +
        (members.length > 1 ? translate('plan.discoveryMore', { count: members.length - 1 }) : '');
      const positionX = Math.round(members.reduce((sum, m) => sum + m.positionX, 0) / members.length);
      const positionY =
        Math.round(members.reduce((sum, m) => sum + m.positionY, 0) / members.length) + DISCOVERY_OFFSET_Y;
      const rootId = map.rootNodeId;
      const contentJson = withContent({}, markdown, []);
      const body = (): NodeCreateBody => ({
        mapId: map.id,
        parentId: currentParent(rootId),
        title,
        contentJson,
        positionX,
        positionY,
      });
      const previousParents = members.map((m) => ({ id: m.id, parentId: m.parentId ?? null }));
      let created: NodeRecord;
      try {
        created = await nodesApi.create(body());
        if (!r.isOpen(map.id)) return;
        r.putNode(created);
        for (const m of members) {
          const moved = await nodesApi.patch(m.id, { parentId: created.id });
          if (!r.isOpen(map.id)) return;
          r.putNode(moved);
        }
      } catch (error) {
        r.flashError(error);
        return;
      }
      let currentId = created.id;
      r.pushUndo({
        label: translate('plan.undoLabel.groupDiscovery', { count: members.length }),
        undo: async () => {
          for (const p of previousParents) {
            try {
              await patchPresent(p.id, { parentId: currentParent(p.parentId) });
            } catch {
              // Best effort: the others still go back.
            }
          }
          const id = resolveRemappedId(currentId);
          try {
            await nodesApi.remove(id);
            r.removeNodeLocal(id);
          } catch {
            // Already gone.
          }
          await r.reloadNodes();
        },
        redo: async () => {
          const again = await nodesApi.create(body());
          remapId(currentId, again.id);
          currentId = again.id;
          r.putNode(again);
          for (const p of previousParents) {
            try {
              await patchPresent(p.id, { parentId: again.id });
            } catch {
              // Best effort, as on undo.
            }
          }
          await r.reloadNodes();
        },
      });
      r.notify(translate('plan.discoveryCreated', { count: members.length }));
    },
  };
  return actions;
}
