import { and, asc, desc, eq, inArray, isNotNull, or, sql } from 'drizzle-orm';
import {
  appSettings,
  connections,
  maps,
  mediaAssets,
  nodes,
  workspaces,
} from '@common/schema';
import type { ConnectionRecord, MapRecord, MapSummary, NodeRecord } from '@common/records';
import type { ConnectionCreateBody, NodeCreateBody, NodePatchBody } from '@common/bodies';
import { AppError, badRequest, notFound } from '../http/errors';
import type { Db } from './connection';
import { newNodeSpot } from '@common/placement';
import { compareSiblingRows, connectionRecord, mapRecord, nodeRecord, type NodeRow } from './records';

type Tx = Parameters<Parameters<Db['transaction']>[0]>[0];
type Q = Db | Tx;

export const EXAMPLES_SEEDED_KEY = 'examples.seeded';

/** What the caller must remove from disk once the deletion is committed. */
export interface Removed {
  mediaStorageKeys: string[];
}

export class Repository {
  constructor(private readonly db: Db) {}

  transaction<T>(fn: (tx: Tx) => T): T {
    return this.db.transaction(fn, { behavior: 'immediate' });
  }

  // ---- workspace and settings

  /** The one workspace, created the first time anything needs it. */
  workspaceId(q: Q = this.db): string {
    const row = q.select({ id: workspaces.id }).from(workspaces).orderBy(asc(workspaces.createdAt)).limit(1).get();
    if (row) return row.id;
    return q.insert(workspaces).values({ name: 'Workspace' }).returning({ id: workspaces.id }).get().id;
  }

  setting(key: string, q: Q = this.db): unknown {
    return q.select().from(appSettings).where(eq(appSettings.key, key)).get()?.value;
  }

  putSetting(key: string, value: unknown, q: Q = this.db): void {
    const now = new Date();
    q.insert(appSettings)
      .values({ key, value, updatedAt: now })
      .onConflictDoUpdate({ target: appSettings.key, set: { value, updatedAt: now } })
      .run();
  }

  // ---- maps

  listMaps(): MapSummary[] {
    const count = sql<number>`(select count(*) from nodes as n where n.map_id = ${maps}.id)`;
    return this.db
      .select({ id: maps.id, title: maps.title, nodeCount: count })
      .from(maps)
      .orderBy(desc(maps.updatedAt), desc(maps.createdAt), asc(maps.id))
      .all()
      .map((m) => ({ id: m.id, title: m.title, nodeCount: Number(m.nodeCount) }));
  }

  /** True while the example maps have never been created and the user has no map yet. */
  wantsExamples(): boolean {
    if (this.setting(EXAMPLES_SEEDED_KEY) !== undefined) return false;
    return this.db.select({ id: maps.id }).from(maps).limit(1).get() === undefined;
  }

  mapRow(id: string, q: Q = this.db) {
    const row = q.select().from(maps).where(eq(maps.id, id)).get();
    if (!row) throw notFound('map');
    return row;
  }

  /** Creates a map with its root node (titled like the map). */
  createMap(
    title: string,
    options: { layoutMode?: string; rootStructureClass?: string | null } = {},
    q?: Tx,
  ): { map: MapRecord; root: NodeRecord } {
    const run = (tx: Tx) => {
      const now = new Date();
      const workspaceId = this.workspaceId(tx);
      const map = tx
        .insert(maps)
        .values({ workspaceId, title, layoutMode: options.layoutMode ?? 'spatial', createdAt: now, updatedAt: now })
        .returning()
        .get();
      const root = tx
        .insert(nodes)
        .values({
          mapId: map.id,
          type: 'root',
          title,
          structureClass: options.rootStructureClass ?? null,
          createdAt: now,
          updatedAt: now,
        })
        .returning()
        .get();
      const withRoot = tx.update(maps).set({ rootNodeId: root.id }).where(eq(maps.id, map.id)).returning().get();
      return { map: mapRecord(withRoot), root: nodeRecord(root) };
    };
    return q ? run(q) : this.transaction(run);
  }

