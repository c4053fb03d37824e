// What the connect and branch-colour dialogs list, worked out from the map.
import type { ConnectionRecord, NodeRecord } from '@common/records';

/** Every node except the source and those already joined to it in either direction, in the store's order. */
export function connectCandidates(
  sourceId: string,
  nodes: Readonly<Record<string, NodeRecord>>,
  connections: Readonly<Record<string, ConnectionRecord>>,
): NodeRecord[] {
  const joined = new Set<string>();
  for (const c of Object.values(connections)) {
    if (c.sourceId === sourceId) joined.add(c.targetId);
    if (c.targetId === sourceId) joined.add(c.sourceId);
  }
  return Object.values(nodes).filter((n) => n.id !== sourceId && !joined.has(n.id));
}

/** The swatches of the branch-colour dialog: the node's own colour first when the palette lacks it. */
export function branchColorChoices(palette: readonly string[], own: string | null): string[] {
  if (own !== null && !palette.includes(own)) return [own, ...palette];
  return [...palette];
}
