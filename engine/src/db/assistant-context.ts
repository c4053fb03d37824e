// What the assistant may read of a map, in one read: titles and the tree always; Markdown, notes and
// connection labels only when the user shared the content too.
import { asc, eq } from 'drizzle-orm';
import { connections, nodes } from '@common/schema';
import { mapRow } from './maps';
import type { Tx } from './tx';

export interface ContextNode {
  id: string;
  parentId: string | null;
  title: string;
  siblingIndex: number | null;
  positionX: number;
  positionY: number;
  /** Present only when content is shared. */
  markdown?: string;
  notes?: string[];
}

export interface ContextConnection {
  sourceId: string;
  targetId: string;
  label?: string;
}

export interface MapForAssistant {
  id: string;
  title: string;
  rootNodeId: string | null;
  layoutMode: string;
  nodes: ContextNode[];
  connections: ContextConnection[];
}

export function mapForAssistant(tx: Tx, mapId: string, withContent: boolean): MapForAssistant {
  const map = mapRow(tx, mapId);
  const base = {
    id: nodes.id,
    parentId: nodes.parentId,
    title: nodes.title,
    siblingIndex: nodes.siblingIndex,
    positionX: nodes.positionX,
    positionY: nodes.positionY,
  };
  let list: ContextNode[];
  if (withContent) {
    list = tx
      .select({ ...base, content: nodes.contentJson })
      .from(nodes)
      .where(eq(nodes.mapId, mapId))
      .orderBy(asc(nodes.id))
      .all()
      .map(({ content, ...n }) => {
        const markdown = typeof content.markdown === 'string' ? content.markdown : '';
        const notes = Array.isArray(content.notes) ? content.notes.filter((x): x is string => typeof x === 'string') : [];
        return { ...n, markdown, notes };
      });
  } else {
    list = tx.select(base).from(nodes).where(eq(nodes.mapId, mapId)).orderBy(asc(nodes.id)).all();
  }
  const links = tx
    .select({ sourceId: connections.sourceId, targetId: connections.targetId, label: connections.label })
    .from(connections)
    .where(eq(connections.mapId, mapId))
    .orderBy(asc(connections.createdAt), asc(connections.id))
    .all()
    .map((c) => (withContent && c.label !== '' ? c : { sourceId: c.sourceId, targetId: c.targetId }));
  return { id: map.id, title: map.title, rootNodeId: map.rootNodeId ?? null, layoutMode: map.layoutMode, nodes: list, connections: links };
}