  mapDetail(id: string): { map: MapRecord; nodes: NodeRecord[]; connections: ConnectionRecord[] } {
    return this.db.transaction(
      (tx) => {
        const map = this.mapRow(id, tx);
        const nodeRows = tx
          .select()
          .from(nodes)
          .where(eq(nodes.mapId, id))
          .orderBy(asc(nodes.createdAt), sql`${nodes}.rowid`)
          .all();
        const connectionRows = tx
          .select()
          .from(connections)
          .where(eq(connections.mapId, id))
          .orderBy(asc(connections.createdAt), sql`${connections}.rowid`)
          .all();
        return {
          map: mapRecord(map),
          nodes: nodeRows.map(nodeRecord),
          connections: connectionRows.map(connectionRecord),
        };
      },
      { behavior: 'deferred' },
    );
  }

  setLayoutMode(id: string, layoutMode: string): MapRecord {
    return this.transaction((tx) => {
      this.mapRow(id, tx);
      return mapRecord(
        tx.update(maps).set({ layoutMode, updatedAt: new Date() }).where(eq(maps.id, id)).returning().get(),
      );
    });
  }

  deleteMap(id: string): Removed {
    return this.transaction((tx) => {
      this.mapRow(id, tx);
      const media = tx
        .select({ key: mediaAssets.storageKey })
        .from(mediaAssets)
        .innerJoin(nodes, eq(mediaAssets.nodeId, nodes.id))
        .where(eq(nodes.mapId, id))
        .all();
      // Connections first, then the tree links, so that removing the nodes needs no per-row cascade work.
      tx.delete(connections).where(eq(connections.mapId, id)).run();
      tx.update(nodes).set({ parentId: null }).where(and(eq(nodes.mapId, id), isNotNull(nodes.parentId))).run();
      tx.delete(maps).where(eq(maps.id, id)).run();
      return { mediaStorageKeys: media.map((m) => m.key) };
    });
  }

  private touchMap(tx: Tx, mapId: string, now: Date): void {
    tx.update(maps).set({ updatedAt: now }).where(eq(maps.id, mapId)).run();
  }

  // ---- nodes

  private nodeRow(id: string, q: Q): NodeRow {
    const row = q.select().from(nodes).where(eq(nodes.id, id)).get();
    if (!row) throw notFound('node');
    return row;
  }

  private parentInMap(parentId: string, mapId: string, tx: Tx): NodeRow {
    const parent = tx.select().from(nodes).where(eq(nodes.id, parentId)).get();
    if (!parent) throw notFound('parent node');
    if (parent.mapId !== mapId) throw badRequest('the parent node belongs to another map', 'INVALID_PARENT');
    return parent;
  }

  private children(tx: Tx, mapId: string, parentId: string, excludeId?: string): NodeRow[] {
    return tx
      .select()
      .from(nodes)
      .where(and(eq(nodes.mapId, mapId), eq(nodes.parentId, parentId)))
      .all()
      .filter((n) => n.id !== excludeId);
  }

  private nextSiblingIndex(siblings: readonly NodeRow[]): number {
    let max = -1;
    for (const s of siblings) if (s.siblingIndex !== null && s.siblingIndex > max) max = s.siblingIndex;
    return max + 1;
  }

  /** Writes 0..n-1 to the given siblings in the given order, touching only rows whose index changes. */
  private renumber(tx: Tx, ordered: readonly NodeRow[], now: Date): void {
    ordered.forEach((s, i) => {
      if (s.siblingIndex !== i) tx.update(nodes).set({ siblingIndex: i, updatedAt: now }).where(eq(nodes.id, s.id)).run();
    });
  }

