import { and, eq, inArray, or } from 'drizzle-orm';
import { connections, nodes } from '@common/schema';
import type { ConnectionRecord } from '@common/records';
import type { ConnectionCreateBody } from '@common/bodies';
import { AppError, badRequest, notFound } from '../http/errors';
import { mapRow, touchMap } from './maps';
import { connectionRecord } from './records';
import type { Tx } from './tx';

export function createConnection(tx: Tx, input: ConnectionCreateBody): ConnectionRecord {
  const map = mapRow(tx, input.mapId);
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
    throw new AppError(409, 'DUPLICATE_CONNECTION', 'these two nodes are already connected', { connectionId: existing.id });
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
  touchMap(tx, map.id, now);
  return connectionRecord(row);
}

export function deleteConnection(tx: Tx, id: string): void {
  const row = tx.select().from(connections).where(eq(connections.id, id)).get();
  if (!row) throw notFound('connection');
  tx.delete(connections).where(eq(connections.id, id)).run();
  touchMap(tx, row.mapId, new Date());
}
