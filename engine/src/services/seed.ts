import { randomUUID } from 'node:crypto';
import { eq } from 'drizzle-orm';
import { connections, nodes } from '@common/schema';
import type { MapSummary } from '@common/records';
import { EXAMPLES_SEEDED_KEY, type Repository } from '../db/repository';
import { layoutTree, type TreeItem } from './tree-layout';
import { EXAMPLE_MAPS, type SeedMap, type SeedNode } from './seed-content';

/**
 * Creates the example maps once: the flag and the maps are written in one transaction, so a second request
 * (two pages listing at once, or a retry) creates nothing and a kill half-way leaves no partial example.
 */
export function seedExamples(repo: Repository, lang: 'it' | 'en'): MapSummary[] {
  return repo.transaction((tx) => {
    if (repo.setting(EXAMPLES_SEEDED_KEY, tx) !== undefined) return [];
    const created = EXAMPLE_MAPS[lang].map((example) => createExample(repo, tx, example));
    repo.putSetting(EXAMPLES_SEEDED_KEY, { lang, at: new Date().toISOString() }, tx);
    return created;
  });
}

type Tx = Parameters<Parameters<Repository['transaction']>[0]>[0];

function createExample(repo: Repository, tx: Tx, example: SeedMap): MapSummary {
  const { map, root } = repo.createMap(
    example.title,
    { layoutMode: example.layoutMode, rootStructureClass: example.rootStructureClass ?? null },
    tx,
  );
  const rootItem: SeedNode = { ...example.root, key: '__root' };
  const positions = layoutTree(rootItem as unknown as TreeItem);
  let bottom = Math.max(...[...positions.values()].map((p) => p.y));
  for (const d of example.detached) {
    bottom += 160;
    for (const [key, p] of layoutTree(d as unknown as TreeItem, { x: 0, y: bottom })) {
      positions.set(key, p);
      bottom = Math.max(bottom, p.y);
    }
  }

  const ids = new Map<string, string>([['__root', root.id]]);
  const content = (n: SeedNode) => ({
    ...(n.markdown ? { markdown: n.markdown } : {}),
    ...(n.notes ? { notes: n.notes } : {}),
  });
  tx.update(nodes)
    .set({ contentJson: content(rootItem), positionX: 0, positionY: positions.get('__root')!.y })
    .where(eq(nodes.id, root.id))
    .run();

  let clock = Date.now();
  const insert = (n: SeedNode, parentId: string | null, siblingIndex: number | null) => {
    const id = randomUUID();
    ids.set(n.key, id);
    const p = positions.get(n.key) ?? { x: 0, y: 0 };
    // One millisecond apart so that creation time alone gives the reading order.
    const at = new Date(++clock);
    tx.insert(nodes)
      .values({
        id,
        mapId: map.id,
        parentId,
        siblingIndex,
        type: n.type ?? 'node',
        entityType: n.entityType ?? null,
        title: n.title,
        contentJson: content(n),
        collapsed: n.collapsed ?? false,
        positionX: p.x,
        positionY: p.y,
        createdAt: at,
        updatedAt: at,
      })
      .run();
    (n.children ?? []).forEach((child, i) => insert(child, id, i));
  };
  (rootItem.children ?? []).forEach((child, i) => insert(child, root.id, i));
  for (const d of example.detached) insert(d, null, null);

  for (const link of example.links) {
    const at = new Date(++clock);
    tx.insert(connections)
      .values({
        mapId: map.id,
        sourceId: ids.get(link.from)!,
        targetId: ids.get(link.to)!,
        qualifier: link.qualifier,
        label: link.label ?? '',
        createdAt: at,
        updatedAt: at,
      })
      .run();
  }
  return { id: map.id, title: map.title, nodeCount: ids.size };
}