  createNode(input: NodeCreateBody): NodeRecord {
    return this.transaction((tx) => {
      const map = this.mapRow(input.mapId, tx);
      const parent = input.parentId ? this.parentInMap(input.parentId, map.id, tx) : null;
      let x = input.positionX;
      let y = input.positionY;
      if (x === undefined || y === undefined) {
        const placed = tx
          .select({ id: nodes.id, parentId: nodes.parentId, positionX: nodes.positionX, positionY: nodes.positionY })
          .from(nodes)
          .where(eq(nodes.mapId, map.id))
          .all();
        ({ x, y } = newNodeSpot(placed, parent));
      }
      let siblingIndex: number | null = null;
      if (parent && map.layoutMode === 'structured') {
        siblingIndex = this.nextSiblingIndex(this.children(tx, map.id, parent.id));
      }
      const now = new Date();
      const row = tx
        .insert(nodes)
        .values({
          mapId: map.id,
          parentId: parent?.id ?? null,
          title: input.title,
          type: input.type ?? 'node',
          entityType: input.entityType ?? null,
          contentJson: input.contentJson ?? {},
          positionX: x,
          positionY: y,
          siblingIndex,
          createdAt: now,
          updatedAt: now,
        })
        .returning()
        .get();
      // Restoring a map's root (an undo) points the map at it again when its root is gone.
      if (row.type === 'root') {
        const current = map.rootNodeId ? tx.select({ id: nodes.id }).from(nodes).where(eq(nodes.id, map.rootNodeId)).get() : undefined;
        if (!current) tx.update(maps).set({ rootNodeId: row.id }).where(eq(maps.id, map.id)).run();
      }
      this.touchMap(tx, map.id, now);
      return nodeRecord(row);
    });
  }

  patchNode(id: string, input: NodePatchBody): NodeRecord {
    return this.transaction((tx) => {
      const node = this.nodeRow(id, tx);
      const map = this.mapRow(node.mapId, tx);
      const now = new Date();
      const set: Partial<typeof nodes.$inferInsert> = { updatedAt: now };
      if (input.title !== undefined) set.title = input.title;
      if (input.entityType !== undefined) set.entityType = input.entityType;
      if (input.contentJson !== undefined) set.contentJson = input.contentJson;
      if (input.collapsed !== undefined) set.collapsed = input.collapsed;
      if (input.structureClass !== undefined) set.structureClass = input.structureClass;
      if (input.branchColor !== undefined) set.branchColor = input.branchColor;
      if (input.metadata !== undefined) set.metadata = input.metadata;
      if (input.positionX !== undefined && input.positionY !== undefined) {
        set.positionX = input.positionX;
        set.positionY = input.positionY;
      }

      const parentChanges = input.parentId !== undefined && input.parentId !== node.parentId;
      const newParentId = input.parentId !== undefined ? input.parentId : node.parentId;
      if (parentChanges) {
        if (newParentId !== null) {
          if (newParentId === node.id) throw badRequest('a node cannot be its own parent', 'INVALID_PARENT');
          this.parentInMap(newParentId, node.mapId, tx);
          if (this.isDescendant(tx, node.mapId, newParentId, node.id)) {
            throw badRequest('a node cannot be moved under one of its own descendants', 'INVALID_PARENT');
          }
        }
        set.parentId = newParentId;
        // The old siblings close the gap the node leaves.
        if (node.parentId !== null) {
          const old = this.children(tx, node.mapId, node.parentId, node.id);
          if (old.some((s) => s.siblingIndex !== null)) this.renumber(tx, old.sort(compareSiblingRows), now);
        }
        if (input.siblingIndex === undefined) {
          // Appended after its new siblings, where the page's plan preview expects it.
          const indexed = newParentId !== null && (map.layoutMode === 'structured' || node.siblingIndex !== null);
          set.siblingIndex = indexed ? this.nextSiblingIndex(this.children(tx, node.mapId, newParentId!, node.id)) : null;
        }
      }

      if (input.siblingIndex !== undefined) {
        if (newParentId === null) {
          set.siblingIndex = input.siblingIndex;
        } else {
          const siblings = this.children(tx, node.mapId, newParentId, node.id).sort(compareSiblingRows);
          const at = Math.min(input.siblingIndex, siblings.length);
          // Renumber the siblings around the slot; the moved node takes the slot itself.
          siblings.forEach((s, i) => {
            const want = i < at ? i : i + 1;
            if (s.siblingIndex !== want) tx.update(nodes).set({ siblingIndex: want, updatedAt: now }).where(eq(nodes.id, s.id)).run();
          });
          set.siblingIndex = at;
        }
      }

      const row = tx.update(nodes).set(set).where(eq(nodes.id, id)).returning().get();
      this.touchMap(tx, node.mapId, now);
      return nodeRecord(row);
    });
  }

