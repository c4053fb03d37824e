import { eq } from 'drizzle-orm';
import { connections, nodes } from '@common/schema';
import type { GraphInput } from '../services/graph-metrics';
import { mapRow } from './maps';
import type { Reads } from './tx';

/** The tree links and connections of one map, for its graph metrics; an unknown map is a 404. */
export function mapGraph(tx: Reads, mapId: string): GraphInput {
  mapRow(tx, mapId);
  return {
    nodes: tx.select({ id: nodes.id, parentId: nodes.parentId }).from(nodes).where(eq(nodes.mapId, mapId)).all(),
    connections: tx
      .select({ sourceId: connections.sourceId, targetId: connections.targetId })
      .from(connections)
      .where(eq(connections.mapId, mapId))
      .all(),
  };
}