  /** Whether `candidateId` lies in the subtree under `ancestorId`. */
  private isDescendant(tx: Tx, mapId: string, candidateId: string, ancestorId: string): boolean {
    const parentOf = new Map<string, string | null>();
    for (const r of tx.select({ id: nodes.id, parentId: nodes.parentId }).from(nodes).where(eq(nodes.mapId, mapId)).all()) {
      parentOf.set(r.id, r.parentId);
    }
    let current: string | null | undefined = candidateId;
    const seen = new Set<string>();
    while (current && !seen.has(current)) {
      if (current === ancestorId) return true;
      seen.add(current);
      current = parentOf.get(current);
    }
    return false;
  }

  deleteNode(id: string): Removed {
    return this.transaction((tx) => {
      const node = this.nodeRow(id, tx);
      const map = this.mapRow(node.mapId, tx);
      if (map.rootNodeId === node.id) {
        throw new AppError(409, 'ROOT_NODE', "the map's root node cannot be deleted; delete the map instead");
      }
      const media = tx.select({ key: mediaAssets.storageKey }).from(mediaAssets).where(eq(mediaAssets.nodeId, id)).all();
      // Children stay in the map without a parent (the foreign key's action); connections, citations and
      // attached media go with the node.
      tx.delete(nodes).where(eq(nodes.id, id)).run();
      this.touchMap(tx, node.mapId, new Date());
      return { mediaStorageKeys: media.map((m) => m.key) };
    });
  }

  // ---- connections

  createConnection(input: ConnectionCreateBody): ConnectionRecord {
    return this.transaction((tx) => {
      const map = this.mapRow(input.mapId, tx);
      if (input.sourceId === input.targetId) throw badRequest('a connection needs two different nodes', 'SELF_CONNECTION');
      const ends = tx
        .select({ id: nodes.id, mapId: nodes.mapId })
        .from(nodes)
        .where(inArray(nodes.id, [input.sourceId, input.targetId]))
        .all();
      if (ends.length < 2) throw notFound('node');
      if (ends.some((e) => e.mapId !== map.id)) throw badRequest('both nodes must belong to the map', 'NODE_NOT_IN_MAP');
      const existing = tx
        .select({ id: connections.id })
        .from(connections)
        .where(
          or(
            and(eq(connections.sourceId, input.sourceId), eq(connections.targetId, input.targetId)),
            and(eq(connections.sourceId, input.targetId), eq(connections.targetId, input.sourceId)),
          ),
        )
        .get();
      if (existing) {
        throw new AppError(409, 'DUPLICATE_CONNECTION', 'these two nodes are already connected', {
          connectionId: existing.id,
        });
      }
      const now = new Date();
      const row = tx
        .insert(connections)
        .values({
          mapId: map.id,
          sourceId: input.sourceId,
          targetId: input.targetId,
          label: input.label ?? '',
          qualifier: input.qualifier?.trim() ? input.qualifier : null,
          createdAt: now,
          updatedAt: now,
        })
        .returning()
        .get();
      this.touchMap(tx, map.id, now);
      return connectionRecord(row);
    });
  }

  deleteConnection(id: string): void {
    this.transaction((tx) => {
      const row = tx.select().from(connections).where(eq(connections.id, id)).get();
      if (!row) throw notFound('connection');
      tx.delete(connections).where(eq(connections.id, id)).run();
      this.touchMap(tx, row.mapId, new Date());
    });
  }
}
